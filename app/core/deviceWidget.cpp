#include "deviceWidget.h"

deviceWidget::deviceWidget(QWidget* parent)
    : QWidget(parent)
{
}
