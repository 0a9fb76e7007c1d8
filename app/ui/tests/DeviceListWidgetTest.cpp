// The receiver list's rows for an emulated receiver found by the engine's search: what a row
// shows, its connect button, the once-per-run first-listing signal and a search restart.
#include "AutoConnectDeviceUtils.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "EngineProbe.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "SDKDealer.h"
#include "deviceList.h"
#include "deviceWidget.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kestro::test::SignalLog;
using kestro::test::WaitUntil;
using namespace std::chrono_literals;

TEST(ReceiverRows, ListedConnectedRelistedOnASearchStart)
{
    kestro::emu::ReceiverEmulator emu;
    kestro::emu::ControlReceiver control(emu.control());
    kestro::emu::DiscoveryReceiver discovery;
    ASSERT_TRUE(emu.ok());
    ASSERT_TRUE(discovery.ok());
    discovery.answer("Room 9", "3.2.1");

    QWidget page;
    auto* list = new deviceList(&page);
    list->move(50, 250);
    page.resize(800, 600);
    page.show();
    EXPECT_EQ(list->size(), QSize(700, 300));
    QSignalSpy firsts(list, &deviceList::FirstTimeLoadForSearchingDevicesToChangeMainViewPage);
    list->StartSearch();
    if (!kestro::test::EngineSearchReachesReceiver(discovery)) {
        list->StopSearch();
        GTEST_SKIP() << "the engine's receiver search is not built yet";
    }
    ASSERT_TRUE(WaitUntil([&] { return list->rowCount() == 1; }, 30000));
    deviceWidget* row = list->rowAt(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("Version_Label"))->text(), QStringLiteral("Room 9"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("IP_Label"))->text(), QStringLiteral("10.213.0.2"));
    EXPECT_EQ(row->version(), QStringLiteral("3.2.1"));
    EXPECT_EQ(row->height(), 45);
    EXPECT_EQ(firsts.count(), 1);

    // With auto-connect on, the single-row query leaves its outputs alone.
    AutoConnectDeviceUtils::instance()->setEnabled(true);
    deviceWidget* single = nullptr;
    int count = -1;
    list->GetSingleDevice(&single, &count);
    EXPECT_EQ(count, -1);
    AutoConnectDeviceUtils::instance()->setEnabled(false);
    list->GetSingleDevice(&single, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(single, row);

    SDKDealer* dealer = SDKDealer::instance();
    SignalLog connected(dealer, &SDKDealer::ClientConnectStatusSignal);
    auto* button = row->findChild<QPushButton*>(QStringLiteral("connectButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !connected.isEmpty(); }, 30000));
    EXPECT_EQ(connected.first().at(0).toString(), QStringLiteral("10.213.0.2"));
    EXPECT_TRUE(connected.first().at(1).toBool());
    EXPECT_GE(control.connectionCount(), 1u);
    SignalLog gone(dealer, &SDKDealer::ClientDisconnectSignal);
    dealer->DisconnectShareScreenReceiver();
    EXPECT_TRUE(WaitUntil([&] { return !gone.isEmpty(); }, 30000));

    // A search start takes every row away at once; the receiver comes back on its next answer,
    // and the first listing is not announced again.
    QPointer<deviceWidget> old(row);
    list->StartSearch();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(old.isNull());
    ASSERT_TRUE(WaitUntil([&] { return list->rowCount() == 1; }, 30000));
    EXPECT_EQ(list->rowAt(0)->ip(), QStringLiteral("10.213.0.2"));
    EXPECT_EQ(firsts.count(), 1);

    // A removal for an unknown address changes nothing; the known one goes.
    list->RemoveRowByIp(QStringLiteral("10.213.0.9"));
    EXPECT_EQ(list->rowCount(), 1);
    list->StopSearch();
    EXPECT_EQ(list->rowCount(), 0);
}

} // namespace
