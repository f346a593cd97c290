// The ALSA stream: a playback and a capture PCM, linked so that they start on the same
// frame, run by one thread that reads a period, runs the transport and writes a period.
// The playback buffer is kept filled ahead by a fixed number of periods, so the stimulus
// always leaves the device that many frames after the capture of the same cycle began.
#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"

namespace record {

namespace {

// Life cycle of one object: open() checks the options and sets up both devices, start() fills the
// playback buffer and launches the thread, and close() ends it. While the thread runs it alone
// uses the PCM handles and the sample buffers. Other threads learn of a failure through the two
// atomics, which is why failure_ is not to be read before failed_ is seen set.
class AlsaBackend : public Backend {
public:
    ~AlsaBackend() override { close(); }

    // The channel numbers are parsed before a device is opened, because the widest one decides how
    // many channels each device is asked for. On a failure further down, a handle that is already
    // open stays in its member, and close(), also run by the destructor, releases it.
    bool open(const StreamOptions& o, int32_t rate, std::string* error) override
    {
        playbackName_ = o.playbackDevice;
        captureName_ = o.captureDevice;
        for (const std::string& c : o.playbackPorts)
            if (!channelNumber(c, "--playback", "playback", &playList_, error))
                return false;
        if (playList_.empty())
            playList_.push_back(1);
        for (const std::string& c : o.capturePorts)
            if (!channelNumber(c, "--capture", "capture", &captureList_, error))
                return false;
        if (captureList_.empty())
            captureList_.push_back(1);
        if (!o.referencePort.empty()) {
            // The reference goes to the end of the capture list, and describe() relies on finding
            // it at back(). From here on it is an ordinary captured channel: it counts in
            // captureChannels() and gets its own plane, even if its number is also among the
            // capture ports.
            if (!channelNumber(o.referencePort, "--reference-capture", "capture", &captureList_, error))
                return false;
            reference_ = true;
        }
        // Taken after the reference was appended, so that the capture device is opened wide enough
        // for it too. Channels 1 and 2 with reference 5 ask for at least 5 channels.
        const int highest = *std::max_element(captureList_.begin(), captureList_.end());
        const int highestPlayed = *std::max_element(playList_.begin(), playList_.end());
        period_ = o.period > 0 ? o.period : 1024;
        // At least two periods, so that prime() can fill one and still leave one for the loop to
        // write into.
        periods_ = std::max(2, o.periods);
        int err = snd_pcm_open(&play_, playbackName_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (err < 0) {
            *error = "cannot open the ALSA playback device " + playbackName_ + ": " + snd_strerror(err);
            return false;
        }
        err = snd_pcm_open(&cap_, captureName_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
        if (err < 0) {
            *error = "cannot open the ALSA capture device " + captureName_ + ": " + snd_strerror(err);
            return false;
        }
        if (!configure(play_, playbackName_, highestPlayed, rate, &playChannels_, error) ||
            !configure(cap_, captureName_, highest, rate, &capChannels_, error))
            return false;
        if (playChannels_ < highestPlayed) {
            *error = "the ALSA playback device " + playbackName_ + " has " + std::to_string(playChannels_) +
                     " channel(s), not " + std::to_string(highestPlayed);
            return false;
        }
        if (capChannels_ < highest) {
            *error = "the ALSA capture device " + captureName_ + " has " + std::to_string(capChannels_) +
                     " channel(s), not " + std::to_string(highest);
            return false;
        }
        // Linked, the two start (and stop) together, on the same frame.
        linked_ = snd_pcm_link(cap_, play_) == 0;
        const size_t frames = static_cast<size_t>(period_);
        // Sized in samples, not frames, by the channel count the device was really given, which
        // can exceed the highest channel used. The zeros matter on playback: the loop writes the
        // chosen channels only, so the others keep this silence.
        playInterleaved_.assign(frames * playChannels_, 0.0f);
        capInterleaved_.assign(frames * capChannels_, 0.0f);
        outPlane_.assign(frames, 0.0f);
        inPlanes_.assign(captureList_.size(), std::vector<float>(frames, 0.0f));
        // These pointers refer to the storage inside inPlanes_, so no plane may be resized or
        // replaced once they are taken.
        for (auto& p : inPlanes_)
            inPointers_.push_back(p.data());
        return true;
    }

    bool start(Transport* transport, std::string* error) override
    {
        transport_ = transport;
        if (!prime(error))
            return false;
        // Set before the thread exists; otherwise loop() could read false on its first test and
        // return at once.
        running_.store(true, std::memory_order_release);
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    // May be called more than once, and after an open() that failed halfway: the thread is joined
    // only if joinable, and each handle is nulled once closed.
    void close() override
    {
        // The thread must be gone before the handles are closed, since it reads and writes through
        // them. It tests the flag once per cycle, so the join can wait until the current period is
        // finished.
        running_.store(false, std::memory_order_release);
        if (thread_.joinable())
            thread_.join();
        if (play_) {
            snd_pcm_drop(play_);
            if (linked_)
                snd_pcm_unlink(play_);
            snd_pcm_close(play_);
            play_ = nullptr;
        }
        if (cap_) {
            snd_pcm_drop(cap_);
            snd_pcm_close(cap_);
            cap_ = nullptr;
        }
    }

    std::string failure() const override
    {
        // The acquire load pairs with the release store in xrun(): whoever sees true also sees the
        // complete text in failure_.
        return failed_.load(std::memory_order_acquire) ? "the ALSA device stopped: " + failure_ : "";
    }

    int captureChannels() const override { return static_cast<int>(captureList_.size()); }
    int period() const override { return period_; }
    // The lead of the prefilled silence in frames: 3 periods of 1024 give 3072. prefill_ gets its
    // value for the chosen number of periods in prime(), so this is to be read after start().
    int64_t offset() const override { return static_cast<int64_t>(prefill_) * period_; }
    int64_t reportedLatency() const override { return -1; }

    std::vector<std::string> describe() const override
    {
        auto list = [](const std::vector<int>& v) {
            std::string s;
            for (size_t i = 0; i < v.size(); ++i)
                s += (i ? "," : "") + std::to_string(v[i]);
            return s;
        };
        std::vector<std::string> d = {"record-backend=alsa", "record-playback=" + playbackName_,
                                      "record-playback-channels=" + list(playList_), "record-capture=" + captureName_,
                                      "record-capture-channels=" + list(captureList_),
                                      "record-periods=" + std::to_string(periods_)};
        if (reference_)
            d.push_back("record-reference=" + captureName_ + " channel " + std::to_string(captureList_.back()));
        return d;
    }

    std::vector<std::string> channelNames() const override
    {
        std::vector<std::string> v;
        for (int c : captureList_)
            v.push_back(captureName_ + " channel " + std::to_string(c));
        return v;
    }

private:
    // A channel number of the option's device, 1-based.
    static bool channelNumber(const std::string& text, const char* option, const char* device, std::vector<int>* out,
                              std::string* error)
    {
        // strtol stops at the first character that is no digit, so "2x" leaves end at the x and is
        // refused, as is "0" by the lower limit. Empty text needs its own test because there end
        // already points at the terminator.
        char* end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || v < 1 || v > Transport::kMaxChannels) {
            *error = std::string("with ALSA, ") + option + " names channel numbers of the " + device + " device (1.." +
                     std::to_string(Transport::kMaxChannels) + "), got \"" + text + "\"";
            return false;
        }
        out->push_back(static_cast<int>(v));
        return true;
    }

    // Each setting narrows the configuration space that snd_pcm_hw_params_any() filled, so a later
    // call can only choose among what the earlier ones left. Nothing reaches the device until the
    // final snd_pcm_hw_params().
    bool configure(snd_pcm_t* pcm, const std::string& name, int channels, int32_t rate, int* gotChannels,
                   std::string* error)
    {
        snd_pcm_hw_params_t* hw = nullptr;
        // Allocated on this function's stack: it needs no free, and the pointer must not outlive
        // the call.
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_any(pcm, hw);
        auto fail = [&](const std::string& what, int err) {
            *error = "the ALSA device " + name + " " + what + (err < 0 ? std::string(": ") + snd_strerror(err) : "");
            return false;
        };
        int err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (err < 0)
            return fail("does not take interleaved samples", err);
        // The buffers are vectors of float handed to ALSA as they are, with no conversion anywhere
        // in this class, so no other sample format will do.
        if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE)) < 0)
            return fail("does not take 32-bit float samples (use its plughw: name)", err);
        // The stimulus's rate or nothing: a converter in between would change the signal.
        snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
        if ((err = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(rate), 0)) < 0)
            return fail("cannot run at " + std::to_string(rate) + " Hz, the stimulus's rate", err);
        // Some devices run only with many channels. If channel 2 is wanted of one whose minimum is
        // 8, it is opened with 8, and gotChannels carries that 8 back as the stride of the
        // interleaved buffers.
        unsigned minimum = 0;
        snd_pcm_hw_params_get_channels_min(hw, &minimum);
        unsigned want = std::max<unsigned>(static_cast<unsigned>(channels), minimum);
        if ((err = snd_pcm_hw_params_set_channels(pcm, hw, want)) < 0)
            return fail("cannot run " + std::to_string(want) + " channel(s)", err);
        snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(period_);
        if ((err = snd_pcm_hw_params_set_period_size(pcm, hw, period, 0)) < 0)
            return fail("cannot use a period of " + std::to_string(period_) + " frames", err);
        snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(periods_);
        if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0)
            return fail("cannot hold " + std::to_string(periods_) + " periods", err);
        if ((err = snd_pcm_hw_params(pcm, hw)) < 0)
            return fail("refused the settings", err);
        *gotChannels = static_cast<int>(want);
        return true;
    }

    // Fills the playback buffer ahead with silence and starts both streams.
    bool prime(std::string* error)
    {
        // One period less than the buffer was asked to hold: 4 periods give 3 of silence. Each
        // cycle of the loop then takes one period in and puts one out, which keeps this lead
        // constant.
        prefill_ = std::max(1, periods_ - 1);
        // After a dropout the buffer still holds the last period of stimulus, which would
        // otherwise be played again as filling.
        std::fill(playInterleaved_.begin(), playInterleaved_.end(), 0.0f);
        int err = 0;
        if ((err = snd_pcm_prepare(play_)) < 0 || (err = snd_pcm_prepare(cap_)) < 0) {
            *error = std::string("cannot prepare the ALSA devices: ") + snd_strerror(err);
            return false;
        }
        for (int i = 0; i < prefill_; ++i) {
            err = static_cast<int>(snd_pcm_writei(play_, playInterleaved_.data(), period_));
            if (err < 0) {
                *error = std::string("cannot fill the ALSA playback buffer: ") + snd_strerror(err);
                return false;
            }
        }
        // Linked, starting the capture starts the playback on the same frame.
        if ((err = snd_pcm_start(cap_)) < 0 ||
            (snd_pcm_state(play_) != SND_PCM_STATE_RUNNING && (err = snd_pcm_start(play_)) < 0)) {
            *error = std::string("cannot start the ALSA devices: ") + snd_strerror(err);
            return false;
        }
        return true;
    }

    // The stream thread: read a period, run the transport, write a period.
    void loop()
    {
        const int np = static_cast<int>(inPlanes_.size());
        while (running_.load(std::memory_order_acquire)) {
            snd_pcm_sframes_t got = 0;
            // A read may return fewer frames than asked for, so it is repeated until the period is
            // full. got counts frames; the buffer offset is got times the channel count.
            while (got < period_) {
                snd_pcm_sframes_t n = snd_pcm_readi(cap_, capInterleaved_.data() + got * capChannels_,
                                                    static_cast<snd_pcm_uframes_t>(period_ - got));
                if (n < 0) {
                    xrun(static_cast<int>(n));
                    if (!running_.load(std::memory_order_acquire))
                        return;
                    // The restart threw away what the device held, so the part already read no
                    // longer joins on to what follows, and the period is begun anew.
                    got = 0;
                    continue;
                }
                got += n;
            }
            // Picks each wanted channel out of the interleaved frames. With 8 device channels,
            // channel 3 of frame 2 is sample 2 * 8 + 3 - 1 = 18.
            for (int c = 0; c < np; ++c)
                for (int i = 0; i < period_; ++i)
                    inPlanes_[c][i] = capInterleaved_[static_cast<size_t>(i) * capChannels_ + captureList_[c] - 1];
            float* out = outPlane_.data();
            transport_->cycle(&out, 1, inPointers_.data(), np, period_);
            // The stimulus on each chosen playback channel, the others silent.
            for (int i = 0; i < period_; ++i)
                for (int c : playList_)
                    playInterleaved_[static_cast<size_t>(i) * playChannels_ + c - 1] = outPlane_[i];
            snd_pcm_sframes_t put = 0;
            while (put < period_) {
                snd_pcm_sframes_t n = snd_pcm_writei(play_, playInterleaved_.data() + put * playChannels_,
                                                     static_cast<snd_pcm_uframes_t>(period_ - put));
                if (n < 0) {
                    xrun(static_cast<int>(n));
                    // The rest of this period is given up: after a restart prime() has already
                    // refilled the buffer with silence, and writing more would lengthen the lead.
                    // If the stream has ended instead, running_ is false and the outer loop stops.
                    break;
                }
                put += n;
            }
        }
    }

    // -EPIPE (an overrun or underrun) and -ESTRPIPE (suspended) are dropouts of a running
    // recording; when idle the stream is started again. Anything else ends the stream.
    void xrun(int err)
    {
        // Reported before the restart, so the transport knows of the gap before its next cycle()
        // brings samples from beyond it.
        transport_->markDropout(err == -EPIPE || err == -ESTRPIPE ? Transport::kXrun : Transport::kStreamGone);
        if (err == -EPIPE || err == -ESTRPIPE) {
            // Both streams are stopped whichever of them failed, because prime() prepares the two
            // and sets up the same lead again; this keeps offset() true after a dropout.
            snd_pcm_drop(cap_);
            snd_pcm_drop(play_);
            std::string why;
            if (prime(&why))
                return;
            failure_ = why;
        } else {
            failure_ = snd_strerror(err);
        }
        // Stored last, after failure_ is written, as failure() reads the text on the strength of
        // this flag.
        failed_.store(true, std::memory_order_release);
        running_.store(false, std::memory_order_release);
    }

    std::string playbackName_, captureName_;
    std::vector<int> playList_, captureList_;  // 1-based channel numbers
    bool reference_ = false;
    int period_ = 1024, periods_ = 4, prefill_ = 3;
    int playChannels_ = 1, capChannels_ = 1;
    snd_pcm_t* play_ = nullptr;
    snd_pcm_t* cap_ = nullptr;
    bool linked_ = false;
    std::vector<float> playInterleaved_, capInterleaved_, outPlane_;
    std::vector<std::vector<float>> inPlanes_;
    std::vector<const float*> inPointers_;
    Transport* transport_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    std::string failure_;
};

}  // namespace

// The class is local to this file, so the rest of the program gets it only through this function
// and the Backend interface.
std::unique_ptr<Backend> makeAlsaBackend() { return std::unique_ptr<Backend>(new AlsaBackend); }

}  // namespace record
