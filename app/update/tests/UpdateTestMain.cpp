#include "Sandbox.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <cstring>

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
