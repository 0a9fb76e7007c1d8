// The main program's receiver list (bridge, list presenter and watcher) over the real engine,
// against an emulated receiver on 10.213.0.2, inside the test sandbox. Prints:
//   first reply to row      p50/p95 over fresh searches   (target: one discovery round, 300 ms)
//   search start to row     from the search's first query, the engine's rounds included
//   silence to removal      p50/p95 after the receiver stops answering (expected 2-4 s)
//   search start and stop   time the GUI thread spends in each call
//   idle CPU per minute     searching with no receiver answering (target: near zero)
//
//   tools/sandbox.sh build/default/bin/receiver_list_bench [--rounds N] [--idle-seconds S]
#include "DiscoveryReceiver.h"
#include "SDKDealer.h"
#include "Sandbox.h"
#include "devicelistPresenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

void PrintRow(const char* what, const std::vector<double>& values, const char* unit, const char* target)
{
    std::printf("%-24s p50 %9.1f %-3s p95 %9.1f %-3s (n=%zu)   %s\n", what, Percentile(values, 0.5), unit,
                Percentile(values, 0.95), unit, values.size(), target);
}

} // namespace

int main(int argc, char** argv)
{
    kestro::test::RequireSandbox();
    int rounds = 10;
    int idleSeconds = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(1, std::atoi(argv[++i]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SDKDealer::instance();

    kestro::emu::DiscoveryReceiver receiver;
    if (!receiver.ok()) {
        std::fprintf(stderr, "no emulated receiver on %s\n", kestro::test::kSandboxAddressB);
        return 1;
    }

    devicelistPresenter presenter;
    Clock::time_point rowAt{}, goneAt{};
    presenter.SetAddDeviceCallback([&](const QString&, const QString&, const QString&) { rowAt = Clock::now(); });
    QObject::connect(&presenter, &devicelistPresenter::DeleteDeviceSignal, [&](QString) { goneAt = Clock::now(); });

    std::vector<double> toRow, queryToRow, toRemoval, startCalls, stopCalls;
    for (int round = 0; round < rounds; ++round) {
        receiver.answer("Bench Room", "1.0.0");
        const size_t seen = receiver.datagrams().size();
        rowAt = {};
        auto t = Clock::now();
        presenter.StartSearchDevices();
        startCalls.push_back(Ms(Clock::now() - t).count());
        if (!Pump([&] { return rowAt != Clock::time_point{}; }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "round %d: no row within 20 s\n", round);
            return 1;
        }
        // The reply that made the row follows the last query before the row at once; the first
        // query of the search shows what the engine's search start adds.
        const auto datagrams = receiver.datagrams();
        Clock::time_point firstQuery{}, lastQuery{};
        for (size_t i = seen; i < datagrams.size(); ++i) {
            if (datagrams[i].at > rowAt)
                break;
            if (firstQuery == Clock::time_point{})
                firstQuery = datagrams[i].at;
            lastQuery = datagrams[i].at;
        }
        toRow.push_back(Ms(rowAt - lastQuery).count());
        queryToRow.push_back(Ms(rowAt - firstQuery).count());

        // Silence: from the last answered query to the row's removal.
        goneAt = {};
        receiver.setResponder({});
        const Clock::time_point lastReply = receiver.datagrams().empty() ? Clock::now() : receiver.datagrams().back().at;
        if (!Pump([&] { return goneAt != Clock::time_point{}; }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "round %d: the silent receiver was not removed within 20 s\n", round);
            return 1;
        }
        toRemoval.push_back(Ms(goneAt - lastReply).count() / 1000.0);

        t = Clock::now();
        presenter.StopSearchDevices();
        stopCalls.push_back(Ms(Clock::now() - t).count());
        QCoreApplication::processEvents();
    }

    // Idle: searching, nobody answering.
    receiver.setResponder({});
    presenter.StartSearchDevices();
    const double cpu0 = CpuSeconds();
    const auto idleStart = Clock::now();
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double idleCpu = CpuSeconds() - cpu0;
    const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    presenter.StopSearchDevices();

    std::printf("Receiver list over the real engine, emulated receiver on %s, %d rounds\n", receiver.address().c_str(), rounds);
    PrintRow("first reply to row", toRow, "ms", "target: within one discovery round (300 ms)");
    PrintRow("search start to row", queryToRow, "ms", "from the search's first query (engine rounds included)");
    PrintRow("silence to removal", toRemoval, "s", "expected: 2-4 s (2000 ms time-out, 2000 ms passes)");
    PrintRow("search start call", startCalls, "ms", "GUI thread time");
    PrintRow("search stop call", stopCalls, "ms", "GUI thread time (a watcher waited out would be up to 2000 ms)");
    std::printf("%-24s %9.3f s CPU per minute of search (%.0f s measured, the whole process)   target: near zero\n",
                "idle CPU", idleCpu * 60.0 / idleWall, idleWall);
    return 0;
}
