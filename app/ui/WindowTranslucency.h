// The frameless forms draw a rounded card with a shadow on a transparent window. Without a
// compositing manager the X server shows the transparent pixels black, so the forms are
// translucent only while one runs, and opaque with the same layout otherwise.
#pragma once

#include <initializer_list>

class QWidget;

namespace kestro::ui {

// Gives each widget the translucent background while a compositing manager runs.
// whether it did. Call before the window is first shown (its visual is chosen then).
void SetTranslucentWhenComposited(std::initializer_list<QWidget*> widgets);

} // namespace kestro::ui
