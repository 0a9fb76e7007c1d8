#include "Sandbox.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// Qt 5.15's offscreen platform never removes its screen: the screen and what hangs off it are
// still held at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt and GLib are not built for TSan: their own locking is invisible to it, so only the
// accesses of instrumented code (ours) are checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing)
        kestro::test::RequireSandbox();
    // Everything the program writes goes below the run's own folder.
    const QString run = updatetest::RunDir();
    QDir().mkpath(run + "/home");
    QDir().mkpath(run + "/data");
    setenv("HOME", QFile::encodeName(run + "/home").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(run + "/data").constData(), 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    // Under ASan the xcb plugin cannot start: libxkbcommon-x11 hands strndup a buffer without
    // a NUL, which strict_string_checks reports. The offscreen platform has the same widgets,
    // window system events and modality.
#if defined(__SANITIZE_ADDRESS__)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    updatetest::StopServer();
    QDir(run).removeRecursively();
    return rc;
}
