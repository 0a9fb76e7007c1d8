// The tray icon with a tray in the sandbox: it docks, a click shows the main window, a right
// click opens the menu.
#include "QtTestSupport.h"
#include "TrayHost.h"
#include "TrayIconMune.h"
#include "TrayIconOperator.h"

#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kestro::test::WaitUntil;

TEST(TrayWithHost, DocksAClickShowsTheWindowARightClickTheMenu)
{
    kestro::test::TrayHost host(1200, 200);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    TrayIconOperator tray(&mainWindow);
    QObject::connect(&tray, &TrayIconOperator::ClickTrayIcon, &mainWindow, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            mainWindow.showNormal();
    });
    tray.InitTrayIcon();
    ASSERT_TRUE(WaitUntil([&] { return host.dockedIcon() != 0; }, 20000)) << "the icon docks";
    EXPECT_FALSE(mainWindow.isVisible());
    // Once docked and mapped the icon takes clicks.
    ASSERT_TRUE(WaitUntil([&] {
        host.Click(1232, 232, 1);
        return WaitUntil([&] { return mainWindow.isVisible(); }, 1000);
    }, 30000));
    TrayIconMune* menu = tray.menu();
    ASSERT_TRUE(WaitUntil([&] {
        host.Click(1232, 232, 3);
        return WaitUntil([&] { return menu->isVisible(); }, 1000);
    }, 30000)) << "the context menu opens";
    menu->hide();
}

} // namespace
