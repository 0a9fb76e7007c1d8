// The harness itself: the program's main window found and seen on the screen, and input clicked
// and typed key by key as a person does.
#include "ProgramHarness.h"
#include "QtTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

const QColor kConnectBlue(0x16, 0x77, 0xff);

TEST(ProgramHarness, TheMainWindowIsOnTheScreen)
{
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow window = WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_NE(window.id, 0u);
    EXPECT_EQ(window.geometry.size(), QSize(845, 637));
    // The white card and the Connect button, drawn where the window is.
    ASSERT_TRUE(WaitForColourOnScreen(window.geometry, Qt::white, window.geometry.width() * window.geometry.height() / 2));
    ASSERT_TRUE(WaitForColourOnScreen(window.geometry, kConnectBlue, 5000));
    const ColourArea button = FindColour(GrabScreen(), kConnectBlue);
    EXPECT_TRUE(window.geometry.contains(button.bounds)) << "the blue is the window's own";
    EXPECT_EQ(ViewableWindows(QStringLiteral("Kestro")), 1);

    EXPECT_TRUE(AskWindowToClose(window.id));
    ASSERT_TRUE(program.WaitForExit());
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_TRUE(program.output().contains(QStringLiteral("Language Locale :  English"))) << "its output is read";
}

TEST(ProgramHarness, ClicksAndTypesKeyByKey)
{
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("harness typing"));
    edit.setGeometry(100, 100, 400, 40);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    const ScreenWindow window = WaitForWindow(QStringLiteral("harness typing"));
    ASSERT_NE(window.id, 0u);
    ASSERT_TRUE(Click(window.geometry.center()));
    ASSERT_TRUE(WaitUntil([&] { return edit.hasFocus(); }));
    // Digits and dots, a capital (Shift) and a character the keymap lacks.
    const QString typed = QStringLiteral("192.168.1.100 Ab\u3002");
    ASSERT_TRUE(TypeText(typed));
    EXPECT_TRUE(WaitUntil([&] { return edit.text() == typed; })) << edit.text().toStdString();
    ASSERT_TRUE(PressKey("BackSpace"));
    EXPECT_TRUE(WaitUntil([&] { return edit.text() == typed.chopped(1); })) << edit.text().toStdString();
}

} // namespace
