// main for the main program's tests: a QApplication on xcb, so GoogleTest drives real objects,
// and a HOME and XDG folders of this run's own (the instance lock and settings are per user).
// No test reaches the machine's real system bus: without one given, the address names nothing.
#include "QtTestSupport.h"
#include "Sandbox.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
QString g_home;
}

QString kestro::test::TestHome()
{
    return g_home;
}

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing)
        kestro::test::RequireSandbox();

    char root[] = "/tmp/kestro-app-test.XXXXXX";
    if (!::mkdtemp(root))
        return 1;
    g_home = QString::fromLocal8Bit(root);
    const QByteArray home = QFile::encodeName(g_home);
    for (const char* sub : {"/data", "/config", "/cache", "/run"})
        ::mkdir((home + sub).constData(), 0700);
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/run").constData(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home + "/no-system-bus").constData(), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-session-bus").constData(), 0);
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Widgets need no OpenGL; Mesa's driver, once loaded, keeps allocations the leak check reports.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // Qt's own event dispatcher: GLib's wake-ups are invisible to the thread sanitizer.
    ::setenv("QT_NO_GLIB", "1", 0);
    ::unsetenv("USERNAME");

    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(g_home).removeRecursively();
    return result;
}
