/*
 * Looks up the compositing state once, so all widgets of one call get the same translucent or
 * opaque background.
 */
#include "WindowTranslucency.h"

#include "x11/Windows.h"

#include <QWidget>

namespace kestro::ui {

void SetTranslucentWhenComposited(std::initializer_list<QWidget*> widgets)
{
    const bool composited = kestro::platform::CompositingManagerRunning();
    for (QWidget* widget : widgets)
        widget->setAttribute(Qt::WA_TranslucentBackground, composited);
}

} // namespace kestro::ui
