// Every picture of the main program loads from the resources under the name and at the size
// its windows ask for, with either prefix spelling.
#include <QImage>
#include <QImageReader>
#include <QMovie>

#include <gtest/gtest.h>

namespace {

// The test main's application loads the image plugins.
class Resources : public testing::Test {};

// A resource path without its prefix, and the pixel size of the largest image in it.
struct Picture {
    const char* path;
    int width, height;
};

// The paths are lookup keys, so the space in "minimize .png" and the spelling of
// "cirUncheckec.png" must match the resources exactly.
const Picture kPictures[] = {
    { "Zephane.ico", 128, 128 },
    { "Resource/image/Aerovane.ico", 256, 256 },
    { "Resource/image/Wait for animation.gif", 325, 400 },
    { "Resource/image/page1/setting.png", 40, 31 },
    { "Resource/image/page1/close.png", 19, 19 },
    { "Resource/image/page1/minimize .png", 21, 4 },
    { "Resource/image/page1/exchange.png", 27, 19 },
    { "Resource/image/page1/midBot wifi.png", 28, 22 },
    { "Resource/image/page1/wifi.png", 22, 16 },
    { "Resource/image/page1/flash.png", 3, 32 },
    { "Resource/image/page1/checked.png", 11, 11 },
    { "Resource/image/page1/unchecked.png", 11, 11 },
    { "Resource/image/otherIcon.png", 200, 200 },
    { "Resource/image/page2/project.png", 31, 31 },
    { "Resource/image/page2/device_logo_blue.png", 28, 22 },
    { "Resource/image/pwd error.png", 10, 10 },
    { "Resource/image/min_gray.png", 200, 200 },
    { "Resource/image/min_blue.png", 200, 200 },
    { "Resource/image/close_gray.png", 200, 200 },
    { "Resource/image/close_red.png", 200, 200 },
    { "Resource/image/upDateBg_Zephane.png", 707, 779 },
    { "Resource/image/updateTipLine.png", 714, 1 },
    { "Resource/image/updateTipClose.png", 28, 28 },
    { "Resource/image/trayIcon/setting.png", 200, 200 },
    { "Resource/image/trayIcon/update.png", 229, 200 },
    { "Resource/image/trayIcon/exit.png", 200, 200 },
    { "Resource/image/page3/connected_ENG.png", 191, 123 },
    { "Resource/image/page3/connected_CN.png", 191, 122 },
    { "Resource/image/page3/connected_CN_TW.png", 382, 245 },
    { "Resource/image/page3/casting_ENG.png", 166, 155 },
    { "Resource/image/page3/casting_CN.png", 166, 155 },
    { "Resource/image/page3/casting_CN_TW.png", 332, 309 },
    { "Resource/image/page3/cirChecked.png", 42, 27 },
    { "Resource/image/page3/cirUncheckec.png", 43, 27 },
    { "Resource/image/page3/downicon.png", 24, 12 },
    { "Resource/image/page3/p3background.png", 806, 318 },
};

// Reads the images of a file in turn and keeps the size with the greatest area, since an icon can
// hold several: sides from 16 to 256 give 256 x 256. A path that doesn't load returns the default
// QSize of -1 x -1, which equals no entry of the table.
QSize LargestImage(const QString& path)
{
    QImageReader reader(path);
    // The default size has an area of -1 * -1 = 1. A null image has area 0 and doesn't replace it,
    // while the thinnest picture, 714 x 1, does.
    QSize largest;
    // At least one read is tried even when the reader reports no images.
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        // A failed jump to image 0 is tolerated, because a format without seeking can still be
        // read from its start. A failed jump later ends the loop.
        if (!reader.jumpToImage(i) && i > 0)
            break;
        const QImage image = reader.read();
        if (image.width() * image.height() > largest.width() * largest.height())
            largest = image.size();
    }
    return largest;
}

TEST_F(Resources, EveryPathLoadsAtItsSizeUnderBothPrefixes)
{
    for (const Picture& picture : kPictures) {
        for (const char* prefix : { ":/", "://" }) {
            // The first entry is tried as :/Zephane.ico and as ://Zephane.ico, so both spellings
            // used by the program stay covered.
            const QString path = QString(prefix) + picture.path;
            EXPECT_EQ(LargestImage(path), QSize(picture.width, picture.height)) << qPrintable(path);
        }
    }
}

TEST_F(Resources, IconsHoldTheirSizes)
{
    // The reader is opened on the icon as a whole, and each image is then reached by its index.
    QImageReader brand(":/Resource/image/Aerovane.ico");
    ASSERT_EQ(brand.imageCount(), 9);
    QList<int> sides;
    for (int i = 0; i < brand.imageCount(); ++i) {
        ASSERT_TRUE(brand.jumpToImage(i));
        const QImage image = brand.read();
        EXPECT_EQ(image.width(), image.height());
        sides << image.width();
    }
    // Sorting frees the test from the order in which the icon stores its images; only the smallest
    // and largest sides are fixed.
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(sides.front(), 16);
    EXPECT_EQ(sides.back(), 256);
    QImageReader tray(":/Zephane.ico");
    EXPECT_EQ(tray.imageCount(), 1);
}

// Plays the whole animation through one reader, as 99 frames of 30 ms make a round of 2970 ms.
// Both the reported count and the frames really decoded are checked, since a header can be right
// while a frame is broken.
TEST_F(Resources, WaitAnimationHasNinetyNineFramesOfThirtyMillisecondsLooping)
{
    QImageReader reader(":/Resource/image/Wait for animation.gif");
    EXPECT_EQ(reader.imageCount(), 99);
    EXPECT_EQ(reader.loopCount(), -1); // for ever
    int frames = 0;
    QImage first, later;
    while (reader.canRead()) {
        const QImage frame = reader.read();
        // A frame that fails to decode ends the loop, and the count after it then fails the test.
        if (frame.isNull())
            break;
        EXPECT_EQ(reader.nextImageDelay(), 30) << "frame " << frames;
        if (frames == 0)
            first = frame;
        // Frame 10 is compared with frame 0, far enough on for the picture to have changed.
        if (frames == 10)
            later = frame;
        ++frames;
    }
    EXPECT_EQ(frames, 99);
    EXPECT_NE(first, later); // it moves
}

} // namespace
