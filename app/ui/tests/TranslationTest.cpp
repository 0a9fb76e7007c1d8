// The dialogs' texts through the English and Traditional Chinese translation files: each context
// is the class that asks, so the translator finds every text.
#include "CloseProgramTips.h"
#include "SettingWidget.h"
#include "TrayIconMune.h"
#include "UiTestSupport.h"
#include "WaitWidget.h"
#include "deviceWidget.h"
#include "devicePasswordDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using kestro::test::Child;

// Each test loads one translation file and only then builds its widgets, because a text fetched
// through tr() while a constructor runs comes from whatever translator is installed at that
// moment.
class Translated : public testing::Test {
protected:
    // The file name is appended to the directory the build passes in KESTRO_UI_QM_DIR. A failed
    // assertion here leaves this helper alone, so the calling test still runs on, with no
    // translator installed.
    void Load(const char* file)
    {
        ASSERT_TRUE(translator.load(QStringLiteral(KESTRO_UI_QM_DIR "/") + QLatin1String(file)));
        QCoreApplication::installTranslator(&translator);
    }
    // gtest runs this even after a fatal failure in the test body, so one language does not carry
    // over into the next test.
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }
    QTranslator translator;
};

TEST_F(Translated, English)
{
    Load("tr_en.qm");
    devicePasswordDialog password(nullptr);
    EXPECT_EQ(password.windowTitle(), QStringLiteral("Receiver need password to connect"));
    EXPECT_EQ(Child<QLabel>(&password, "warnningLabel")->text(), QStringLiteral("Invalid Password"));
    EXPECT_EQ(Child<QLineEdit>(&password, "lineEdit")->placeholderText(), QStringLiteral("Please input device password"));
    CloseProgramTips tips(nullptr);
    EXPECT_EQ(tips.windowTitle(), QStringLiteral("Tips"));
    EXPECT_EQ(Child<QCheckBox>(&tips, "noLongerTip")->text(), QStringLiteral("Don't prompt again"));
    TrayIconMune menu;
    EXPECT_EQ(menu.tooltipText(), QStringLiteral("Enjoy It"));
    EXPECT_EQ(menu.updateTipAction()->text(), QStringLiteral("Update Tip"));
    SettingWidget settings(nullptr);
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("Setting"));
    // The comparison is exact: the three spaces after the colon belong to the translated text.
    EXPECT_EQ(Child<QLabel>(&settings, "label_4")->text(), QStringLiteral("Server Port:   "));
    EXPECT_EQ(Child<QLabel>(&settings, "pVersion")->text(), QStringLiteral("2.2.7.3(2229)"));
    deviceWidget row;
    EXPECT_EQ(Child<QPushButton>(&row, "connectButton")->text(), QStringLiteral("Connect"));
}

TEST_F(Translated, TraditionalChinese)
{
    Load("tr_twn.qm");
    devicePasswordDialog password(nullptr);
    // The title that English renders as a full sentence is expected as plain "Dialog" here, so the
    // expected strings follow each file's own entries and cannot be carried from one language to
    // the other.
    EXPECT_EQ(password.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(Child<QPushButton>(&password, "OK_pushButton")->text(), QStringLiteral("確認"));
    TrayIconMune menu;
    EXPECT_EQ(menu.checkUpdateAction()->text(), QStringLiteral("更新监测")) << "left in its source form";
    EXPECT_EQ(menu.exitAction()->text(), QStringLiteral("軟體退出"));
    EXPECT_EQ(menu.tooltipText(), QStringLiteral("Kestro無綫投影")) << "the product's own name";
    SettingWidget settings(nullptr);
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("設定"));
    deviceWidget row;
    EXPECT_EQ(Child<QPushButton>(&row, "connectButton")->text(), QStringLiteral("連接"));
}

} // namespace
