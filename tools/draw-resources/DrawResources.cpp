// Draws every picture and icon of the main program into a folder, at the sizes its windows ask
// for: kestro_draw_resources <output folder>. Output is deterministic for the same Qt and fonts.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kBlue(0x16, 0x77, 0xff);
const QColor kGrey(0x99, 0x99, 0x99);
const QColor kDark(0x33, 0x33, 0x33);
const QColor kRed(0xff, 0x16, 0x46);

using Draw = std::function<void(QPainter&, int w, int h)>;

// Runs a drawer on a transparent canvas. What it leaves unpainted stays transparent in the PNG,
// and sets the mask bits when SaveIcon stores the image.
QImage Paint(int w, int h, const Draw& draw)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, w, h);
    // Painting has to finish before the return, because the painter itself is destroyed only after
    // the return value has been made.
    p.end();
    return image;
}

bool Save(const QString& root, const QString& path, const QImage& image)
{
    const QString file = root + "/" + path;
    // The result is not checked: a folder that could not be made shows up as a failed save just
    // below.
    QDir().mkpath(QFileInfo(file).path());
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// Round caps reach half the pen width past each end of a line, so insets must leave room for them:
// a bar 14 thick with inset 50 starts at x = 43.
QPen Stroke(const QColor& colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A cross through the middle of the box.
Draw Cross(const QColor& colour, qreal width, qreal inset)
{
    // The parameters are captured by value, here and in the other drawers, because the function
    // runs after this call has returned; references would dangle.
    return [=](QPainter& p, int w, int h) {
        p.setPen(Stroke(colour, width));
        p.drawLine(QPointF(inset, inset), QPointF(w - inset, h - inset));
        p.drawLine(QPointF(w - inset, inset), QPointF(inset, h - inset));
    };
}

// A horizontal bar centred in the box.
Draw Bar(const QColor& colour, qreal thickness, qreal inset)
{
    return [=](QPainter& p, int w, int h) {
        p.setPen(Stroke(colour, thickness));
        // In the 21x4 picture the line lies at y = 2 and is 2 thick, so it covers the two middle
        // rows exactly.
        p.drawLine(QPointF(inset, h / 2.0), QPointF(w - inset, h / 2.0));
    };
}

// Quarter arcs of a wifi sign opening upwards, with the dot at the bottom centre.
Draw Wifi(const QColor& colour)
{
    return [=](QPainter& p, int w, int h) {
        const QPointF centre(w / 2.0, h - 2.0);
        // The smaller of half the width and the usable height limits the radius, so that the arcs
        // fit either way. For 28x22 that is 14 / 3.2 = 4.375, giving arcs of radius 4.375, 8.75
        // and 13.125 and a stroke of about 2.4.
        const qreal unit = std::min(w / 2.0, h - 2.0) / 3.2;
        p.setPen(Stroke(colour, std::max<qreal>(1.5, unit * 0.55)));
        for (int i = 1; i <= 3; ++i) {
            const qreal r = unit * i;
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // this runs from 45 to 135 degrees, centred on straight up.
            p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(centre, unit * 0.45, unit * 0.45);
    };
}

// Builds a toothed outline from 16 sectors of 22.5 degrees, alternately at the outer and the inner
// radius, and cuts a round hole out of it.
Draw Gear(const QColor& colour)
{
    return [=](QPainter& p, int w, int h) {
        const QPointF c(w / 2.0, h / 2.0);
        const qreal outer = std::min(w, h) * 0.45, inner = outer * 0.72, hole = outer * 0.32;
        QPainterPath gear;
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal r = (i % 2 == 0) ? outer : inner;
            // Each sector adds its start and its end at one radius. The next sector starts at the
            // same angle with the other radius, which makes the straight flank of a tooth: sector
            // 0 ends at 22.5 degrees outside, sector 1 starts at 22.5 degrees inside.
            for (int k = 0; k < 2; ++k) {
                const qreal a = (i + k) * M_PI / teeth;
                const QPointF point(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
                // Without the moveTo the path would begin with a line from the origin.
                if (i == 0 && k == 0)
                    gear.moveTo(point);
                else
                    gear.lineTo(point);
            }
        }
        gear.closeSubpath();
        QPainterPath centre;
        centre.addEllipse(c, hole, hole);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Subtracting the hole leaves it transparent, so the gear works on any background colour.
        p.drawPath(gear.subtracted(centre));
    };
}

// A display with a stand; the screen filled when solid.
Draw Screen(const QColor& colour, bool solid)
{
    return [=](QPainter& p, int w, int h) {
        // The stroke follows the width within limits: 28 wide gives 2, 16 wide is raised to 1.5,
        // and 200 wide is cut to 6.
        const qreal line = std::clamp<qreal>(w / 14.0, 1.5, 6.0);
        const QRectF screen(line, line, w - 2 * line, h * 0.66);
        p.setPen(Stroke(colour, line));
        // NoBrush is set explicitly because the painter may arrive with a brush, as it does from
        // Brand, which would fill the outline.
        p.setBrush(solid ? QBrush(colour.lighter(170)) : Qt::NoBrush);
        p.drawRoundedRect(screen, line, line);
        p.drawLine(QPointF(w / 2.0, screen.bottom()), QPointF(w / 2.0, h - line * 1.5));
        // The foot lies one stroke width above the bottom edge, so its lower half and round caps
        // are not clipped.
        p.drawLine(QPointF(w * 0.3, h - line), QPointF(w * 0.7, h - line));
    };
}

// Two opposite arrows, the upper pointing right and the lower left, each with only the barb on its
// outer side. The barbs have fixed pixel sizes, so this suits small pictures: at 19 high the upper
// line is at 5.7 and its barb ends at 1.7.
Draw Arrows(const QColor& colour)
{
    return [=](QPainter& p, int w, int h) {
        p.setPen(Stroke(colour, 2.0));
        const qreal top = h * 0.3, bottom = h * 0.7;
        p.drawLine(QPointF(2, top), QPointF(w - 2, top));
        p.drawLine(QPointF(w - 2, top), QPointF(w - 7, top - 4));
        p.drawLine(QPointF(w - 2, bottom), QPointF(2, bottom));
        p.drawLine(QPointF(2, bottom), QPointF(7, bottom + 4));
    };
}

Draw Rounded(const QColor& fill, qreal radius)
{
    return [=](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    };
}

Draw Tick(bool checked)
{
    return [=](QPainter& p, int w, int h) {
        p.setPen(Stroke(checked ? kBlue : kGrey, 1.0));
        p.setBrush(Qt::white);
        // The half-pixel offset centres the 1-pixel outline on whole pixels. At 11x11 it runs from
        // 0.5 to 10.5 and covers just the outermost rows and columns instead of blurring over two.
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
        if (checked) {
            p.setPen(Stroke(kBlue, 1.6));
            p.drawPolyline(QVector<QPointF> { { w * 0.2, h * 0.5 }, { w * 0.42, h * 0.75 }, { w * 0.82, h * 0.25 } });
        }
    };
}

// A sliding switch, on (blue, knob right) or off (grey, knob left).
Draw Switch(bool on)
{
    return [=](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(on ? kBlue : QColor(0xcc, 0xcc, 0xcc));
        // A radius of half the height turns both ends into semicircles.
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2.0, (h - 2) / 2.0);
        p.setBrush(Qt::white);
        // The knob keeps 3 pixels from the edges. At 42x27 it is 21 across and starts at x = 18
        // when on, at x = 3 when off.
        const qreal d = h - 6;
        p.drawEllipse(QRectF(on ? w - 3 - d : 3, 3, d, d));
    };
}

// Words on a picture, in the family that has the CJK glyphs.
Draw Words(const QString& text, const QColor& colour, bool withScreen)
{
    return [=](QPainter& p, int w, int h) {
        // The screen is drawn as if the picture were only 62% high, which keeps its foot above the
        // text box that starts at 64%. At 123 high it gets 76 rows.
        if (withScreen)
            Screen(kBlue, true)(p, w, static_cast<int>(h * 0.62));
        // Qt substitutes another family when this one is not installed, and the words then come
        // out differently.
        QFont font("WenQuanYi Micro Hei");
        // Integer division: 123 high gives 20 pixels, 245 gives 40, and low pictures stay at 12.
        font.setPixelSize(std::max(12, h / 6));
        font.setBold(true);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, h * 0.64, w, h * 0.36), Qt::AlignCenter, text);
    };
}

// A panel fading from pale blue at the top to white at the bottom; outside the rounded corners it
// stays transparent.
Draw Background(int radius)
{
    return [=](QPainter& p, int w, int h) {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, QColor(0xe8, 0xf1, 0xff));
        g.setColorAt(1, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    };
}

Draw UpdateBackground()
{
    return [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(0, 0, w, h), 12, 12);
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, kBlue);
        g.setColorAt(1, QColor(0x4f, 0x9c, 0xff));
        QPainterPath band;
        // The band covers the top 36% and is painted over the white panel, so white shows at its
        // rounded lower corners.
        band.addRoundedRect(QRectF(0, 0, w, h * 0.36), 12, 12);
        p.setBrush(g);
        p.drawPath(band);
        // A rocket-like arrow rising out of the band.
        p.setBrush(Qt::white);
        // Seven corners given as fractions: the tip at 8% of the height, the head down to 20%, the
        // shaft down to 30%. At 779 high it ends near 234, inside the band, which ends near 280.
        p.drawPolygon(QPolygonF(QVector<QPointF> { { w * 0.5, h * 0.08 }, { w * 0.6, h * 0.2 }, { w * 0.54, h * 0.2 }, { w * 0.54, h * 0.3 },
                                  { w * 0.46, h * 0.3 }, { w * 0.46, h * 0.2 }, { w * 0.4, h * 0.2 } }));
    };
}

// The program's icon: a hollow white screen with an upward arrow in it, on a rounded blue tile. It
// is drawn from proportions, so one drawer serves all icon sizes.
Draw Brand()
{
    return [](QPainter& p, int w, int h) {
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(0x3c, 0x8d, 0xff));
        g.setColorAt(1, QColor(0x0b, 0x55, 0xd9));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, w, h), w * 0.22, h * 0.22);
        const qreal m = w * 0.2;
        Screen(Qt::white, false)(p, w, h);
        // Screen has left its own pen on the painter, so the arrow sets a new one. Its width is 1
        // at 16 pixels and 16 at 256, without the upper limit that Screen has.
        p.setPen(Stroke(Qt::white, std::max<qreal>(1.0, w / 16.0)));
        // The tip height mixes width and height; on the square icons it comes to 24% of the side,
        // with the barbs ending at 34%.
        p.drawLine(QPointF(w / 2.0, h * 0.2 + m * 0.2), QPointF(w / 2.0, h * 0.52));
        p.drawLine(QPointF(w / 2.0, h * 0.2 + m * 0.2), QPointF(w * 0.38, h * 0.34));
        p.drawLine(QPointF(w / 2.0, h * 0.2 + m * 0.2), QPointF(w * 0.62, h * 0.34));
    };
}

// An icon file of the given images, each stored as a 32-bit bitmap with its AND mask.
bool SaveIcon(const QString& root, const QString& path, const std::vector<QImage>& images)
{
    // Numbers are written byte by byte, lowest first, as the format demands, whatever the byte
    // order of the machine.
    auto le16 = [](QByteArray& out, int v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    std::vector<QByteArray> bodies;
    for (const QImage& source : images) {
        // This format has four bytes per pixel and colours not multiplied by alpha, which the QRgb
        // reads below and the stored pixels both rely on.
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width(), h = image.height();
        QByteArray body;
        // The bitmap header starts here; its first field is its own length, so the fields up to
        // the pixel rows must add up to exactly 40 bytes.
        le32(body, 40);
        le32(body, quint32(w));
        le32(body, quint32(h * 2)); // colour rows then mask rows
        le16(body, 1);
        le16(body, 32);
        le32(body, 0);
        // A mask row has one bit per pixel, padded to a multiple of 4 bytes: 16 and 32 pixels take
        // 4 bytes, 40 pixels take 8.
        const int maskStride = ((w + 31) / 32) * 4;
        le32(body, quint32(w * h * 4 + maskStride * h));
        le32(body, 0);
        le32(body, 0);
        le32(body, 0);
        le32(body, 0);
        // Bitmap rows go from the bottom up, each pixel as blue, green, red, alpha. At 4 bytes per
        // pixel the rows need no padding.
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                body.append(char(qBlue(row[x]))).append(char(qGreen(row[x]))).append(char(qRed(row[x]))).append(char(qAlpha(row[x])));
            }
        }
        for (int y = h - 1; y >= 0; --y) {
            QByteArray mask(maskStride, 0);
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // A set bit marks a fully transparent pixel, the leftmost pixel in the highest bit: x
            // = 10 sets 0x20 in byte 1. Partly transparent pixels stay clear and rely on their
            // alpha.
            for (int x = 0; x < w; ++x)
                if (qAlpha(row[x]) == 0)
                    mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
            body.append(mask);
        }
        bodies.push_back(body);
    }
    QByteArray file;
    // The file header: a reserved zero, type 1 for icons, and the number of images.
    le16(file, 0);
    le16(file, 1);
    le16(file, static_cast<int>(images.size()));
    // The first bitmap follows the 6-byte header and one 16-byte entry per image, so with nine
    // images it starts at 150.
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        // Width and height have one byte each, and the format writes 256 as 0.
        file.append(char(w >= 256 ? 0 : w)).append(char(h >= 256 ? 0 : h)).append(char(0)).append(char(0));
        le16(file, 1);
        le16(file, 32);
        le32(file, quint32(bodies[i].size()));
        le32(file, offset);
        offset += quint32(bodies[i].size());
    }
    // The same order as the entries and nothing in between, or the offsets summed above would
    // point to the wrong places.
    for (const QByteArray& body : bodies)
        file.append(body);
    const QString name = root + "/" + path;
    QDir().mkpath(QFileInfo(name).path());
    QFile out(name);
    // A short write counts as a failure, just like a file that cannot be opened.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return false;
    }
    return true;
}

// The frames of the wait animation: twelve dots on a ring, the bright one going round.
bool SaveWaitFrames(const QString& folder)
{
    QDir().mkpath(folder);
    constexpr int kFrames = 99;
    for (int f = 0; f < kFrames; ++f) {
        const QImage image = Paint(325, 400, [f](QPainter& p, int w, int h) {
            p.fillRect(QRect(0, 0, w, h), Qt::white);
            const QPointF c(w / 2.0, h * 0.42);
            const qreal ring = 90, dot = 14;
            const qreal turn = f * 2 * M_PI / 33.0; // three turns over the 99 frames
            for (int i = 0; i < 12; ++i) {
                const qreal a = i * 2 * M_PI / 12;
                // The share of a turn by which this dot trails the bright one, from 0 up to just
                // under 1. Adding two full turns keeps the argument of fmod positive when the
                // dot's angle exceeds turn. In frame 0 the dot at angle 0 has lag 0 and is opaque;
                // the one at 90 degrees has lag 0.75 and opacity 0.3625.
                qreal lag = std::fmod(turn - a + 4 * M_PI, 2 * M_PI) / (2 * M_PI);
                QColor colour = kBlue;
                colour.setAlphaF(0.15 + 0.85 * (1.0 - lag));
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(QPointF(c.x() + ring * std::cos(a), c.y() + ring * std::sin(a)), dot, dot);
            }
            p.setBrush(kBlue.lighter(180));
            p.drawRoundedRect(QRectF(w * 0.2, h * 0.8, w * 0.6, 10), 5, 5);
            p.setBrush(kBlue);
            // Counting from f + 1 makes the last frame fill the bar: it grows from about 2 pixels
            // to the full 195.
            p.drawRoundedRect(QRectF(w * 0.2, h * 0.8, w * 0.6 * (f + 1) / kFrames, 10), 5, 5);
        });
        // The white fill has made every pixel opaque, so dropping the alpha channel loses nothing.
        // Names run from frame000.png to frame098.png; a failure here prints no message.
        if (!image.convertToFormat(QImage::Format_RGB32).save(QString("%1/frame%2.png").arg(folder).arg(f, 3, 10, QChar('0')), "PNG"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform plugin when constructed.
    // The offscreen plugin lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestro_draw_resources <output folder>\n");
        // Status 2 means wrong usage, 1 a file that could not be written.
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    struct Picture {
        const char* path;
        int w, h;
        Draw draw;
    };
    // Paths are used exactly as spelled, spaces included, below the output folder. A drawer used
    // at several sizes gets the actual size when Paint calls it.
    const std::vector<Picture> pictures = {
        { "Resource/image/page1/setting.png", 40, 31, Gear(kGrey) },
        { "Resource/image/page1/close.png", 19, 19, Cross(kGrey, 2.0, 3) },
        { "Resource/image/page1/minimize .png", 21, 4, Bar(kGrey, 2.0, 1.5) },
        { "Resource/image/page1/exchange.png", 27, 19, Arrows(kBlue) },
        { "Resource/image/page1/midBot wifi.png", 28, 22, Wifi(kBlue) },
        { "Resource/image/page1/wifi.png", 22, 16, Wifi(kGrey) },
        { "Resource/image/page1/flash.png", 3, 32, Rounded(kBlue, 1) },
        { "Resource/image/page1/checked.png", 11, 11, Tick(true) },
        { "Resource/image/page1/unchecked.png", 11, 11, Tick(false) },
        { "Resource/image/otherIcon.png", 200, 200, Screen(kGrey, true) },
        { "Resource/image/page2/project.png", 31, 31, Screen(kBlue, false) },
        { "Resource/image/page2/device_logo_blue.png", 28, 22, Screen(kBlue, true) },
        { "Resource/image/pwd error.png", 10, 10, [](QPainter& p, int w, int h) {
              p.setPen(Qt::NoPen);
              p.setBrush(kRed);
              p.drawEllipse(QRectF(0, 0, w, h));
              p.setPen(Stroke(Qt::white, 1.4));
              p.drawLine(QPointF(w / 2.0, 2.2), QPointF(w / 2.0, h * 0.58));
              // With a round cap a single point becomes a dot as wide as the pen, completing the
              // exclamation mark.
              p.drawPoint(QPointF(w / 2.0, h - 2.4));
          } },
        { "Resource/image/min_gray.png", 200, 200, Bar(kGrey, 14, 50) },
        { "Resource/image/min_blue.png", 200, 200, Bar(kBlue, 14, 50) },
        { "Resource/image/close_gray.png", 200, 200, Cross(kGrey, 14, 55) },
        { "Resource/image/close_red.png", 200, 200, Cross(kRed, 14, 55) },
        { "Resource/image/upDateBg_Zephane.png", 707, 779, UpdateBackground() },
        { "Resource/image/updateTipLine.png", 714, 1, [](QPainter& p, int w, int h) { p.fillRect(QRect(0, 0, w, h), QColor(0xe5, 0xe5, 0xe5)); } },
        { "Resource/image/updateTipClose.png", 28, 28, Cross(kGrey, 2.0, 8) },
        { "Resource/image/trayIcon/setting.png", 200, 200, Gear(kDark) },
        { "Resource/image/trayIcon/update.png", 229, 200, [](QPainter& p, int w, int h) {
              p.setPen(Stroke(kDark, 14));
              // From 30 degrees through 300 leaves a gap of 60 degrees on the right.
              p.drawArc(QRectF(w * 0.2, h * 0.15, w * 0.6, h * 0.7), 30 * 16, 300 * 16);
              p.drawLine(QPointF(w * 0.5, h * 0.3), QPointF(w * 0.5, h * 0.62));
              p.drawLine(QPointF(w * 0.5, h * 0.62), QPointF(w * 0.4, h * 0.5));
              p.drawLine(QPointF(w * 0.5, h * 0.62), QPointF(w * 0.6, h * 0.5));
          } },
        { "Resource/image/trayIcon/exit.png", 200, 200, [](QPainter& p, int w, int h) {
              p.setPen(Stroke(kDark, 14));
              // From 120 degrees through 300 ends at 60, so the gap is centred at the top, where
              // the line passes through.
              p.drawArc(QRectF(w * 0.2, h * 0.2, w * 0.6, h * 0.6), 120 * 16, 300 * 16);
              p.drawLine(QPointF(w * 0.5, h * 0.12), QPointF(w * 0.5, h * 0.5));
          } },
        { "Resource/image/page3/connected_ENG.png", 191, 123, Words("Connected", kBlue, true) },
        { "Resource/image/page3/connected_CN.png", 191, 122, Words(QString::fromUtf8("已连接"), kBlue, true) },
        { "Resource/image/page3/connected_CN_TW.png", 382, 245, Words(QString::fromUtf8("已連接"), kBlue, true) },
        { "Resource/image/page3/casting_ENG.png", 166, 155, Words("Casting", kBlue, true) },
        { "Resource/image/page3/casting_CN.png", 166, 155, Words(QString::fromUtf8("投屏中"), kBlue, true) },
        { "Resource/image/page3/casting_CN_TW.png", 332, 309, Words(QString::fromUtf8("投影中"), kBlue, true) },
        { "Resource/image/page3/cirChecked.png", 42, 27, Switch(true) },
        { "Resource/image/page3/cirUncheckec.png", 43, 27, Switch(false) },
        { "Resource/image/page3/downicon.png", 24, 12, [](QPainter& p, int w, int h) {
              p.setPen(Stroke(kGrey, 2.0));
              p.drawPolyline(QVector<QPointF> { { w * 0.25, h * 0.25 }, { w * 0.5, h * 0.75 }, { w * 0.75, h * 0.25 } });
          } },
        { "Resource/image/page3/p3background.png", 806, 318, Background(16) },
    };
    // Stops at the first failure; pictures already written stay in the folder.
    for (const Picture& picture : pictures)
        if (!Save(root, picture.path, Paint(picture.w, picture.h, picture.draw)))
            return 1;
    if (!SaveIcon(root, "Zephane.ico", { Paint(128, 128, Brand()) }))
        return 1;
    std::vector<QImage> sizes;
    // Each size is painted afresh instead of scaled, so the minimum stroke widths keep the small
    // ones legible.
    for (int side : { 16, 20, 24, 32, 40, 48, 64, 128, 256 })
        sizes.push_back(Paint(side, side, Brand()));
    if (!SaveIcon(root, "Resource/image/Aerovane.ico", sizes))
        return 1;
    return SaveWaitFrames(root + "/wait-frames") ? 0 : 1;
}
