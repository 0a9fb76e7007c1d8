/*
 * Acts as the engine's host in tests: each callback of the recording table packs its arguments, a
 * slot number and the current thread id into a HostEvent and appends it to one process-wide
 * recorder, and engine log lines reach the same recorder through the designer table. One mutex
 * guards events, lines and line times, and each append wakes all waiters, so a test thread can
 * block until an engine thread has delivered something. StartEngine ties it together and has to
 * run before a test expects any events.
 */
#include "SessionHost.h"

#include <algorithm>

namespace session_test {

namespace {

// Keeps a null address apart from an empty one: null gives nullopt, "" gives an empty string, so a
// test can tell which of the two the engine passed.
std::optional<std::string> Text(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

void Add(int slot, const char* ip, std::vector<int> ints = {}, std::vector<std::string> texts = {})
{
    HostEvent e;
    e.slot = slot;
    e.ip = Text(ip);
    e.ints = std::move(ints);
    e.texts = std::move(texts);
    // Taken here because Add runs inside the callback, on whatever thread the engine used to make
    // the call.
    e.thread = std::this_thread::get_id();
    Host().add(std::move(e));
}

// Building a std::string from a null pointer is undefined, so a null text is recorded as the
// visible marker "(null)".
std::string S(const char* text)
{
    return text ? text : "(null)";
}

void OnLog(const char* line)
{
    Host().addLog(line);
}

} // namespace

void HostRecorder::add(HostEvent event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(std::move(event));
    // Waiters with different conditions share this one condition variable, so all of them must
    // wake and check their own.
    m_changed.notify_all();
}

void HostRecorder::addLog(const char* line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_logs.emplace_back(line ? line : "");
    // Pushed under the same lock as the line itself, which keeps m_logs and m_logTimes the same
    // length; timedLogs pairs them by index.
    m_logTimes.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
    m_changed.notify_all();
}

// Counts start again from zero afterwards, but m_start is kept, so later line times still run from
// the creation of the recorder.
void HostRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
    m_logs.clear();
    m_logTimes.clear();
}

std::vector<std::string> HostRecorder::timedLogs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> out;
    for (size_t i = 0; i < m_logs.size(); ++i)
        out.push_back(std::to_string(m_logTimes[i]) + " " + m_logs[i]);
    return out;
}

// Hands out a copy made under the lock, so the caller can walk it while engine threads go on
// adding events.
std::vector<HostEvent> HostRecorder::events() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

std::vector<HostEvent> HostRecorder::of(int slot) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<HostEvent> out;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(out), [&](const HostEvent& e) { return e.slot == slot; });
    return out;
}

size_t HostRecorder::count(int slot) const
{
    // No lock is taken here: of() locks m_lock itself, and locking a std::mutex twice on one
    // thread is undefined.
    return of(slot).size();
}

std::vector<std::string> HostRecorder::logs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_logs;
}

// Compares whole lines, so a line logged with a trailing newline has to be asked for with it.
size_t HostRecorder::logCount(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<size_t>(std::count(m_logs.begin(), m_logs.end(), line));
}

// The count covers everything since the last clear(), not just new arrivals: with two events of
// the slot recorded, waiting for 2 returns at once and waiting for 3 blocks until one more comes.
bool HostRecorder::waitCount(int slot, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](const HostEvent& e) { return e.slot == slot; })) >= count;
    });
}

bool HostRecorder::waitLog(const std::string& line, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return static_cast<size_t>(std::count(m_logs.begin(), m_logs.end(), line)) >= count; });
}

// The predicate runs with m_lock held and sees the live vector, so it must not call back into the
// recorder, which would lock the mutex again.
bool HostRecorder::waitFor(const std::function<bool(const std::vector<HostEvent>&)>& done, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

HostRecorder& Host()
{
    // Created on first use and not deleted, so callbacks arriving from engine threads while the
    // process exits still find a live recorder.
    static auto* recorder = new HostRecorder();
    return *recorder;
}

// The lambdas capture nothing, which lets them convert to plain function pointers; that is why
// they reach the recorder through Host(). Bools become ints, so a call with ok true and code 5 is
// stored as {1, 5}.
EngineCallbackTable RecordingTable()
{
    EngineCallbackTable t {};
    t.OnClientDisconnect = [](const char* ip) { Add(kDisconnectSlot, ip); };
    t.OnClientLostSignal = [](const char* ip) { Add(kLostSlot, ip); };
    t.OnClientConnectStatus = [](const char* ip, bool ok, int code) { Add(kConnectSlot, ip, { ok, code }); };
    t.OnClientStartShareScreenStatus = [](const char* ip, bool ok, int code) { Add(kStartSlot, ip, { ok, code }); };
    t.OnClientStopShareScreenStatus = [](const char* ip, bool ok) { Add(kStopSlot, ip, { ok }); };
    t.OnRequestStartMirrorWindow = [](const char* ip, HWND window, int code) { Add(kNoWindowSlot, ip, { int(window), code }); };
    t.OnClientStartMirrorbackStatus = [](const char* ip, bool ok, int code) { Add(kMirrorbackStartSlot, ip, { ok, code }); };
    t.OnClientStopMirrorbackStatus = [](const char* ip, bool ok, int code) { Add(kMirrorbackStopSlot, ip, { ok, code }); };
    t.OnClientStartByomStatus = [](const char* ip, bool ok, int code) { Add(kByomStartSlot, ip, { ok, code }); };
    t.OnClientStopByomStatus = [](const char* ip, bool ok, int code) { Add(kByomStopSlot, ip, { ok, code }); };
    t.OnClientGetReceiverInfo = [](const char* ip, const char* name, const char* version) { Add(kReceiverInfoSlot, ip, {}, { S(name), S(version) }); };
    t.OnClientNeedPassword = [](const char* ip) { Add(kNeedPasswordSlot, ip); };
    t.OnClientAuthenticatePasswordResult = [](const char* ip, bool ok) { Add(kPasswordResultSlot, ip, { ok }); };
    // The version comes before the name here, the reverse of the receiver info callback above, so
    // texts[0] is the version.
    t.OnClientFindOneDevice = [](const char* ip, const char* version, const char* name) { Add(kFoundDeviceSlot, ip, {}, { S(version), S(name) }); };
    t.OnServerRequestStartMirrorWindow = [] { Add(kReceiverStartsWindowSlot, nullptr); };
    t.OnServerRequestStopMirrorWindow = [] { Add(kReceiverStopsWindowSlot, nullptr); };
    t.OnLocalIPChangeStatus = [](const LocalIPChangeList* changes) {
        HostEvent e;
        e.slot = kLocalIpSlot;
        // The list is copied into the event, which then no longer depends on the engine's pointer;
        // a null list leaves the counts at zero.
        if (changes)
            e.changes = *changes;
        e.thread = std::this_thread::get_id();
        Host().add(std::move(e));
    };
    t.OnClientShareScreenAuthorizeStatus = [](const char* ip, bool granted) { Add(kAuthorizedSlot, ip, { granted }); };
    t.OnRequestClientWaitForAuthorizing = [](const char* ip, bool waiting) { Add(kWaitSlot, ip, { waiting }); };
    t.OnUIUpdateWindowSizeChange = [] { Add(kSizeQuestionSlot, nullptr); };
    t.OnUIRequestStopWindowCapture = [] { Add(kStopWindowCaptureSlot, nullptr); };
    t.OnUIRequestResetScreenCapture = [](int status) { Add(kResetCaptureSlot, nullptr, { status }); };
    return t;
}

void StartEngine(const char* pinServerHost, int pinServerPort, const char* clientName)
{
    DesignerCallbackTable designer {};
    designer.OnLogText = &OnLog;
    // Installed before InitShareScreen so that lines logged during initialisation are recorded
    // too.
    SetDesignerCallback(designer);
    SetLogLevel(nullptr, 3);
    InitShareScreen(RecordingTable(), pinServerHost, pinServerPort, clientName);
}

} // namespace session_test
