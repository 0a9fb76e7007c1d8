// The update road over the program core: its flag, skipped version and log are the core's.
#include "AppGlobals.h"
#include "ProgramStatusRecord.h"
#include "ProgramUpdateCore.h"
#include "QtTestSupport.h"
#include "UpdateCore.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ProgramUpdateCore, FlagVersionRecordAndLogAreTheCores)
{
    // The core is installed before a record exists, so the first checks cover the time when
    // nothing can be stored yet.
    ProgramUpdateCore::Install();
    ASSERT_NE(g_updateCore, nullptr);
    EXPECT_TRUE(g_updateCore->ignoredVersion().isEmpty()) << "no settings object yet";
    g_updateCore->SetIgnoredVersion(QStringLiteral("9.9.9")); // skipped without one

    ProgramStatusRecord record(nullptr);
    g_statusRecord = &record;
    // Both values of the flag are tried, so a core that returned a constant would fail one of the
    // two checks.
    g_showUpdateTips = false;
    EXPECT_FALSE(g_updateCore->ShowUpdateTips());
    g_showUpdateTips = true;
    EXPECT_TRUE(g_updateCore->ShowUpdateTips());

    g_updateCore->SetIgnoredVersion(QStringLiteral("2.3.0.1"));
    EXPECT_EQ(record.ignoredVersion(), QStringLiteral("2.3.0.1"));
    QFile version(ProgramStatusRecord::DataFolder() + QStringLiteral("/Kestroversion.txt"));
    // The version is read back from disk as well as from the record, so a value held in memory
    // alone would fail. The bytes are compared whole, which also rules out a trailing newline.
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll(), QByteArray("2.3.0.1"));

    // The update road's texts are the core's own (one definition).
    g_updatePackagePath = ProgramStatusRecord::UpdateFolder() + QStringLiteral("/package.zip");
    g_updateUnzipDir = ProgramStatusRecord::UpdateFolder() + QStringLiteral("/unzip");
    // The path globals are set first because the record file is expected to name the package they
    // point to.
    g_updateCore->WriteInstallRecord();
    QFile install(ProgramStatusRecord::DataFolder() + QStringLiteral("/update.txt"));
    ASSERT_TRUE(install.open(QIODevice::ReadOnly));
    EXPECT_TRUE(install.readAll().contains("package.zip"));

    kestro::test::LogCapture log;
    g_logEnabled = true;
    UpdateLog(QStringLiteral("[ Update ] probe"));
    g_logEnabled = false;
    EXPECT_EQ(log.count(QStringLiteral("[ Update ] probe")), 1);
    // The record is a local of this test, so the global pointer to it is cleared before it goes
    // out of scope.
    g_statusRecord = nullptr;
    g_updatePackagePath.clear();
    g_updateUnzipDir.clear();
}

} // namespace
