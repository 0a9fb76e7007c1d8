// The receiver search: LAN discovery on a search-only session while the host shows its
// receiver list, and a watch on the PC's IPv4 addresses that restarts discovery when one comes
// or goes (so that it broadcasts on the new networks) and tells the host which changed.
//
// Start and Stop run on the host thread; the search thread polls the adapters every 300 ms.
// Discovery is started and stopped under one lock with the run flag, so a Stop is never
// undone by a restart that was under way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ClientDealer;

class DeviceSearch {
public:
    // The bodies of StartSearchDevices and StopSearchDevices; both need the current session.
    static void Start();
    static void Stop();

    // At process exit: stops discovery, ends and joins the search thread, frees the session.
    ~DeviceSearch();

private:
    static DeviceSearch& Instance();
    void StartSearch();
    void StopSearch();
    void EndThread();
    void SearchThread();
    // Sleeps for the time or until the run flag clears; false when it cleared.
    bool SleepWhileRunning(int milliseconds);

    std::unique_ptr<ClientDealer> session;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running{false};
    // Guards the run flag's changes together with discovery's start and stop.
    std::mutex mutex;
    std::condition_variable wake;
    // Used only by the search thread: address -> seen in this pass.
    std::map<std::string, bool> knownAddresses;
};
