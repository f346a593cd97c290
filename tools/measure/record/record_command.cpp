// "sonivane-measure record": plays the exactly rebuilt stimulus and records in one duplex
// stream. A level check runs first in a short run of its own; the recording is written
// by a writer thread from the ring the audio thread fills, into a temporary that is put
// in place only when the run was clean.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "audio_file.h"
#include "backend.h"
#include "command_line.h"
#include "record.h"
#include "render_settings.h"
#include "stored_render.h"
#include "audio_file.h"
#include "stimulus.h"

namespace record {

namespace {

// Plays a stimulus and records the answer at the same time, then stores the result with settings
// that describe the take. recordCommand parses the options, rebuilds the stimulus, opens and
// starts one backend, and passes the same running stream and transport through checkLevels and
// then recordTake. Both go through runTake, where the audio thread fills a ring, a writer thread
// drains it into a sink and the calling thread watches for signals, failures and progress. The
// first signal is only stored in gSignal, which runTake and recordCommand poll. The device
// listing's command line and the reader of a recording's settings stand apart from this.
const char kRecordUsage[] =
    "Usage: sonivane-measure record --stimulus SWEEP [options] RECORDING\n"
    "\n"
    "Plays the stimulus (rebuilt exactly from the settings SWEEP carries, fades and passes\n"
    "included) and records at the same time in one duplex stream, sample-synchronous: the\n"
    "recording's first sample is captured a fixed offset before the stimulus's first\n"
    "sample leaves, the same in every run. RECORDING is a 32-bit float WAV carrying the\n"
    "stimulus's settings and how it was recorded, so that \"sonivane-measure RECORDING\"\n"
    "measures it without --stimulus. A dropout fails the run and leaves no file.\n"
    "\n"
    "  --stimulus FILE       the rendered sweep (required)\n"
    "  --backend jack|alsa   jack when a JACK server runs, else alsa\n"
    "JACK:\n"
    "  --server NAME         the JACK server's name ($JACK_DEFAULT_SERVER, else the default)\n"
    "  --playback PORT[,PORT...]  ports the stimulus goes to (the first physical playback port)\n"
    "  --capture PORT[,PORT...]   ports recorded, one channel each (the first physical capture port)\n"
    "  --reference-capture PORT   a loopback port, recorded as the last channel\n"
    "ALSA:\n"
    "  --device NAME         playback and capture device (default); --playback-device NAME and\n"
    "                        --capture-device NAME when they differ\n"
    "  --playback CH[,CH...] playback channels the stimulus goes to (1); the others play silence\n"
    "  --capture CH[,CH...]  capture channels recorded (1); --reference-capture CH a loopback one\n"
    "  --period N            frames a period (1024; JACK: must match the server's)\n"
    "  --periods N           periods in the ALSA buffer (4)\n"
    "Run:\n"
    "  --tail S              seconds recorded after the stimulus ends (1)\n"
    "  --no-check-levels     skip the level check (a second of silence for the noise floor, a\n"
    "                        short burst at the planned level for the headroom)\n"
    "  --plugin PATH         the plug-in to rebuild the stimulus with (as sonivane-render finds it)\n"
    "  --quiet, --help\n"
    "\n"
    "Exit status: 0 a clean recording, 1 failed (dropout, clipping, no signal, device\n"
    "errors), 2 bad arguments, 130 interrupted.\n";

// Zero until the first SIGINT, SIGTERM or SIGHUP, then that signal's number. Nothing sets it back,
// so a signal that arrives between the level check and the recording still stops the recording's
// run.
std::atomic<int> gSignal{0};

// exchange returns the previous value, so the first signal finds 0 and only leaves its number for
// the polling loops. _exit rather than exit, because exit runs cleanup that is not allowed in a
// signal handler.
void onSignal(int s)
{
    // A second signal ends the process at once: the recording's temporary is unnamed and
    // goes with it, and the server removes the ports of a client that vanished.
    if (gSignal.exchange(s) != 0)
        _exit(130);
}

void installSignals()
{
    struct sigaction a;
    std::memset(&a, 0, sizeof a);
    a.sa_handler = onSignal;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &a, nullptr);
    // Output to a closed pipe then fails with an error instead of killing the process in the
    // middle of a take.
    signal(SIGPIPE, SIG_IGN);
}

int usage(const std::string& message)
{
    std::fprintf(stderr, "sonivane-measure record: %s\n(see sonivane-measure record --help)\n", message.c_str());
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "sonivane-measure record: %s\n", message.c_str());
    return 1;
}

// Empty items are dropped: "1,,2," gives 1 and 2, and "," gives an empty list, which
// parseRecordOptions rejects. The end of the string counts as a comma, and start then passes
// v.size(), which ends the loop.
std::vector<std::string> splitList(const std::string& v)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos)
            comma = v.size();
        if (comma > start)
            out.push_back(v.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Amplitude to decibels with two places: 0.5 gives -6.02 and 1 gives 0.00. Zero, negative values
// and NaN give -inf, since the negated test is also true for NaN.
std::string dbText(double linear)
{
    if (!(linear > 0))
        return "-inf";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", 20 * std::log10(linear));
    return b;
}

// The whole stimulus as the plug-in renders it (every pass, the fades), not only its
// first pass as the deconvolution needs it.
bool wholeStimulus(const std::string& path, const std::string& plugin, std::vector<float>* samples, int32_t* rate,
                   std::string* settingsText, std::string* error)
{
    measure::Audio audio;
    if (!measure::readAudio(path, &audio, error))
        return false;
    *settingsText = measure::storedSettingsText(path, audio.comment);
    *rate = audio.sampleRate;
    // Only the first channel is used when the file carries no settings. With settings, source is
    // moved to the samples in rebuilt, which is therefore declared outside the block below.
    const std::vector<double>* source = &audio.channels[0];
    render::StoredRender rebuilt;
    if (!settingsText->empty()) {
        render::RenderSettings s;
        if (!render::parseRenderSettings(*settingsText, &s, error))
            return false;
        // Rebuilt in this process by the render engine, every pass of it.
        if (!render::renderStored(s, plugin, s.samples, &rebuilt, error))
            return false;
        source = &rebuilt.samples;
        *rate = s.rate;
    }
    samples->resize(source->size());
    double peak = 0;
    for (size_t i = 0; i < source->size(); ++i) {
        peak = std::max(peak, std::fabs((*source)[i]));
        (*samples)[i] = static_cast<float>((*source)[i]);
    }
    if (samples->empty()) {
        *error = "the stimulus " + path + " holds no samples";
        return false;
    }
    if (!(peak <= 1.0)) {
        *error = "the stimulus " + path + " passes full scale (peak " + dbText(peak) + " dBFS): it would clip";
        return false;
    }
    return true;
}

// One run: plays play, captures captureFrames, hands the captured frames (interleaved)
// to sink on the writer thread. 0 when complete, 1 on a dropout or a stream failure
// (with the reason), 130 when interrupted.
template <typename Sink>
int runTake(Backend* backend, Transport* transport, const std::vector<float>& play, int64_t captureFrames,
            int32_t rate, bool progress, Sink sink, std::string* error)
{
    // Multiplies the buffer sizes below, since samples are interleaved: at 48000 Hz, a period of
    // 1024 and two channels the ring holds 96000 frames, 192000 samples. The eight periods take
    // over only for very long periods, above 12000 frames at that rate.
    const int channels = backend->captureChannels();
    // Two seconds of room: the writer may stall on a slow disk for that long.
    RingBuffer ring(static_cast<size_t>(std::max<int64_t>(2 * rate, 8 * backend->period())) * channels);
    transport->prepare(play.data(), static_cast<int64_t>(play.size()), captureFrames, channels, &ring,
                       std::max(1, rate / 100));
    std::atomic<bool> writerDone{false};
    std::atomic<bool> writerFailed{false};
    std::thread writer([&] {
        std::vector<float> chunk(static_cast<size_t>(4096) * channels);
        int64_t written = 0;
        for (;;) {
            // Read before the pop on purpose. If the stream ends between the two, last is still
            // false, and another pass fetches what was pushed in the meantime; the other way round
            // the final samples could be left in the ring.
            const bool last = transport->finished() || transport->ended();
            size_t n = ring.pop(chunk.data(), chunk.size());
            n -= n % static_cast<size_t>(channels);  // whole frames: pushes are whole frames
            if (n > 0) {
                if (!sink(chunk.data(), static_cast<int64_t>(n / channels))) {
                    writerFailed.store(true);
                    transport->requestStop();
                    break;
                }
                written += static_cast<int64_t>(n / channels);
                continue;
            }
            // An empty ring alone is not the end, since the audio thread may just not have
            // delivered yet. The writer is done once the stream had ended before the pop and the
            // sink has received every frame the transport counts as captured.
            if (last && written >= transport->captured())
                break;
            if (gSignal.load() != 0 && transport->ended())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writerDone.store(true);
    });
    transport->arm();
    const double seconds = static_cast<double>(captureFrames) / rate;
    int result = 0;
    int lastShown = -1;
    auto since = std::chrono::steady_clock::now();
    bool stopping = false;
    // The calling thread only supervises, every 20 ms. Normally the writer's end finishes the
    // loop; a signal or a backend failure asks for a stop and starts the one-second limit from
    // that moment. stopping keeps later passes from moving since forward, which would put the
    // limit off again and again.
    while (!writerDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (gSignal.load() != 0 && !stopping) {
            transport->requestStop();
            stopping = true;
            since = std::chrono::steady_clock::now();
        }
        const std::string why = backend->failure();
        if (!why.empty() && !stopping) {
            transport->requestStop();
            stopping = true;
            since = std::chrono::steady_clock::now();
        }
        // A stream that stopped calling back cannot fade out; give it a second.
        if (stopping && std::chrono::steady_clock::now() - since > std::chrono::seconds(1))
            break;
        if (progress) {
            const int64_t done = transport->captured();
            // With 24000 of 96000 frames captured this gives 25 percent and a bar of 7 out of 30
            // marks. The maximum avoids a division by zero, and the line is redrawn only when the
            // percentage changes.
            const int percent = static_cast<int>(100 * done / std::max<int64_t>(captureFrames, 1));
            if (percent != lastShown) {
                const int bar = percent * 30 / 100;
                std::fprintf(stderr, "\r  [%s%s] %3d%%  %.1f of %.1f s", std::string(bar, '#').c_str(),
                             std::string(30 - bar, ' ').c_str(), percent, static_cast<double>(done) / rate, seconds);
                lastShown = percent;
            }
        }
    }
    transport->requestStop();
    if (progress)
        std::fprintf(stderr, "\n");
    // The writer ends by itself once the stream ends; unblock it if the stream hung.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!writerDone.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (writerDone.load())
        writer.join();
    else
        writer.detach();
    // Negative means no dropout; the messages then give the time captured so far. A dropout at
    // frame 72000 reads 1.50 s at 48000 Hz.
    const int64_t at = transport->dropoutAt();
    const std::string why = backend->failure();
    char when[64];
    std::snprintf(when, sizeof when, "%.2f s", static_cast<double>(at < 0 ? transport->captured() : at) / rate);
    // The order picks the message closest to the cause. An interrupted run is reported as such
    // even if it also lost frames, and a backend failure goes before the dropout because the JACK
    // backend's shutdown marks one too. A take that merely ended early, with none of these, is
    // caught by the last test.
    if (gSignal.load() != 0) {
        result = 130;
    } else if (!why.empty()) {
        *error = why + " at " + when + ": the recording is incomplete";
        result = 1;
    } else if (at >= 0) {
        *error = std::string("dropout at ") + when + ": the recording is incomplete (" + transport->dropoutCause() + ")";
        result = 1;
    } else if (writerFailed.load()) {
        *error = "the recording could not be written";
        result = 1;
    } else if (!transport->finished()) {
        *error = std::string("the stream stopped at ") + when + ": the recording is incomplete";
        result = 1;
    }
    // Comes after the last read of the run's results; the level check and the recording share this
    // transport, and the next run prepares it again.
    transport->reset();
    return result;
}

// One entry per recorded channel, linear with 1.0 as full scale. Both stay empty when the level
// check is skipped.
struct Levels {
    std::vector<double> noiseRms, burstPeak;
};

// The level check: a second of silence, then half a second of the stimulus around its
// loudest sample with 5 ms fades, then silence for the loop to return it.
int checkLevels(Backend* backend, Transport* transport, const std::vector<float>& stimulus, int32_t rate,
                bool quiet, Levels* levels, std::string* error)
{
    // At 48000 Hz this makes 48000 frames of silence, up to 24000 of burst and at least 24000 for
    // the return, so about two seconds.
    const int64_t silence = rate;
    const int64_t burst = std::min<int64_t>(rate / 2, static_cast<int64_t>(stimulus.size()));
    size_t loudest = 0;
    for (size_t i = 0; i < stimulus.size(); ++i)
        if (std::fabs(stimulus[i]) > std::fabs(stimulus[loudest]))
            loudest = i;
    // Centres the burst on the loudest sample, then keeps it inside the stimulus. With 480000
    // samples and a burst of 24000, a peak at 1000 starts it at 0, and one at 479000 starts it at
    // 456000 instead of 467000.
    int64_t from = std::max<int64_t>(0, static_cast<int64_t>(loudest) - burst / 2);
    from = std::min<int64_t>(from, static_cast<int64_t>(stimulus.size()) - burst);
    // The recording must outlast the round trip, or the burst would be cut off. Four periods plus
    // the reported latency win over half a second only with long buffers; an unknown latency of -1
    // merely shortens that sum by one frame.
    const int64_t returnTime = std::max<int64_t>(rate / 2, 4 * backend->period() + backend->reportedLatency());
    std::vector<float> play(static_cast<size_t>(silence + burst), 0.0f);
    // That is 240 samples at 48000 Hz, but no more than a quarter of the burst, which keeps the
    // two fades apart; at least 1, as it is a divisor below.
    const int64_t fade = std::max<int64_t>(1, std::min<int64_t>(rate / 200, burst / 4));
    const double pi = 3.14159265358979323846;
    for (int64_t i = 0; i < burst; ++i) {
        // A raised cosine: gain 0 on the first and last sample, 0.5 halfway through a fade.
        // Without it, cutting into the stimulus would make a click that could set the measured
        // peak.
        double g = 1;
        if (i < fade)
            g = 0.5 - 0.5 * std::cos(pi * i / fade);
        else if (i >= burst - fade)
            g = 0.5 - 0.5 * std::cos(pi * (burst - 1 - i) / fade);
        play[static_cast<size_t>(silence + i)] = static_cast<float>(stimulus[static_cast<size_t>(from + i)] * g);
    }
    const int channels = backend->captureChannels();
    std::vector<float> captured;
    captured.reserve(static_cast<size_t>(silence + burst + returnTime) * channels);
    int rc = runTake(
        backend, transport, play, silence + burst + returnTime, rate, false,
        [&](const float* data, int64_t frames) {
            captured.insert(captured.end(), data, data + frames * channels);
            return true;
        },
        error);
    if (rc != 0) {
        if (rc == 1)
            *error = "level check: " + *error;
        return rc;
    }
    const int64_t frames = static_cast<int64_t>(captured.size()) / channels;
    const std::vector<std::string> names = backend->channelNames();
    levels->noiseRms.assign(channels, 0);
    levels->burstPeak.assign(channels, 0);
    std::vector<double> noisePeak(channels, 0);
    for (int c = 0; c < channels; ++c) {
        double sum = 0, peak = 0;
        for (int64_t i = 0; i < frames; ++i) {
            const double v = std::fabs(captured[static_cast<size_t>(i * channels + c)]);
            // The split is by recording time. The burst can only return after it was played, so
            // the first second holds nothing but noise, and the rest is searched for the burst's
            // peak.
            if (i < silence) {
                sum += v * v;
                noisePeak[c] = std::max(noisePeak[c], v);
            } else {
                peak = std::max(peak, v);
            }
            // Checked in the silence as well, because an overdriven input clips without a stimulus
            // too. 0.999 is -0.01 dBFS.
            if (v >= 0.999) {
                *error = "channel " + std::to_string(c + 1) + " (" + names[c] + ") clips in the level check (" +
                         dbText(v) + " dBFS): lower the playback or the input gain";
                return 1;
            }
        }
        levels->noiseRms[c] = std::sqrt(sum / static_cast<double>(std::min(frames, silence)));
        levels->burstPeak[c] = peak;
        if (!quiet)
            std::printf("level check, channel %d (%s): noise floor %s dBFS RMS, burst peak %s dBFS (%s)\n", c + 1,
                        names[c].c_str(), dbText(levels->noiseRms[c]).c_str(), dbText(peak).c_str(),
                        peak > 0 ? ("headroom " + dbText(1 / peak) + " dB").c_str() : "no signal");
    }
    // A second pass, so that the levels of all channels are printed, unless quiet, before one of
    // them is rejected. With a noise peak of 0.001 the burst must exceed 0.00316; in perfect
    // silence the fixed floor of 0.00001 decides.
    for (int c = 0; c < channels; ++c) {
        // The burst must stand 10 dB above the silence's peaks and above -100 dBFS.
        if (!(levels->burstPeak[c] > 1e-5) || !(levels->burstPeak[c] > 3.16 * noisePeak[c])) {
            *error = "no signal returns on channel " + std::to_string(c + 1) + " (" + names[c] + "): burst peak " +
                     dbText(levels->burstPeak[c]) + " dBFS against a noise peak of " + dbText(noisePeak[c]) +
                     " dBFS; check the connections and the gain";
            return 1;
        }
    }
    return 0;
}

// The command line of "record".
struct RecordCommand {
    StreamOptions so;
    std::string stimulusPath, output, plugin, backendName;
    bool deviceGiven = false, portsGiven = false;
    double tail = 1;
    bool checkLevelsFirst = true, quiet = false, help = false;
};

// False with the usage error in *error.
bool parseRecordOptions(int argc, char** argv, RecordCommand* c, std::string* error)
{
    StreamOptions& so = c->so;
    tools::ArgumentWalk args(argc, argv, 0);
    while (args.next()) {
        const std::string a = args.name();
        std::string v;
        double x = 0;
        // Fetches the option's argument into v. An empty one counts as missing and gets the same
        // message.
        auto value = [&](const char* what) {
            if (args.value(&v) && !v.empty())
                return true;
            *error = a + " needs " + what;
            return false;
        };
        auto number = [&](double lo, double hi, bool whole, const char* unit = "") {
            return value("a number") && tools::optionNumber(a, v, lo, hi, whole, &x, error, unit);
        };
        // Options without an argument are listed here by name; a new one has to be added, or a
        // value attached to it would be silently ignored.
        if (args.isOption() && args.valueAttached() &&
            (a == "--help" || a == "-h" || a == "--check-levels" || a == "--no-check-levels" || a == "--quiet")) {
            *error = a + " takes no value";
            return false;
        }
        if (a == "--help" || a == "-h") {
            // Returns before the checks for missing arguments, so --help works on its own. An
            // error in an argument before it still wins.
            c->help = true;
            return true;
        } else if (a == "--stimulus") {
            if (!value("a file"))
                return false;
            c->stimulusPath = v;
        } else if (a == "--backend") {
            if (!value("jack or alsa"))
                return false;
            if (v != "jack" && v != "alsa") {
                *error = "--backend is jack or alsa, got \"" + v + "\"";
                return false;
            }
            c->backendName = v;
        } else if (a == "--server") {
            if (!value("a JACK server name"))
                return false;
            so.server = v;
        } else if (a == "--playback" || a == "--capture") {
            if (!value("PORT[,PORT...]") || splitList(v).empty()) {
                *error = a + " needs PORT[,PORT...]";
                return false;
            }
            (a == "--playback" ? so.playbackPorts : so.capturePorts) = splitList(v);
            c->portsGiven = c->portsGiven || a == "--playback";
        } else if (a == "--reference-capture") {
            if (!value("a port (JACK) or a channel (ALSA)"))
                return false;
            so.referencePort = v;
        } else if (a == "--device" || a == "--playback-device" || a == "--capture-device") {
            if (!value("an ALSA device name (sonivane-measure devices lists them)"))
                return false;
            // --device passes both tests and sets both directions; each of the other two fails one
            // of them and leaves that direction at its default or earlier value.
            if (a != "--capture-device")
                so.playbackDevice = v;
            if (a != "--playback-device")
                so.captureDevice = v;
            c->deviceGiven = true;
        } else if (a == "--period") {
            if (!number(16, 65536, true, " frames"))
                return false;
            so.period = static_cast<int>(x);
        } else if (a == "--periods") {
            if (!number(2, 64, true))
                return false;
            so.periods = static_cast<int>(x);
        } else if (a == "--tail") {
            if (!number(0, 600, false, " s"))
                return false;
            c->tail = x;
        } else if (a == "--check-levels") {
            c->checkLevelsFirst = true;
        } else if (a == "--no-check-levels") {
            c->checkLevelsFirst = false;
        } else if (a == "--plugin") {
            if (!value("a path"))
                return false;
            c->plugin = v;
        } else if (a == "--quiet") {
            c->quiet = true;
        } else if (args.isOption()) {
            *error = "unknown option " + a;
            return false;
        } else if (c->output.empty()) {
            c->output = a;
        } else {
            *error = "one RECORDING only (got " + c->output + " and " + a + ")";
            return false;
        }
    }
    if (c->stimulusPath.empty()) {
        *error = "record needs --stimulus SWEEP";
        return false;
    }
    if (c->output.empty()) {
        *error = "no RECORDING given";
        return false;
    }
    if (c->output == "-") {
        *error = "the recording must be a file: it is put in place only when it is complete";
        return false;
    }
    if (c->backendName.empty())
        c->backendName =
            c->deviceGiven ? "alsa" : (jackServerRuns(so.server) || c->portsGiven ? "jack" : "alsa");
    if (c->backendName == "jack" && c->deviceGiven) {
        *error = "--device and --playback-device/--capture-device are ALSA options";
        return false;
    }
    so.backend = c->backendName;
    return true;
}

// The recording's settings: the stimulus's, then how it was recorded.
std::string recordingComment(const RecordCommand& c, const Backend& backend, const std::string& settingsText,
                             const Levels& levels, int64_t tailFrames)
{
    const int channels = backend.captureChannels();
    std::string comment = settingsText;
    // When the stimulus carries settings, the record- lines must start on a new line:
    // recordingSettingsText looks for a newline in front of record-backend=, which JACK's describe
    // puts first.
    if (!comment.empty() && comment.back() != '\n')
        comment += '\n';
    for (const std::string& line : backend.describe())
        comment += line + "\n";
    comment += "record-period=" + std::to_string(backend.period()) + "\n";
    comment += "record-offset=" + std::to_string(backend.offset()) + "\n";
    if (backend.reportedLatency() >= 0)
        comment += "record-reported-latency=" + std::to_string(backend.reportedLatency()) + "\n";
    // Channels count from 1 here and the reference is the last, so with two capture ports and a
    // reference this is 3.
    if (!c.so.referencePort.empty())
        comment += "record-reference-channel=" + std::to_string(channels) + "\n";
    // levels is empty without the check, so it must not be indexed then. Each line holds one value
    // per channel, as in -80.00,-75.50.
    if (c.checkLevelsFirst) {
        std::string floor, peak;
        for (int ch = 0; ch < channels; ++ch) {
            floor += (ch ? "," : "") + dbText(levels.noiseRms[ch]);
            peak += (ch ? "," : "") + dbText(levels.burstPeak[ch]);
        }
        comment += "record-noise-floor-dbfs=" + floor + "\n";
        comment += "record-level-check-peak-dbfs=" + peak + "\n";
    }
    comment += "record-tail=" + std::to_string(tailFrames) + "\n";
    return comment;
}

// Plays the stimulus and records into output, put in place only when the take is clean;
// closes the backend. The exit status.
int recordTake(const RecordCommand& c, Backend* backend, Transport* transport, const std::vector<float>& stimulus,
               int32_t rate, const std::string& comment, int64_t frames)
{
    const int channels = backend->captureChannels();
    std::string error;
    render::SignalFile file;
    render::FileLayout layout;
    layout.container = render::Container::Wav;
    layout.subtype = SF_FORMAT_FLOAT;
    layout.writeKind = render::WriteKind::Float32;
    // Opened before the take, so that an unwritable target is reported before the stimulus is
    // played. The length and the comment are fixed here, ahead of the recording.
    if (!file.open(c.output, layout, rate, channels, frames, comment, &error)) {
        backend->close();
        return fail(error);
    }
    if (!c.quiet) {
        std::printf("recording %s: %d channel(s), %.2f s at %d Hz, %s, period %d", c.output.c_str(), channels,
                    static_cast<double>(frames) / rate, rate, c.backendName.c_str(), backend->period());
        if (backend->reportedLatency() >= 0)
            std::printf(", offset %lld, the ports report a round trip of %lld samples\n",
                        static_cast<long long>(backend->offset()), static_cast<long long>(backend->reportedLatency()));
        else
            std::printf(", offset %lld samples (the stimulus leaves that long after the recording starts)\n",
                        static_cast<long long>(backend->offset()));
        std::fflush(stdout);
    }
    // Filled by the sink when a write fails. It is more precise than runTake's own message, so it
    // takes its place below.
    std::string writeError;
    double peak = 0;
    int rc = runTake(
        backend, transport, stimulus, frames, rate, !c.quiet && isatty(2),
        [&](const float* data, int64_t n) {
            for (int64_t i = 0; i < n * channels; ++i)
                peak = std::max(peak, static_cast<double>(std::fabs(data[i])));
            return file.write(data, n, &writeError);
        },
        &error);
    backend->close();
    if (rc == 130) {
        file.abandon();
        std::fprintf(stderr, "sonivane-measure record: interrupted: playback stopped, no recording written\n");
        return 130;
    }
    if (rc != 0) {
        file.abandon();
        if (!writeError.empty())
            error = writeError;
        return fail(error + "; no recording written");
    }
    if (!file.finish(&error))
        return fail(error);
    if (!c.quiet) {
        std::printf("%s: clean, no dropout; %lld samples, peak %s dBFS%s\n", c.output.c_str(),
                    static_cast<long long>(frames), dbText(peak).c_str(), peak >= 0.999 ? " (clipped!)" : "");
        if (!c.so.referencePort.empty())
            std::printf("measure it with: sonivane-measure %s --reference %d\n", c.output.c_str(), channels);
    }
    return 0;
}

}  // namespace

int recordCommand(int argc, char** argv)
{
    RecordCommand c;
    std::string error;
    if (!parseRecordOptions(argc, argv, &c, &error))
        return usage(error);
    if (c.help) {
        std::fputs(kRecordUsage, stdout);
        return 0;
    }

    // From here on a first interrupt is only noted, and the rebuild does not look at it; the test
    // after wholeStimulus acts on it before a device is opened.
    installSignals();
    std::vector<float> stimulus;
    int32_t rate = 0;
    std::string settingsText;
    if (!wholeStimulus(c.stimulusPath, c.plugin, &stimulus, &rate, &settingsText, &error))
        return fail(error);
    if (gSignal.load() != 0)
        return 130;

    std::unique_ptr<Backend> backend = c.backendName == "jack" ? makeJackBackend() : makeAlsaBackend();
    // Needs the rate, so the stimulus comes first: the backend opens at exactly that rate or
    // refuses.
    if (!backend->open(c.so, rate, &error))
        return fail(error);
    Transport transport;
    // Started once for both runs. Between them the stream stays up and plays silence, so the check
    // and the recording go through the same connections.
    if (!backend->start(&transport, &error))
        return fail(error);

    Levels levels;
    if (c.checkLevelsFirst) {
        int rc = checkLevels(backend.get(), &transport, stimulus, rate, c.quiet, &levels, &error);
        if (rc != 0) {
            backend->close();
            if (rc == 130) {
                std::fprintf(stderr, "sonivane-measure record: interrupted in the level check; nothing written\n");
                return 130;
            }
            return fail(error);
        }
    }
    // A tail of 1 s at 48000 Hz adds 48000 frames; a stimulus of 480000 then gives a recording of
    // 528000.
    const int64_t tailFrames = static_cast<int64_t>(std::llround(c.tail * rate));
    const int64_t frames = static_cast<int64_t>(stimulus.size()) + tailFrames;
    return recordTake(c, backend.get(), &transport, stimulus, rate,
                      recordingComment(c, *backend, settingsText, levels, tailFrames), frames);
}

int devicesCommand(int argc, char** argv)
{
    std::string server;
    bool jackOnly = false, alsaOnly = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs("Usage: sonivane-measure devices [--server NAME] [--jack | --alsa]\n"
                       "Lists the JACK ports (when a server runs) and the ALSA PCM devices that\n"
                       "\"sonivane-measure record\" can play to and record from.\n",
                       stdout);
            return 0;
        } else if (a == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else if (a == "--jack") {
            jackOnly = true;
        } else if (a == "--alsa") {
            alsaOnly = true;
        } else {
            std::fprintf(stderr, "sonivane-measure devices: unexpected argument %s\n", a.c_str());
            return 2;
        }
    }
    listDevices(server, jackOnly, alsaOnly);
    return 0;
}

std::string recordingSettingsText(const std::string& path)
{
    SF_INFO info;
    // libsndfile wants a zeroed format when it opens a file for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return "";
    const char* c = sf_get_string(f, SF_STR_COMMENT);
    // The string belongs to the open file, so it is copied before sf_close; a file without a
    // comment gives null.
    std::string comment = c ? c : "";
    sf_close(f);
    std::string text = measure::storedSettingsText(path, comment);
    // The newline ties the key to the start of a line, so the same words inside another value do
    // not count. Settings without such a line, as a plain rendered sweep has them, give an empty
    // text.
    return text.find("\nrecord-backend=") == std::string::npos ? std::string() : text;
}

}  // namespace record
