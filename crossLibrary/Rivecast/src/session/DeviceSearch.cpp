/*
 * Runs receiver discovery on a session of its own and restarts it when the set of local addresses
 * changes. Start makes that session once, ends an earlier search thread, starts discovery and
 * launches a new thread, which compares each poll of the adapters with the pass before and reports
 * the difference to the host. Stop halts discovery, clears the run flag and wakes the thread
 * without joining it; the join happens in the next Start or in the destructor.
 */
#include "session/DeviceSearch.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kMaxAdapters = 10;
constexpr int kPollMilliseconds = 300;
constexpr int kRestartPauseMilliseconds = 1000;

void Append(char (&list)[10][20], int32_t& count, const std::string& address)
{
    if (count >= 10)
        return;
    // The text is cut to 19 characters plus the terminator; a dotted IPv4 address needs at most
    // 15.
    std::snprintf(list[count], sizeof list[count], "%s", address.c_str());
    ++count;
}

} // namespace

DeviceSearch& DeviceSearch::Instance()
{
    static DeviceSearch search;
    return search;
}

void DeviceSearch::Start()
{
    Instance().StartSearch();
}

void DeviceSearch::Stop()
{
    Instance().StopSearch();
}

void DeviceSearch::StartSearch()
{
    WriteLog("Start Search Devices", 3);
    ClientDealer* current = ClientDealerRegistry::Current();
    if (!current)
        return;
    // Kept across Stop, so a later Start reuses the session with the user name it was first given.
    if (!session) {
        session = std::make_unique<ClientDealer>();
        WriteLog("Search Device Dealer Init 2.\n", 1);
        session->Init(current->UserName().c_str(), nullptr);
    }
    // The previous thread ends first, so its restart cannot stop the discovery started here.
    EndThread();
    {
        std::lock_guard<std::mutex> lock(mutex);
        KestroClientStartQueryServers(session->Handle());
        running = true;
    }
    thread = std::make_unique<std::thread>(&DeviceSearch::SearchThread, this);
    WriteLog("Finish Search Devices", 3);
}

void DeviceSearch::StopSearch()
{
    WriteLog("Stop Search Devices", 3);
    if (!session)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        KestroClientStopQueryServers(session->Handle());
        // Changed under the lock so that the search thread cannot test the flag, miss the wake-up
        // and sleep its full time.
        running = false;
    }
    wake.notify_all();
}

void DeviceSearch::EndThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    wake.notify_all();
    if (thread && thread->joinable())
        thread->join();
    thread.reset();
}

DeviceSearch::~DeviceSearch()
{
    if (!session)
        return;
    WriteLog("Stop Search Devices", 3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        KestroClientStopQueryServers(session->Handle());
    }
    // The thread uses the session's handle, so it must be joined before the session is freed.
    EndThread();
    session.reset();
}

bool DeviceSearch::SleepWhileRunning(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting releases the lock, which lets Stop in; the predicate also catches a flag cleared
    // before the wait began.
    wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !running; });
    return running;
}

void DeviceSearch::SearchThread()
{
    // With nothing known, the first pass counts the addresses it finds as added, so it restarts
    // discovery and reports them.
    knownAddresses.clear();
    while (running) {
        NetCardInfo cards[kMaxAdapters] {};
        // No adapter counts as no address: the last one going away is reported as removed.
        const int count = GetNetCardInfo(cards, kMaxAdapters);
        LocalIPChangeList changes {};
        for (auto& [address, present] : knownAddresses)
            present = false;
        for (int i = 0; i < count; ++i) {
            const std::string address = cards[i].ip;
            if (address.empty())
                continue;
            auto known = knownAddresses.find(address);
            if (known != knownAddresses.end()) {
                known->second = true;
            } else {
                knownAddresses.emplace(address, true);
                Append(changes.added, changes.addedCount, address);
            }
        }
        // Erasing inside the loop over the map would invalidate its iterator, so the keys are
        // gathered here and erased later.
        std::vector<std::string> vanished;
        for (const auto& [address, present] : knownAddresses) {
            if (!present) {
                vanished.push_back(address);
                Append(changes.removed, changes.removedCount, address);
            }
        }
        if (changes.addedCount > 0 || changes.removedCount > 0) {
            WriteLog("ReStart : Stop Search Devices", 3);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!running)
                    break;
                KestroClientStopQueryServers(session->Handle());
            }
            if (!SleepWhileRunning(kRestartPauseMilliseconds))
                break;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Stop may have run during the pause; starting discovery now would undo it.
                if (!running)
                    break;
                KestroClientStartQueryServers(session->Handle());
            }
            // Raised without the lock held; the list lives on this thread's stack and ends with
            // the pass.
            RaiseEngineEvent(&EngineCallbackTable::OnLocalIPChangeStatus, &changes);
        }
        for (const std::string& address : vanished)
            knownAddresses.erase(address);
        SleepWhileRunning(kPollMilliseconds);
    }
    WriteLog("Out Search Devices", 3);
    knownAddresses.clear();
}
