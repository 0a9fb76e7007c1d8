#include "TestModeSwitch.h"

#include "Deployment.h"

#include <QCoreApplication>
#include <QFile>

namespace {
const char kMarkerFileName[] = "VemroTest.txt";
}

TestModeSwitch* TestModeSwitch::instance()
{
    static TestModeSwitch* const theSwitch = new TestModeSwitch;
    return theSwitch;
}

bool TestModeSwitch::IsTestMode() const
{
    QFile marker(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kMarkerFileName));
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    // Byte for byte: a line end, a space or a byte-order mark leaves test mode off.
    return marker.readAll() == QByteArray(deployment::kTestModeCode);
}
