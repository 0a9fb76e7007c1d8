#include "ShareTargetIcons.h"

#include "x11/Windows.h"

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace {

// Pictures above this side are not worth a menu entry.
constexpr int kLargestIconSide = 1024;

} // namespace

QIcon WindowIcon(unsigned long long handle, bool hasIcon)
{
    const QIcon fallback(QStringLiteral("://Resource/image/otherIcon.png"));
    if (!hasIcon || handle == 0 || handle > UINT32_MAX)
        return fallback;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    if (!kestro::platform::ReadWindowIcon(kestro::platform::WindowId(handle), kLargestIconSide, &width, &height, &argb))
        return fallback;
    const QImage view(reinterpret_cast<const uchar*>(argb.data()), width, height, width * 4, QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(view.copy()));
}
