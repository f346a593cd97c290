// The JACK stream: one client "sonivane-measure" with one output port (connected to every
// --playback port) and one input port per recorded channel. The process callback does
// only what the real-time thread may: it takes the port buffers, checks that no cycle
// was missed and runs the transport.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"

namespace record {

namespace {

// Runs a playback and recording stream as one JACK client. openClient serves both the stream and
// jackServerRuns, which only opens a client and closes it again. open settles the ports and checks
// them against the server before anything is registered, start activates the client and then
// connects it, and from there JACK calls process once per cycle to hand the buffers to the
// transport. xrun and shutdown mark a dropout there, and shutdown also sets gone_, which failure
// reports to the polling side. recorded_, in_ and inBuffers_ run in parallel: index i is the same
// channel in each.
jack_client_t* openClient(const std::string& server, jack_status_t* status)
{
    jack_options_t options = JackNoStartServer;
    if (!server.empty())
        options = static_cast<jack_options_t>(options | JackServerName);
    // libjack prints its own lines on stderr when no server runs; ours say it once.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    return server.empty() ? jack_client_open("sonivane-measure", options, status)
                          : jack_client_open("sonivane-measure", options, status, server.c_str());
}

class JackBackend : public Backend {
public:
    // open and start return on an error with the client still open; this is what closes it then.
    ~JackBackend() override { close(); }

    bool open(const StreamOptions& o, int32_t rate, std::string* error) override
    {
        jack_status_t status;
        client_ = openClient(o.server, &status);
        if (!client_) {
            *error = "no JACK server runs" + (o.server.empty() ? std::string() : " under the name " + o.server) +
                     " (start one, or use --backend alsa)";
            return false;
        }
        clientName_ = jack_get_client_name(client_);
        const jack_nframes_t serverRate = jack_get_sample_rate(client_);
        // Nothing here resamples, so a 48000 Hz stimulus on a 44100 Hz server is refused.
        if (static_cast<int32_t>(serverRate) != rate) {
            *error = "the JACK server runs at " + std::to_string(serverRate) + " Hz, the stimulus at " +
                     std::to_string(rate) + " Hz";
            return false;
        }
        period_ = static_cast<int>(jack_get_buffer_size(client_));
        // Zero takes the period the server has; a positive value must equal it, so 256 against a
        // server at 1024 is an error.
        if (o.period > 0 && o.period != period_) {
            *error = "the JACK server's period is " + std::to_string(period_) + " frames, not " +
                     std::to_string(o.period) + " (the server sets it: jackd -p N)";
            return false;
        }
        playback_ = o.playbackPorts;
        capture_ = o.capturePorts;
        // The stimulus goes into an input port and is recorded from an output port, hence the
        // flags. Each default is at most one port, the first physical one.
        if (playback_.empty())
            playback_ = physicalPorts(JackPortIsInput);
        if (capture_.empty())
            capture_ = physicalPorts(JackPortIsOutput);
        if (playback_.empty() || capture_.empty()) {
            *error = "no JACK ports to play to and record from: give --playback PORT and --capture PORT";
            return false;
        }
        reference_ = o.referencePort;
        std::vector<std::string> recorded = capture_;
        if (!reference_.empty())
            recorded.push_back(reference_);
        if (static_cast<int>(recorded.size()) > Transport::kMaxChannels) {
            *error = "at most " + std::to_string(Transport::kMaxChannels) + " recorded channels";
            return false;
        }
        for (const std::string& p : playback_)
            if (!checkPort(p, JackPortIsInput, "play to", error))
                return false;
        for (const std::string& p : recorded)
            if (!checkPort(p, JackPortIsOutput, "record from", error))
                return false;
        recorded_ = recorded;
        out_ = jack_port_register(client_, "playback_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        for (size_t i = 0; i < recorded.size(); ++i) {
            // Only the last channel can be the reference: two capture ports and a reference give
            // capture_1, capture_2, reference.
            std::string name = reference_.empty() || i + 1 < recorded.size() ? "capture_" + std::to_string(i + 1)
                                                                              : std::string("reference");
            jack_port_t* p = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            if (!p)
                break;
            in_.push_back(p);
        }
        if (!out_ || in_.size() != recorded.size()) {
            *error = "the JACK server refused to register the client's ports";
            return false;
        }
        // Sized now so that process only overwrites entries and does not allocate on the real-time
        // thread.
        inBuffers_.assign(in_.size(), nullptr);
        // JACK takes callbacks only while the client is inactive, so they are set before start
        // activates it.
        jack_set_process_callback(client_, &JackBackend::process, this);
        jack_set_xrun_callback(client_, &JackBackend::xrun, this);
        jack_on_shutdown(client_, &JackBackend::shutdown, this);
        return true;
    }

    bool start(Transport* transport, std::string* error) override
    {
        // Set before activation: process uses transport_ without a null check and may run as soon
        // as the client is active.
        transport_ = transport;
        if (jack_activate(client_) != 0) {
            *error = "the JACK server did not activate the client";
            return false;
        }
        active_ = true;
        const std::string self = clientName_ + ":";
        // JACK connects only ports of an active client, so this cannot move ahead of
        // jack_activate.
        for (const std::string& p : playback_)
            if (!connect(self + "playback_1", p, error))
                return false;
        for (size_t i = 0; i < recorded_.size(); ++i)
            if (!connect(recorded_[i], jack_port_name(in_[i]), error))
                return false;
        // The latencies are known once the ports are connected.
        jack_recompute_total_latencies(client_);
        jack_latency_range_t range;
        jack_nframes_t play = 0, capture = 0;
        // The longest playback path counts, plus the capture latency of the first recorded port:
        // playback at 256 and 512 with capture at 512 gives 1024 frames. recorded_ is not empty
        // here, since open refuses an empty capture_.
        for (const std::string& p : playback_) {
            jack_port_get_latency_range(jack_port_by_name(client_, p.c_str()), JackPlaybackLatency, &range);
            play = std::max(play, range.max);
        }
        jack_port_get_latency_range(jack_port_by_name(client_, recorded_[0].c_str()), JackCaptureLatency, &range);
        capture = range.max;
        latency_ = static_cast<int64_t>(play) + capture;
        return true;
    }

    void close() override
    {
        if (!client_)
            return;
        // Deactivation ends the process calls before the client and its ports go away.
        if (active_)
            jack_deactivate(client_);
        active_ = false;
        // Closing the client removes its ports and connections.
        jack_client_close(client_);
        // A null client_ turns a second close, such as the destructor's, into a no-op.
        client_ = nullptr;
    }

    std::string failure() const override
    {
        return gone_.load(std::memory_order_acquire) ? "the JACK server stopped or dropped the client" : "";
    }

    int captureChannels() const override { return static_cast<int>(in_.size()); }
    int period() const override { return period_; }
    // Zero because process passes the transport the capture and playback buffers of the same
    // cycle.
    int64_t offset() const override { return 0; }
    int64_t reportedLatency() const override { return latency_; }

    std::vector<std::string> describe() const override
    {
        auto join = [](const std::vector<std::string>& v) {
            std::string s;
            for (const std::string& x : v)
                s += (s.empty() ? "" : ",") + x;
            return s;
        };
        std::vector<std::string> d = {"record-backend=jack", "record-client=" + clientName_,
                                      "record-playback=" + join(playback_), "record-capture=" + join(capture_)};
        if (!reference_.empty())
            d.push_back("record-reference=" + reference_);
        return d;
    }

    std::vector<std::string> channelNames() const override { return recorded_; }

private:
    // The flags must all match, so this finds ports that are physical and of the given direction.
    // JACK returns null when there is none, which leaves the result empty.
    std::vector<std::string> physicalPorts(unsigned long flags)
    {
        std::vector<std::string> v;
        const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags | JackPortIsPhysical);
        if (ports && ports[0])
            v.push_back(ports[0]);
        jack_free(ports);
        return v;
    }

    // direction is the flag the foreign port must carry, JackPortIsInput to be played to and
    // JackPortIsOutput to be recorded from. what is the verb put into the message.
    bool checkPort(const std::string& name, unsigned long direction, const char* what, std::string* error)
    {
        jack_port_t* p = jack_port_by_name(client_, name.c_str());
        if (!p) {
            *error = "no JACK port " + name + " to " + what + " (sonivane-measure devices lists them)";
            return false;
        }
        if (!(jack_port_flags(p) & direction)) {
            *error = "JACK port " + name + " is " + (direction == JackPortIsInput ? "an output" : "an input") +
                     ": cannot " + what + " it";
            return false;
        }
        return true;
    }

    bool connect(const std::string& from, const std::string& to, std::string* error)
    {
        int rc = jack_connect(client_, from.c_str(), to.c_str());
        // EEXIST means the connection is already there, as when a port is listed twice under
        // --playback; that counts as connected.
        if (rc != 0 && rc != EEXIST) {
            *error = "the JACK server did not connect " + from + " to " + to;
            return false;
        }
        return true;
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackBackend*>(arg);
        // A cycle that did not follow the previous one (the process was stopped, the
        // server skipped it) is a hole in the recording.
        const jack_nframes_t now = jack_last_frame_time(self->client_);
        // With last_ 48000 and lastFrames_ 1024 the next cycle must start at 49024; 50048 means
        // one was missed. The frame counter and this sum are unsigned and wrap alike, so the wrap
        // raises no false alarm. The first cycle has no predecessor to compare with.
        if (self->haveLast_ && now != self->last_ + self->lastFrames_)
            self->transport_->markDropout(Transport::kMissedCycles);
        self->haveLast_ = true;
        self->last_ = now;
        self->lastFrames_ = frames;
        // Port buffers are valid for the current cycle only, so the pointers are fetched again
        // each time.
        float* out = static_cast<float*>(jack_port_get_buffer(self->out_, frames));
        for (size_t i = 0; i < self->in_.size(); ++i)
            self->inBuffers_[i] = static_cast<const float*>(jack_port_get_buffer(self->in_[i], frames));
        self->transport_->cycle(&out, 1, self->inBuffers_.data(), static_cast<int>(self->in_.size()),
                                static_cast<int>(frames));
        return 0;
    }

    static int xrun(void* arg)
    {
        static_cast<JackBackend*>(arg)->transport_->markDropout(Transport::kXrun);
        return 0;
    }

    static void shutdown(void* arg)
    {
        auto* self = static_cast<JackBackend*>(arg);
        // Pairs with the acquire load in failure, which is called from another thread.
        self->gone_.store(true, std::memory_order_release);
        self->transport_->markDropout(Transport::kStreamGone);
    }

    jack_client_t* client_ = nullptr;
    std::string clientName_;
    bool active_ = false;
    int period_ = 0;
    // Stays -1, unknown, until start has connected the ports and read their latencies.
    int64_t latency_ = -1;
    std::vector<std::string> playback_, capture_, recorded_;
    std::string reference_;
    jack_port_t* out_ = nullptr;
    std::vector<jack_port_t*> in_;
    std::vector<const float*> inBuffers_;
    Transport* transport_ = nullptr;
    std::atomic<bool> gone_{false};
    // Process thread only.
    bool haveLast_ = false;
    jack_nframes_t last_ = 0, lastFrames_ = 0;
};

}  // namespace

std::unique_ptr<Backend> makeJackBackend() { return std::unique_ptr<Backend>(new JackBackend); }

bool jackServerRuns(const std::string& server)
{
    jack_status_t status;
    jack_client_t* c = openClient(server, &status);
    if (!c)
        return false;
    jack_client_close(c);
    return true;
}

}  // namespace record
