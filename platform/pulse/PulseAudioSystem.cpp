// AudioSystem on PulseAudio: one context on a threaded main loop per connection. Friendly
// name = sink description, id = sink name; the loopback is a record stream on the sink's
// monitor source in float32 stereo at the sink's rate (the server remixes other layouts).
// A failed or killed stream, the removal of the sink or a new default sink invalidate it.
#include "pulse/AudioSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

namespace kestro::platform {

namespace {

// Longest wait in Connect for the context to become ready.
constexpr pa_usec_t kConnectTimeoutUs = 5 * PA_USEC_PER_SEC;
// A server that stops answering must not hold the recorder (and whoever stops it) for good.
constexpr pa_usec_t kReplyTimeoutUs = 3 * PA_USEC_PER_SEC;
// The "device period": the fragment the server hands over at a time. Shorter fragments cost
// a wake-up each and save little beside the encoder's own delay (about 80 ms).
constexpr int64_t kDevicePeriod100ns = 100000; // 10 ms
// Captured audio kept for a reader that fell behind; older packets are dropped.
constexpr size_t kMaxQueuedMs = 2000;

// Holds the main loop's lock for a scope. While it is held no callback runs, except during a wait
// on the loop, which gives the lock up until it wakes. The loop's own thread must not use this: it
// already holds the lock when it calls back.
class MainLoopLock {
public:
    explicit MainLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    MainLoopLock(const MainLoopLock&) = delete;
    MainLoopLock& operator=(const MainLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// A copy of what is needed from pa_sink_info, whose strings are valid only during the callback
// that receives it. found stays false when the server knows no such sink, and the default index
// matches no real one.
struct SinkFacts {
    bool found = false;
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::string monitor;
    uint32_t rate = 44100;
    float level = 1.0f;
    bool muted = false;
};

void ReadSink(const pa_sink_info* info, SinkFacts* facts)
{
    facts->found = true;
    facts->index = info->index;
    // The library may hand over null strings, from which a std::string must not be built.
    facts->name = info->name ? info->name : "";
    facts->description = info->description ? info->description : "";
    facts->monitor = info->monitor_source_name ? info->monitor_source_name : "";
    facts->rate = info->sample_spec.rate;
    // The channels are averaged into one volume, then taken from PulseAudio's cubic scale to a
    // linear factor: a slider at 50 % gives 0.5 cubed, 0.125.
    facts->level = static_cast<float>(pa_sw_volume_to_linear(pa_cvolume_avg(&info->volume)));
    facts->muted = info->mute != 0;
}

class PulseAudioSystem;

// A record stream on one sink's monitor. The main loop's thread fills m_packets through OnRead and
// Push, and the reader empties it through GetBuffer and ReleaseBuffer. It refers to its
// PulseAudioSystem without owning it, so it must be destroyed first.
class PulseCapture final : public AudioCapture {
public:
    PulseCapture(PulseAudioSystem& system, SinkFacts sink) : m_system(system), m_sink(std::move(sink))
    {
        // Taking the sink's own rate avoids resampling. Channels and block size keep their
        // defaults, 2 and 8 bytes, which match the layout Open asks for.
        m_format.sampleRate = static_cast<int>(m_sink.rate);
    }
    ~PulseCapture() override;

    int32_t Open();
    AudioMixFormat MixFormat() const override { return m_format; }
    int64_t DevicePeriod() const override { return kDevicePeriod100ns; }
    int32_t Start() override { return Cork(false); }
    int32_t Stop() override { return Cork(true); }
    int32_t Reset() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_packets.clear();
        m_queuedFrames = 0;
        return kAudioOk;
    }
    int32_t NextPacketSize(uint32_t* frames) override
    {
        if (!frames)
            return kAudioFailed;
        std::lock_guard<std::mutex> guard(m_lock);
        *frames = m_packets.empty() ? 0 : static_cast<uint32_t>(m_packets.front().samples.size() / 2);
        // Loss takes precedence over queued audio: once invalidated, neither this nor GetBuffer
        // hands out the packets still waiting.
        if (m_invalidated.load())
            return kAudioDeviceInvalidated;
        return kAudioOk;
    }
    int32_t GetBuffer(const float** data, uint32_t* frames, uint32_t* flags,
        std::chrono::steady_clock::time_point* captured) override
    {
        if (!data || !frames || !flags || !captured)
            return kAudioFailed;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_invalidated.load())
            return kAudioDeviceInvalidated;
        if (m_packets.empty()) {
            *data = nullptr;
            *frames = 0;
            *flags = 0;
            return kAudioOk;
        }
        // The front packet stays where it is until ReleaseBuffer: only Push adds, at the back.
        const Packet& packet = m_packets.front();
        *data = packet.samples.data();
        *frames = static_cast<uint32_t>(packet.samples.size() / 2);
        *flags = packet.flags;
        *captured = packet.captured;
        return kAudioOk;
    }
    int32_t ReleaseBuffer(uint32_t frames) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_packets.empty())
            return frames == 0 ? kAudioOk : kAudioFailed;
        // The whole front packet goes, and its own size is subtracted, so m_queuedFrames stays the
        // sum over the queue. The frames argument matters only when nothing is queued.
        m_queuedFrames -= m_packets.front().samples.size() / 2;
        m_packets.pop_front();
        return kAudioOk;
    }

    // On the main loop's thread, lock held.
    void Invalidate() { m_invalidated.store(true); }
    const SinkFacts& Sink() const { return m_sink; }

private:
    struct Packet {
        std::vector<float> samples;
        uint32_t flags = 0;
        std::chrono::steady_clock::time_point captured;
    };

    int32_t Cork(bool cork);
    void Push(const void* data, size_t bytes, std::chrono::steady_clock::time_point captured);
    static void OnState(pa_stream* stream, void* self);
    static void OnRead(pa_stream* stream, size_t, void* self);

    PulseAudioSystem& m_system;
    // The sink as it was when the loopback was opened. OnEvent compares its index with removed
    // sinks and its name with the current default.
    SinkFacts m_sink;
    AudioMixFormat m_format;
    pa_stream* m_stream = nullptr;
    // Set once and never cleared, so a lost capture has to be replaced by a new one. It is atomic
    // because the main loop's thread sets it under the loop's lock while the reader checks it
    // under m_lock.
    std::atomic<bool> m_invalidated{false};
    // Guards the queue, m_queuedFrames and m_gap. OnRead takes it while the main loop's lock is
    // held, so code holding m_lock must not go on to take the loop's lock: the two threads could
    // then block each other.
    std::mutex m_lock;
    std::deque<Packet> m_packets;
    size_t m_queuedFrames = 0;
    // Audio was lost since the last packet was queued; the next Push turns this into the
    // discontinuity flag.
    bool m_gap = false;
};

// One connection. Its public calls start an asynchronous request under the loop's lock and sleep
// in Finish until the reply callback, on the loop's thread, has stored the answer and signalled.
// Replies are written to locals of the waiting call, which therefore must not return while its
// operation can still call back.
class PulseAudioSystem final : public AudioSystem {
public:
    ~PulseAudioSystem() override
    {
        // The thread is stopped first, without the lock, since stopping waits for it to end. The
        // context goes next because it uses the loop's API, and the loop is freed last. The null
        // checks cover a Connect that failed part way.
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    int32_t Connect()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return kAudioFailed;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Kestro");
        if (!m_context)
            return kAudioFailed;
        // Both callbacks are in place before connecting, so no state change is missed. The loop's
        // thread is not running yet, which is why no lock is needed up to its start.
        pa_context_set_state_callback(m_context, &PulseAudioSystem::OnContextState, this);
        pa_context_set_subscribe_callback(m_context, &PulseAudioSystem::OnEvent, this);
        // The null server name leaves the choice to the library's configuration and environment.
        // Without autospawn a missing server is a failure and does not launch one.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return kAudioServiceNotRunning;
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return kAudioFailed;

        MainLoopLock lock(m_loop);
        bool timedOut = false;
        pa_time_event* deadline = m_context ? pa_context_rttime_new(m_context, pa_rtclock_now() + kConnectTimeoutUs,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag) {
                auto* self = static_cast<PulseAudioSystem*>(flag);
                self->m_connectTimedOut = true;
                pa_threaded_mainloop_signal(self->m_loop, 0);
            }, this) : nullptr;
        // The state is checked again after each wake-up, because any signal on the loop ends the
        // wait: a step such as authorizing wakes it too, and the loop then waits on.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state) || m_connectTimedOut) {
                timedOut = true;
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        // The timer's callback uses this object, so the event is freed, still under the lock, on
        // success and failure alike.
        if (deadline)
            pa_threaded_mainloop_get_api(m_loop)->time_free(deadline);
        if (timedOut)
            return kAudioServiceNotRunning;
        // Sink events drive the volume reports and the removal check; server events announce a new
        // default. Without this request OnEvent would not be called.
        pa_operation* op = pa_context_subscribe(m_context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), &Signal, this);
        return Finish(op) ? kAudioOk : kAudioServiceNotRunning;
    }

    int32_t ListDevices(std::vector<AudioDevice>* devices) override
    {
        if (!devices)
            return kAudioFailed;
        devices->clear();
        MainLoopLock lock(m_loop);
        struct Query {
            PulseAudioSystem* self;
            std::vector<AudioDevice>* devices;
        } query{this, devices};
        // The callback runs once per sink with eol 0 and then once more with a nonzero eol, and
        // only that last call wakes the caller. After a timeout the list can hold the sinks
        // received so far.
        pa_operation* op = pa_context_get_sink_info_list(m_context,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (eol == 0 && info)
                    q->devices->push_back({info->name ? info->name : "", info->description ? info->description : ""});
                else
                    pa_threaded_mainloop_signal(q->self->m_loop, 0);
            }, &query);
        return Finish(op) ? kAudioOk : kAudioServiceNotRunning;
    }

    int32_t DefaultDevice(std::string* id) override
    {
        if (!id)
            return kAudioFailed;
        MainLoopLock lock(m_loop);
        const int32_t result = ReadDefault(id);
        if (result == kAudioOk && id->empty())
            return kAudioNoDevice;
        return result;
    }

    int32_t SetDefaultDevice(const std::string& id) override
    {
        MainLoopLock lock(m_loop);
        Outcome outcome{this};
        pa_operation* op = pa_context_set_default_sink(m_context, id.c_str(), &Succeeded, &outcome);
        if (!Finish(op))
            return kAudioServiceNotRunning;
        // A reply that says no is taken as an unknown sink, while no reply at all is a server
        // failure.
        return outcome.ok ? kAudioOk : kAudioNoDevice;
    }

    int32_t GetVolume(const std::string& id, float* level, bool* muted) override
    {
        if (!level || !muted)
            return kAudioFailed;
        MainLoopLock lock(m_loop);
        SinkFacts facts;
        const int32_t result = ReadSink(id, &facts);
        if (result != kAudioOk)
            return result;
        *level = facts.level;
        *muted = facts.muted;
        return kAudioOk;
    }

    int32_t SetMute(const std::string& id, bool muted) override
    {
        MainLoopLock lock(m_loop);
        Outcome outcome{this};
        pa_operation* op = pa_context_set_sink_mute_by_name(m_context, id.c_str(), muted ? 1 : 0, &Succeeded, &outcome);
        if (!Finish(op))
            return kAudioServiceNotRunning;
        return outcome.ok ? kAudioOk : kAudioNoDevice;
    }

    int32_t WatchVolume(const std::string& id, VolumeReport report) override
    {
        MainLoopLock lock(m_loop);
        if (!report) {
            // The loop's thread holds the lock while it calls a report, so when this returns none
            // is running and none will follow.
            m_watchedIndex = PA_INVALID_INDEX;
            m_volumeReport = nullptr;
            return kAudioOk;
        }
        SinkFacts facts;
        // ReadSink waits, and the old watch goes on meanwhile. It is replaced only after the new
        // sink was found, so a failure leaves it in force.
        const int32_t result = ReadSink(id, &facts);
        if (result != kAudioOk)
            return result;
        m_watchedIndex = facts.index;
        m_volumeReport = std::move(report);
        return kAudioOk;
    }

    std::unique_ptr<AudioCapture> OpenLoopback(const std::string& id, int32_t* result) override
    {
        int32_t status = kAudioOk;
        SinkFacts facts;
        {
            // The lock ends with this block because Open takes it itself. If the sink goes away in
            // between, connecting the stream fails and Open returns the failure.
            MainLoopLock lock(m_loop);
            status = ReadSink(id, &facts);
        }
        std::unique_ptr<PulseCapture> capture;
        if (status == kAudioOk) {
            capture = std::make_unique<PulseCapture>(*this, facts);
            status = capture->Open();
            if (status != kAudioOk)
                capture.reset();
        }
        if (result)
            *result = status;
        return capture;
    }

    // For the captures; lock held.
    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }
    // Waits for an operation's end, at most kReplyTimeoutUs; one not answered is cancelled, so
    // its callback (and the caller's data it points to) is never called.
    bool Finish(pa_operation* op)
    {
        // The library returns no operation when a request could not even be sent, for example on a
        // dead context.
        if (!op)
            return false;
        WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kReplyTimeoutUs);
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        // Cancelled operations are not done, so a timeout and a lost connection both come out as
        // false.
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }
    // Waits on the main loop until done() holds or the time has passed; lock held.
    template <typename Done>
    bool WaitFor(Done done, pa_usec_t timeout)
    {
        // The alarm lives on this stack frame, so its event has to be freed before returning or it
        // would later write to dead memory.
        struct Alarm {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } alarm{m_loop};
        pa_time_event* event = pa_context_rttime_new(m_context, pa_rtclock_now() + timeout,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* a = static_cast<Alarm*>(data);
                a->expired = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            }, &alarm);
        // done() is tested before the first wait, so a condition that already holds does not
        // sleep. It is tested again at the end because the reply may arrive together with the
        // alarm.
        while (!done() && !alarm.expired)
            pa_threaded_mainloop_wait(m_loop);
        if (event)
            pa_threaded_mainloop_get_api(m_loop)->time_free(event);
        return done();
    }
    void AddCapture(PulseCapture* capture) { m_captures.push_back(capture); }
    void RemoveCapture(PulseCapture* capture)
    {
        // A capture whose Open failed was never added; erasing it then changes nothing.
        m_captures.erase(std::remove(m_captures.begin(), m_captures.end(), capture), m_captures.end());
    }

private:
    struct Outcome {
        PulseAudioSystem* self;
        bool ok = false;
    };

    static void Signal(pa_context*, int, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<PulseAudioSystem*>(self)->m_loop, 0);
    }
    static void Succeeded(pa_context*, int success, void* data)
    {
        auto* outcome = static_cast<Outcome*>(data);
        outcome->ok = success != 0;
        pa_threaded_mainloop_signal(outcome->self->m_loop, 0);
    }

    int32_t ReadDefault(std::string* id)
    {
        struct Query {
            PulseAudioSystem* self;
            std::string* id;
        } query{this, id};
        // This reply comes in a single call, without an end marker. A server with no default sink
        // gives an empty id and still kAudioOk; DefaultDevice turns that into kAudioNoDevice.
        pa_operation* op = pa_context_get_server_info(m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<Query*>(data);
                *q->id = info && info->default_sink_name ? info->default_sink_name : "";
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
            }, &query);
        return Finish(op) ? kAudioOk : kAudioServiceNotRunning;
    }

    int32_t ReadSink(const std::string& id, SinkFacts* facts)
    {
        struct Query {
            PulseAudioSystem* self;
            SinkFacts* facts;
        } query{this, facts};
        pa_operation* op = pa_context_get_sink_info_by_name(m_context, id.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                // The member ReadSink hides the free function of the same name, hence the full
                // qualification.
                if (eol == 0 && info)
                    kestro::platform::ReadSink(info, q->facts);
                else
                    pa_threaded_mainloop_signal(q->self->m_loop, 0);
            }, &query);
        // An unknown name still completes the operation, with only the end call, so found is what
        // tells a missing sink from a silent server.
        if (!Finish(op))
            return kAudioServiceNotRunning;
        return facts->found ? kAudioOk : kAudioNoDevice;
    }

    static void OnContextState(pa_context* context, void* data)
    {
        auto* self = static_cast<PulseAudioSystem*>(data);
        // A lost connection ends every capture. The signal below is sent for each state change,
        // good or bad, since Connect waits for both.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            for (PulseCapture* capture : self->m_captures)
                capture->Invalidate();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // Server events on the main loop's thread. Answers are read asynchronously here: the
    // thread must not wait on itself.
    static void OnEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data)
    {
        auto* self = static_cast<PulseAudioSystem*>(data);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                for (PulseCapture* capture : self->m_captures)
                    if (capture->Sink().index == index)
                        capture->Invalidate();
                // Forgetting the index stops the reports; m_volumeReport stays but matches no
                // sink.
                if (index == self->m_watchedIndex)
                    self->m_watchedIndex = PA_INVALID_INDEX;
            } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == self->m_watchedIndex && self->m_volumeReport) {
                // The event says only that something about the sink changed, so its volume and
                // mute are asked for anew. Other changes to the sink lead to a report too, with
                // the values unchanged.
                pa_operation* op = pa_context_get_sink_info_by_index(context, index,
                    [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                        auto* self = static_cast<PulseAudioSystem*>(data);
                        // WatchVolume may have switched to another sink or stopped while the
                        // answer was on its way; such a late answer is dropped.
                        if (eol != 0 || !info || info->index != self->m_watchedIndex || !self->m_volumeReport)
                            return;
                        SinkFacts facts;
                        kestro::platform::ReadSink(info, &facts);
                        // This runs on the loop's thread with its lock held, so the report must be
                        // short and must not call this class's waiting methods.
                        self->m_volumeReport(facts.level, facts.muted);
                    }, self);
                // Releasing our reference does not cancel the request; the library keeps its own
                // until the answer has come.
                if (op)
                    pa_operation_unref(op);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && !self->m_captures.empty()) {
            pa_operation* op = pa_context_get_server_info(context,
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto* self = static_cast<PulseAudioSystem*>(data);
                    const std::string current = info && info->default_sink_name ? info->default_sink_name : "";
                    // A server event need not mean a new default, so the names are compared. A
                    // loopback survives only while its sink is the default; with no default the
                    // name is empty and all of them end.
                    for (PulseCapture* capture : self->m_captures)
                        if (capture->Sink().name != current)
                            capture->Invalidate();
                }, self);
            if (op)
                pa_operation_unref(op);
        }
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_connectTimedOut = false;
    // Guarded by the main loop's lock.
    uint32_t m_watchedIndex = PA_INVALID_INDEX;
    VolumeReport m_volumeReport;
    std::vector<PulseCapture*> m_captures;
};

PulseCapture::~PulseCapture()
{
    MainLoopLock lock(m_system.Loop());
    m_system.RemoveCapture(this);
    if (m_stream) {
        // The callbacks are removed before disconnecting, so that the disconnect's own state
        // change does not reach an object being destroyed.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
}

int32_t PulseCapture::Open()
{
    MainLoopLock lock(m_system.Loop());
    pa_sample_spec layout{};
    layout.format = PA_SAMPLE_FLOAT32LE;
    layout.rate = m_sink.rate;
    layout.channels = 2;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    m_stream = pa_stream_new(m_system.Context(), "Kestro system sound", &layout, &map);
    if (!m_stream)
        return kAudioServiceNotRunning;
    pa_stream_set_state_callback(m_stream, &PulseCapture::OnState, this);
    pa_stream_set_read_callback(m_stream, &PulseCapture::OnRead, this);
    pa_buffer_attr attr;
    // All bits set means "server's choice" for each field; only the fragment size is then given.
    // Dividing by 10 turns 100-ns units into microseconds: 10000 us at 44100 Hz is 441 frames of 8
    // bytes, 3528 bytes.
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kDevicePeriod100ns / 10, &layout));
    // The stream fails rather than moving when its source goes away: that is the device loss.
    // The timing flags give each fragment's latency without a round trip.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED |
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(m_stream, m_sink.monitor.c_str(), &attr, flags) < 0)
        return kAudioFailed;
    // OnState signals each change, which ends this wait early. Still creating afterwards means the
    // server did not answer in time; any state other than ready means the monitor could not be
    // recorded.
    m_system.WaitFor([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, kReplyTimeoutUs);
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_CREATING)
        return kAudioServiceNotRunning;
    if (state != PA_STREAM_READY)
        return kAudioDeviceInvalidated;
    // Only a ready stream is registered, so server events reach just the captures that were opened
    // successfully.
    m_system.AddCapture(this);
    return kAudioOk;
}

int32_t PulseCapture::Cork(bool cork)
{
    MainLoopLock lock(m_system.Loop());
    if (m_invalidated.load())
        return kAudioDeviceInvalidated;
    // The stream starts corked, so nothing is recorded before Start uncorks it. The callback gets
    // the loop and not this object, as waking the waiter is all it does.
    pa_operation* op = pa_stream_cork(m_stream, cork ? 1 : 0,
        [](pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        m_system.Loop());
    return m_system.Finish(op) ? kAudioOk : kAudioDeviceInvalidated;
}

void PulseCapture::Push(const void* data, size_t bytes, std::chrono::steady_clock::time_point captured)
{
    // Works in whole frames: 3528 bytes are 441 frames, stored as 882 floats.
    const size_t frames = bytes / static_cast<size_t>(m_format.blockAlign);
    if (frames == 0)
        return;
    Packet packet;
    packet.captured = captured;
    packet.samples.assign(static_cast<const float*>(data), static_cast<const float*>(data) + frames * 2);
    std::lock_guard<std::mutex> guard(m_lock);
    // The limit in frames, 96000 at 48000 Hz. With 200 packets of 480 frames queued, the next one
    // makes 96480 and pushes out the oldest.
    const size_t limit = kMaxQueuedMs * static_cast<size_t>(m_format.sampleRate) / 1000;
    while (!m_packets.empty() && m_queuedFrames + frames > limit && m_packets.size() > 1) {
        m_queuedFrames -= m_packets.front().samples.size() / 2;
        m_packets.pop_front();
        m_gap = true;
    }
    if (m_gap)
        packet.flags |= kAudioPacketDiscontinuity;
    m_gap = false;
    m_queuedFrames += frames;
    m_packets.push_back(std::move(packet));
}

void PulseCapture::OnState(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseCapture*>(data);
    // A failed or ended stream is final for this capture. The signal goes out in any case because
    // Open waits for the ready state as well.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        self->Invalidate();
    pa_threaded_mainloop_signal(self->m_system.Loop(), 0);
}

void PulseCapture::OnRead(pa_stream* stream, size_t, void* data)
{
    auto* self = static_cast<PulseCapture*>(data);
    const pa_sample_spec* layout = pa_stream_get_sample_spec(stream);
    size_t readable;
    // Takes everything waiting, one fragment per turn. The value -1 is the library's error mark
    // and would otherwise pass as a huge size.
    while ((readable = pa_stream_readable_size(stream)) > 0 && readable != static_cast<size_t>(-1)) {
        // The latency runs from the capture of the next sample to be read until now. It is at
        // least what waits in the stream: the interpolated report can fall short of that.
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
            latency = 0;
        // For 3528 readable bytes at 44100 Hz the latency is at least 10 ms. It is taken before
        // the peek and the drop, while the next sample to be read is still this fragment's first.
        latency = std::max(latency, pa_bytes_to_usec(readable, layout));
        const auto captured = std::chrono::steady_clock::now() - std::chrono::microseconds(latency);
        const void* bytes = nullptr;
        size_t size = 0;
        // A size of 0 means the buffer is empty, and then nothing may be dropped.
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
            break;
        // A size without data is a hole in the recording. It is not filled with silence but
        // marked, so the next packet carries the discontinuity flag.
        if (bytes) {
            self->Push(bytes, size, captured);
        } else {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_gap = true;
        }
        // Ends the peek and frees the fragment, so Push must have copied the samples by now. A
        // hole has to be dropped as well, or the loop would meet it again.
        pa_stream_drop(stream);
    }
}

} // namespace

std::unique_ptr<AudioSystem> ConnectPulseAudio(int32_t* result)
{
    auto system = std::make_unique<PulseAudioSystem>();
    const int32_t status = system->Connect();
    if (result)
        *result = status;
    // Returning null destroys the half-made connection, and its destructor releases whatever
    // Connect had created.
    if (status != kAudioOk)
        return nullptr;
    return system;
}

} // namespace kestro::platform
