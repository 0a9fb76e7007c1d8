// The receiver list presenter and its watcher: receivers announced through the bridge from a
// thread of their own, as the engine's search raises them.
#include "DiscoveryReceiver.h"
#include "EngineProbe.h"
#include "QtTestSupport.h"
#include "SDKDealer.h"
#include "devicelistPresenter.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMap>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using kestro::test::WaitUntil;
using namespace std::chrono_literals;

// Watcher threads of this process (the engine's search runs threads of its own).
int ThreadCount()
{
    int n = 0;
    // Linux shows one directory per thread here. Its comm file holds the thread name with a
    // newline, hence the trimming, and at most 15 characters, so kThreadName has to fit in that to
    // be found.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread may end between the listing and this open; the open then fails and the thread
        // is not counted.
        if (comm.open(QIODevice::ReadOnly))
            n += comm.readAll().trimmed() == deviceCountdownList::kThreadName ? 1 : 0;
    }
    return n;
}

// Plays the list widget: a row for each receiver reported found, taken away when reported gone.
struct ListWidget {
    struct Row {
        QString name;
        QString version;
    };
    explicit ListWidget(devicelistPresenter& presenter)
    {
        presenter.SetAddDeviceCallback([this](const QString& ip, const QString& name, const QString& version) {
            EXPECT_FALSE(rows.contains(ip)) << "one row per receiver";
            rows.insert(ip, {name, version});
        });
        QObject::connect(&presenter, &devicelistPresenter::DeleteDeviceSignal, &context, [this](QString ip) {
            deleted.append(ip);
            rows.remove(ip);
        });
    }
    QMap<QString, Row> rows;
    QStringList deleted;
    QObject context;
};

void Announce(const char* ip, const char* version, const char* name)
{
    // The capture copies the pointers, not the texts. The join means that the report has been
    // raised on return, but its row appears only once the GUI thread handles events, so callers
    // wait for it.
    std::thread([=] { SDKDealer::OnClientFindOneDevice(ip, version, name); }).join();
}

// The 2000 ms rule on a clock moved by hand: an entry goes at the first pass 2000 ms or more after
// it was last seen, walking from the last entry to the first.
TEST(DeviceListTest, WatcherExpiresAtTwoSecondsOfSilenceOnItsOwnClock)
{
    using Clock = deviceCountdownList::Clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    deviceCountdownList watcher;
    watcher.setClock([&] { return now; });
    watcher.Add(QStringLiteral("10.213.0.2"));
    watcher.Add(QStringLiteral("10.213.0.3"));
    watcher.Add(QStringLiteral("10.213.0.4"));
    now = start + 1500ms;
    EXPECT_TRUE(watcher.Refresh(QStringLiteral("10.213.0.3")));
    watcher.Add(QStringLiteral("10.213.0.4")); // the same receiver again: only refreshed
    EXPECT_FALSE(watcher.Refresh(QStringLiteral("10.213.0.9")));
    EXPECT_EQ(watcher.size(), 3u);
    struct Pass {
        std::chrono::milliseconds at;
        QStringList expired;
    };
    const Pass passes[] = {
        {1999ms, {}},
        {2000ms, {"10.213.0.2"}},
        {3499ms, {}},
        {3500ms, {"10.213.0.4", "10.213.0.3"}},
        {9000ms, {}},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.at.count());
        QStringList expired;
        for (const QString& ip : watcher.Tick(start + pass.at))
            expired.append(ip);
        EXPECT_EQ(expired, pass.expired);
    }
    EXPECT_EQ(watcher.size(), 0u);
    EXPECT_FALSE(watcher.Remove(QStringLiteral("10.213.0.2")));
}

TEST(DeviceListTest, AnsweringReceiversStaySilentOnesGoRenamesChangeNothing)
{
    devicelistPresenter presenter;
    ListWidget list(presenter);
    presenter.StartSearchDevices();
    Announce("10.213.0.2", "2.1.0", "Room 4");
    Announce("10.213.0.3", "2.0.0", "Room 5");
    ASSERT_TRUE(WaitUntil([&] { return list.rows.size() == 2; }));
    QElapsedTimer silence;
    silence.start();

    // Room 4 keeps answering, once under another name.
    std::atomic<bool> keepAnswering{true};
    std::thread answering([&] {
        int round = 0;
        while (keepAnswering) {
            SDKDealer::OnClientFindOneDevice("10.213.0.2", "2.1.0", ++round == 3 ? "Renamed" : "Room 4");
            std::this_thread::sleep_for(300ms);
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return list.deleted.contains(QStringLiteral("10.213.0.3")); }, 30000));
    EXPECT_GE(silence.elapsed(), 2000) << "a receiver goes only after 2000 ms of silence";
    // Two more passes with Room 4 still answering.
    WaitUntil([] { return false; }, 4500);
    keepAnswering = false;
    answering.join();
    EXPECT_EQ(list.deleted, QStringList({"10.213.0.3"}));
    ASSERT_EQ(list.rows.size(), 1);
    EXPECT_EQ(list.rows.first().name, QStringLiteral("Room 4"));
    EXPECT_EQ(list.rows.first().version, QStringLiteral("2.1.0"));
    QString single;
    int count = -1;
    presenter.GetSingleDevice(&single, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(single, QStringLiteral("10.213.0.2"));
    presenter.StopSearchDevices();
}

TEST(DeviceListTest, DoubleStartLeavesOneWatcherAndReportsThePendingReceiversGone)
{
    const int before = ThreadCount();
    devicelistPresenter presenter;
    ListWidget list(presenter);
    presenter.StartSearchDevices();
    Announce("10.213.0.2", "2.1.0", "Room 4");
    Announce("10.213.0.3", "2.0.0", "Room 5");
    ASSERT_TRUE(WaitUntil([&] { return list.rows.size() == 2; }));
    QElapsedTimer timer;
    timer.start();
    presenter.StartSearchDevices();
    // The old watcher is woken, not waited out.
    EXPECT_LT(timer.elapsed(), 1900);
    EXPECT_EQ(list.deleted.size(), 2);
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_TRUE(presenter.watcher().running());

    Announce("10.213.0.4", "1.0", "Room 6");
    ASSERT_TRUE(WaitUntil([&] { return list.rows.size() == 1; }));
    timer.restart();
    presenter.StopSearchDevices();
    EXPECT_LT(timer.elapsed(), 1900);
    EXPECT_EQ(ThreadCount(), before);
    QString untouched = QStringLiteral("untouched");
    int count = -1;
    presenter.GetSingleDevice(&untouched, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(untouched, QStringLiteral("untouched"));
    // A report on its way when the search stopped lists nothing.
    Announce("10.213.0.5", "1.0", "Late");
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.rowCount(), 0);
}

TEST(DeviceListTest, LostLocalAddressesRemoveTheirReceivers)
{
    devicelistPresenter presenter;
    ListWidget list(presenter);
    presenter.StartSearchDevices();
    Announce("10.213.0.2", "2.1.0", "Room 4");
    ASSERT_TRUE(WaitUntil([&] { return list.rows.size() == 1; }));
    std::thread([] {
        // The braces zero the whole structure, so addedCount is 0 and only the two removed entries
        // are reported.
        LocalIPChangeList changes {};
        std::strcpy(changes.removed[0], "10.213.0.9");
        std::strcpy(changes.removed[1], "10.213.0.2");
        changes.removedCount = 2;
        SDKDealer::OnLocalIPChangeStatus(&changes);
    }).join();
    ASSERT_TRUE(WaitUntil([&] { return list.deleted.size() == 2; }));
    EXPECT_EQ(list.deleted, QStringList({"10.213.0.9", "10.213.0.2"}));
    EXPECT_EQ(presenter.rowCount(), 0);
    // The watcher keeps entries of its own; one left behind could report the same receiver gone
    // again after its silence.
    EXPECT_EQ(presenter.watcher().size(), 0u);
    presenter.StopSearchDevices();
}

TEST(DeviceListTest, StoppingAndQuittingWhileTheSearchDeliversNeverHang)
{
    std::atomic<bool> delivering{true};
    std::atomic<int> delivered{0};
    std::thread search([&] {
        // There is no pause in the loop, so the stop, the restart and the destruction below run
        // against a constant stream of reports.
        while (delivering) {
            SDKDealer::OnClientFindOneDevice("10.213.0.2", "2.1.0", "Room 4");
            ++delivered;
        }
    });
    {
        auto presenter = std::make_unique<devicelistPresenter>();
        ListWidget list(*presenter);
        presenter->StartSearchDevices();
        ASSERT_TRUE(WaitUntil([&] { return delivered > 100 && !list.rows.isEmpty(); }));
        presenter->StopSearchDevices();
        presenter->StartSearchDevices();
        // The list is still alive here, since it goes only at the end of the block, and it then
        // frees the rows that the presenter never reported gone.
        presenter.reset(); // the program's exit, the search still delivering
    }
    // A hundred further calls after the presenter has gone show that the delivering thread is not
    // stuck in one of them.
    const int now = delivered;
    EXPECT_TRUE(WaitUntil([&] { return delivered > now + 100; })) << "the search thread is not held by the GUI";
    delivering = false;
    search.join();
    // Reports queued for the GUI thread are handled here and not during a later case.
    QCoreApplication::processEvents();
}

// Through the real engine and an emulated receiver on 10.213.0.2.
TEST(DeviceListTest, EmulatedReceiverAnswersThenFallsSilent)
{
    kestro::emu::DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room 4", "2.1.0");
    devicelistPresenter presenter;
    ListWidget list(presenter);
    presenter.StartSearchDevices();
    if (!kestro::test::EngineSearchReachesReceiver(receiver)) {
        presenter.StopSearchDevices();
        GTEST_SKIP() << "the engine's receiver search is not built yet: no query reached the receiver";
    }
    ASSERT_TRUE(WaitUntil([&] { return list.rows.contains(QStringLiteral("10.213.0.2")); }, 30000));
    EXPECT_EQ(list.rows.value(QStringLiteral("10.213.0.2")).name, QStringLiteral("Room 4"));
    receiver.answer("Renamed", "2.2.0");
    WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(list.rows.value(QStringLiteral("10.213.0.2")).name, QStringLiteral("Room 4"));
    receiver.setResponder({});
    EXPECT_TRUE(WaitUntil([&] { return list.deleted.contains(QStringLiteral("10.213.0.2")); }, 30000));
    presenter.StopSearchDevices();
}

} // namespace
