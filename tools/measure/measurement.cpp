#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "audio_file.h"
#include "calibration.h"
#include "csv_output.h"
#include "drift.h"
#include "harmonics.h"
#include "input_checks.h"
#include "result_plots.h"
#include "response.h"
#include "room_report.h"
#include "timing.h"

namespace measure {

namespace {

std::string format(const char* fmt, double a)
{
    char b[128];
    std::snprintf(b, sizeof b, fmt, a);
    return b;
}

std::string lawText(const SweepInfo& s)
{
    if (s.law == SweepLaw::None)
        return "stimulus of unknown law (no harmonic separation)";
    std::string t = s.law == SweepLaw::Logarithmic ? "logarithmic sweep" : "linear sweep";
    t += s.domain == SweepDomain::Frequency
             ? ", frequency domain, 0.." + format("%g", 0.5 * s.sampleRate) + " Hz"
             : ", time domain, " + format("%g", s.f1) + ".." + format("%g", s.f2) + " Hz";
    return t + ", " + std::to_string(s.passLength) + " samples a pass";
}

bool loadTheStimulus(const MeasureOptions& o, Stimulus* st, std::string* error)
{
    if (!o.stimulusFile.empty()) {
        if (!loadStimulus(o.stimulusFile, o.stimulusSamples, st, error, o.plugin))
            return false;
    } else if (!o.settingsFile.empty()) {
        std::ifstream in(o.settingsFile);
        if (!in) {
            *error = "cannot read the settings file " + o.settingsFile;
            return false;
        }
        std::stringstream s;
        s << in.rdbuf();
        RenderSettings settings;
        if (!render::parseRenderSettings(s.str(), &settings, error))
            return false;
        if (!rebuildStimulus(settings, s.str(), st, error, o.plugin))
            return false;
        st->source += " in " + o.settingsFile;
    } else if (!o.settingsText.empty()) {
        RenderSettings settings;
        if (!render::parseRenderSettings(o.settingsText, &settings, error))
            return false;
        if (!rebuildStimulus(settings, o.settingsText, st, error, o.plugin))
            return false;
        st->source += " of " + o.settingsSource;
    } else {
        *error = "no stimulus: give --stimulus FILE (the rendered sweep) or --settings FILE";
        return false;
    }
    if (!o.sweepSpec.empty()) {
        SweepInfo s = st->sweep;
        if (!parseSweepSpec(o.sweepSpec, &s)) {
            *error = "--sweep needs log:F1:F2 or lin:F1:F2 with 0 < F1 < F2, got \"" + o.sweepSpec + "\"";
            return false;
        }
        st->sweep = s;
    }
    st->sweep.sampleRate = st->sampleRate;
    if (st->sweep.passLength <= 0)
        st->sweep.passLength = static_cast<int64_t>(st->pass.size());
    return true;
}

// Positions in the recording at which the stimulus clipped the recording, as the
// frequencies the sweep played there.
std::vector<double> clippedFrequencies(const std::vector<int64_t>& clipped, const SweepInfo& sweep, int64_t latency)
{
    std::vector<double> f;
    if (sweep.law == SweepLaw::None || sweep.passLength <= 0)
        return f;
    for (int64_t n : clipped) {
        int64_t t = n - latency;
        if (t < 0)
            continue;
        int64_t within = t % sweep.passLength;
        f.push_back(sweep.frequencyAtTime(static_cast<double>(within) / sweep.sampleRate));
    }
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return f;
}

int countPasses(const Stimulus& st, int64_t frames, int64_t first)
{
    int64_t L = static_cast<int64_t>(st.pass.size());
    int total = static_cast<int>(std::max<int64_t>(1, st.totalSamples / L));
    int covered = static_cast<int>((frames - first) / L);
    return std::max(1, std::min(total, covered));
}

// The median of many magnitudes without holding them: counts per exponent and the top 14
// bits of the mantissa (a bin spans 2^-14 of its value), the median read within its bin
// by its rank. Exact for zeros; elsewhere within 0.0005 dB.
class MagnitudeMedian {
public:
    void add(double v)
    {
        uint64_t bits;
        v = std::fabs(v);
        std::memcpy(&bits, &v, sizeof bits);
        uint32_t e = static_cast<uint32_t>(bits >> 52) & 0x7ff;
        if (!bins_[e])
            bins_[e].reset(new uint32_t[kBins]());
        ++bins_[e][(bits >> (52 - kBits)) & (kBins - 1)];
        ++count_;
    }
    // The value of rank count / 2 (as nth_element over all of them takes it).
    double median() const
    {
        const uint64_t rank = count_ / 2;
        uint64_t below = 0;
        for (uint32_t e = 0; e < 2048; ++e) {
            if (!bins_[e])
                continue;
            for (uint32_t m = 0; m < kBins; ++m) {
                uint32_t n = bins_[e][m];
                if (below + n <= rank) {
                    below += n;
                    continue;
                }
                auto value = [&](uint32_t mm) {
                    uint64_t bits = (static_cast<uint64_t>(e) << 52) | (static_cast<uint64_t>(mm) << (52 - kBits));
                    double v;
                    std::memcpy(&v, &bits, sizeof v);
                    return v;
                };
                double lo = value(m);
                if (lo == 0)
                    return 0;
                double hi = m + 1 < kBins ? value(m + 1) : 2 * value(0);
                return lo + (hi - lo) * (static_cast<double>(rank - below) + 0.5) / n;
            }
        }
        return 0;
    }

private:
    static const uint32_t kBits = 14, kBins = 1u << kBits;
    std::unique_ptr<uint32_t[]> bins_[2048];
    uint64_t count_ = 0;
};

// A deconvolved peak counts as the stimulus found when it stands this far above the
// median magnitude of the deconvolved signal over the lags the correlation spans:
// unrelated white or pink noise reaches 14 to 26 dB there, a sweep under noise as loud
// as itself over 50.
const double kStimulusFoundDb = 35;

// One channel deconvolved as it is read: where its first pass lies, the passes averaged
// around it, for the drift the positions of the passes' peaks, and a stretch of the first
// pass unaveraged. Only these are kept, never the whole response.
struct ChannelPass {
    int64_t frames = 0;             // of the channel as deconvolved (after resampling)
    int64_t first = 0;              // given, or the largest |h| at lags 0..L-1
    int passes = 1;                 // given, or as many as the recording covers
    std::vector<double> avg;        // lags -before..after-1 around first + p L, averaged
    double around[3] = {0, 0, 0};   // h at first - 1, first, first + 1 (the first pass)
    std::vector<double> positions;  // of the passes' peaks, when asked for and passes >= 2
    std::vector<double> kept;       // h at lags keptFrom.. (the first pass, unaveraged)
    int64_t keptFrom = 0;
    double median = NAN;  // of |h| over lags -L..frames-1, when asked for
};

// The lags of the unaveraged response to keep, from the first pass' peak and the length.
using KeepRange = std::function<void(int64_t first, int64_t frames, int64_t* from, int64_t* to)>;

// What the first read of a recording checks of all its channels on the way (as
// checkSamples checks a whole one): the first sample that is not a number or beyond all
// scale refuses it; clipping and silence are noted.
struct RecordingScan {
    std::vector<std::vector<int64_t>> clipped;  // per channel, its clipped samples
    std::vector<bool> silent;                   // per channel
};

struct ChannelRequest {
    RecordingScan* scan = nullptr;  // set: the read checks every channel into it (ppm 0)
    int channel = 0;  // from 0
    double ppm = 0;   // resampled by this first
    bool findFirst = true;
    int64_t first = 0;
    int passes = 0;  // 0: counted
    bool positions = false;
    bool median = false;
    int64_t before = 0, after = 0;  // of the averaged window
    KeepRange keep;
};

bool deconvolveChannel(const std::string& path, const ChannelRequest& q, const DeconvolutionKernel& kernel,
                       const Stimulus& st, ChannelPass* out, std::string* error)
{
    ChannelReader reader;
    if (!reader.open(path, q.channel, error))
        return false;
    int64_t frames = reader.info().frames;
    if (q.scan) {
        const int channels = reader.info().channels;
        const int32_t fs = reader.info().sampleRate;
        std::vector<bool>& silent = q.scan->silent;
        silent.assign(static_cast<size_t>(channels), true);
        reader.inspectFrames([&silent, channels, fs, &path](const double* x, int64_t count, int64_t position,
                                                             std::string* why) {
            for (int64_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c) {
                    const double v = x[i * channels + c];
                    if (v != 0)
                        silent[c] = false;
                    if (!(std::fabs(v) <= kLargestSample))  // NaN too
                        return checkSample(v, c + 1, position + i, fs, path, why);
                }
            return true;
        });
    }
    RecordingReader raw = [&reader](int64_t s, int64_t n, double* o) { return reader.read(s, n, o); };
    std::unique_ptr<PpmResampler> resampler;
    RecordingReader read = raw;
    if (q.ppm != 0) {
        resampler.reset(new PpmResampler(q.ppm, frames, raw));
        frames = resampler->frames();
        read = [&resampler](int64_t s, int64_t n, double* o) { return resampler->read(s, n, o); };
    }
    out->frames = frames;
    StreamedDeconvolution dec(kernel, frames);
    const int64_t L = static_cast<int64_t>(st.pass.size());
    const int64_t before = q.before, after = q.after;
    const int32_t rate = st.sampleRate;
    const int64_t lead = std::max<int64_t>(16, rate / 1000);
    const int64_t segment = std::max<int64_t>(4 * lead, rate / 20);
    const int64_t slack = static_cast<int64_t>(L * 500e-6) + 8;  // drift up to 500 ppm

    std::unique_ptr<MagnitudeMedian> median;
    if (q.median) {
        median.reset(new MagnitudeMedian);
        median->add(0);  // lag -L, beyond the correlation's span
    }
    bool known = !q.findFirst;
    std::vector<double> head;  // the response until the first pass' peak is known
    const double* headView = nullptr;
    int64_t headCount = 0;
    int64_t headLag = dec.firstLag();
    std::vector<int64_t> starts, segStarts;
    std::vector<std::vector<double>> segments;
    auto setUp = [&]() {
        out->first = q.findFirst ? out->first : q.first;
        out->passes = q.passes > 0 ? q.passes : countPasses(st, frames, out->first);
        out->avg.assign(static_cast<size_t>(before + after), 0.0);
        for (int p = 0; p < out->passes; ++p)
            starts.push_back(out->first + p * L);
        if (q.positions && out->passes >= 2)
            for (int p = 0; p < out->passes; ++p) {
                segStarts.push_back(starts[p] - (p > 0 ? slack : 0) - lead);
                segments.emplace_back(static_cast<size_t>(segment + (p > 0 ? 2 * slack + 1 : 0)), 0.0);
            }
        if (q.keep) {
            int64_t from = 0, to = 0;
            q.keep(out->first, frames, &from, &to);
            out->keptFrom = from;
            out->kept.assign(static_cast<size_t>(std::max<int64_t>(0, to - from)), 0.0);
        }
    };
    auto consume = [&](int64_t lag0, const double* d, int64_t n) {
        const int64_t lag1 = lag0 + n;
        for (int64_t s : starts) {
            int64_t lo = std::max(lag0, s - before), hi = std::min(lag1, s + after);
            double* a = out->avg.data();
            for (int64_t lag = lo; lag < hi; ++lag)
                a[lag - s + before] += d[lag - lag0];
        }
        for (int i = 0; i < 3; ++i) {
            int64_t lag = out->first - 1 + i;
            if (lag >= lag0 && lag < lag1)
                out->around[i] = d[lag - lag0];
        }
        for (size_t p = 0; p < segments.size(); ++p) {
            int64_t a = segStarts[p], b = a + static_cast<int64_t>(segments[p].size());
            for (int64_t lag = std::max(lag0, a); lag < std::min(lag1, b); ++lag)
                segments[p][lag - a] = d[lag - lag0];
        }
        const int64_t k0 = out->keptFrom, k1 = k0 + static_cast<int64_t>(out->kept.size());
        for (int64_t lag = std::max(lag0, k0); lag < std::min(lag1, k1); ++lag)
            out->kept[lag - k0] = d[lag - lag0];
    };
    const double* d = nullptr;
    int64_t lag = 0, n = 0;
    std::string readError;
    if (known)
        setUp();
    while (dec.next(read, &d, &lag, &n, &readError)) {
        if (median)
            for (int64_t i = 0; i < n; ++i)
                median->add(d[i]);
        if (!known) {
            const int64_t end = std::min(L, frames);
            if (lag + n < end) {
                // A single transform's blocks stay where they are until the end: only the
                // pieces of a partitioned one are copied.
                if (dec.partitioned()) {
                    head.insert(head.end(), d, d + n);
                    headView = head.data();
                } else {
                    headView = d;
                }
                headCount += n;
                continue;
            }
            double best = -1;
            for (int64_t t = 0; t < end; ++t) {
                double v = std::fabs(t < lag ? headView[t - headLag] : d[t - lag]);
                if (v > best)
                    best = v, out->first = t;
            }
            known = true;
            setUp();
            consume(headLag, headView, headCount);
            std::vector<double>().swap(head);
        }
        consume(lag, d, n);
    }
    if (!readError.empty()) {
        *error = reader.failure().empty() ? readError + " (" + path + ")" : reader.failure();
        return false;
    }
    if (q.scan) {
        if (!reader.complete()) {
            *error = "the recording could not be read through (" + path + ")";
            return false;
        }
        q.scan->clipped = reader.clippedByChannel();
    }
    if (median)
        out->median = median->median();
    const double scale = 1.0 / static_cast<double>(out->passes);
    for (double& v : out->avg)
        v *= scale;
    // Each pass' peak to a fraction of a sample against the first pass.
    for (size_t p = 0; p < segments.size(); ++p) {
        int64_t peakLocal = p == 0 ? lead : peakIndex(segments[p], lead, lead + 2 * slack + 1);
        double offset = subSampleOffset(segments[p], peakLocal, segments[0], lead, lead, segment, 0.8);
        int64_t peak = segStarts[p] + peakLocal;
        double fraction = offset - static_cast<double>(peakLocal - lead);
        out->positions.push_back(static_cast<double>(out->first) + (static_cast<double>(peak - out->first) + fraction));
    }
    return true;
}

// A day at 48 kHz: a stored length beyond it names no recording this tool is given.
const int64_t kMaxStoredSamples = int64_t(1) << 32;

// The stored settings drive a render: their sizes are checked before it runs. Of a sweep
// only one pass is built, of another signal its whole length (the rebuild refuses either
// beyond its limit); the recording may hold any number of passes.
bool checkStoredSettings(const std::string& text, const std::string& where, std::string* error)
{
    RenderSettings s;
    if (!render::parseRenderSettings(text, &s, error))
        return false;
    std::string why;
    if (s.rate < 1 || s.rate > kMaxSampleRate)
        why = "rate=" + std::to_string(s.rate) + " (1.." + std::to_string(kMaxSampleRate) + ")";
    else if (s.channels < 1 || s.channels > kMaxChannels)
        why = "channels=" + std::to_string(s.channels) + " (1.." + std::to_string(kMaxChannels) + ")";
    else if (s.samples < 1 || static_cast<double>(s.samples) * s.channels > static_cast<double>(kMaxStoredSamples))
        why = "samples=" + std::to_string(static_cast<long long>(s.samples)) + " over " + std::to_string(s.channels) +
              " channel(s) (at most " + std::to_string(kMaxStoredSamples) + " samples in all)";
    if (!why.empty()) {
        *error = "the settings stored in " + where + " are beyond the rebuild's limits: " + why;
        return false;
    }
    return true;
}

bool checkStimulusSettings(const MeasureOptions& o, std::string* error)
{
    if (!o.stimulusFile.empty() && !o.stimulusSamples) {
        ChannelReader a;
        if (!a.open(o.stimulusFile, 0, error))
            return false;
        std::string text = storedSettingsText(o.stimulusFile, a.info().comment);
        return text.empty() || checkStoredSettings(text, o.stimulusFile, error);
    }
    if (o.stimulusFile.empty() && !o.settingsFile.empty()) {
        std::ifstream in(o.settingsFile);
        std::stringstream s;
        s << in.rdbuf();
        return !in || checkStoredSettings(s.str(), o.settingsFile, error);
    }
    return true;
}

// Everything the analysis needs, checked.
struct Setup {
    AudioInfo rec;                               // the recording's layout; its samples are read as needed
    std::vector<std::vector<int64_t>> clipped;  // per channel, its clipped samples
    std::vector<bool> silent;                   // per channel
    Stimulus st;
    Calibration cal;
    DeconvolutionKernel kernel;  // without the calibration
    std::vector<double> inverse;
    Correction correction;  // the calibration, or none
    std::vector<int> measured;
    int timingChannel = 0;
    int64_t L = 0;  // samples of a pass as played: the stimulus cut to its file's length
    int maxOrder = 1;
    Window win;
    std::string base;
};

std::string channelBase(const Setup& s, int c)
{
    return s.measured.size() > 1 ? s.base + "-ch" + std::to_string(c) : s.base;
}

std::vector<std::string> outputNames(const Setup& s, const MeasureOptions& o)
{
    std::vector<std::string> out;
    for (int c : s.measured) {
        std::string b = channelBase(s, c);
        out.insert(out.end(), {b + ".ir.wav", b + ".fr.csv"});
        if (s.maxOrder >= 2)
            out.push_back(b + ".hd.csv");
        if (o.roomBands > 0)
            out.push_back(b + ".room.csv");
        if (o.roomBands > 0 && o.plots)
            out.insert(out.end(), {b + ".room-edc.png", b + ".room-edc.svg", b + ".room-t.png", b + ".room-t.svg"});
        if (o.plots) {
            out.insert(out.end(), {b + ".ir.png", b + ".ir.svg", b + ".fr.png", b + ".fr.svg"});
            if (s.maxOrder >= 2)
                out.insert(out.end(), {b + ".hd.png", b + ".hd.svg"});
        }
    }
    return out;
}

bool chooseChannels(const MeasureOptions& o, Setup* s, std::string* error)
{
    const int nch = s->rec.channels;
    if (o.referenceChannel > nch || o.channel > nch) {
        *error = "the recording has " + std::to_string(nch) + " channel(s)";
        return false;
    }
    if (o.referenceChannel > 0 && o.referenceChannel == o.channel) {
        *error = "the reference channel cannot also be the measured channel";
        return false;
    }
    for (int c = 1; c <= nch; ++c)
        if (c != o.referenceChannel && (o.channel == 0 || c == o.channel))
            s->measured.push_back(c);
    if (s->measured.empty()) {
        *error = "no channel left to measure besides the reference";
        return false;
    }
    s->timingChannel = o.referenceChannel > 0 ? o.referenceChannel : s->measured[0];
    return true;
}

// Reads and checks the inputs and the output names; nothing is analysed or written yet.
// Of the recording only its header: its samples are checked by the first read of them.
bool prepare(const MeasureOptions& o, Setup* s, std::string* error)
{
    {
        ChannelReader header;
        if (!header.open(o.recording, 0, error))
            return false;
        s->rec = header.info();
    }
    if (!checkStimulusSettings(o, error) || !loadTheStimulus(o, &s->st, error))
        return false;
    Audio pass;
    pass.sampleRate = std::max(1, s->st.sampleRate);
    pass.channels = {s->st.pass};
    if (!checkSamples(pass, "the stimulus", error))
        return false;
    if (s->st.sampleRate != s->rec.sampleRate) {
        *error = "the stimulus is at " + std::to_string(s->st.sampleRate) + " Hz and the recording at " +
                 std::to_string(s->rec.sampleRate) + " Hz: record at the stimulus' rate";
        return false;
    }
    if (std::all_of(s->st.pass.begin(), s->st.pass.end(), [](double v) { return v == 0; })) {
        *error = "the stimulus is silent";
        return false;
    }
    if (!chooseChannels(o, s, error))
        return false;
    s->L = static_cast<int64_t>(s->st.pass.size());
    if (s->L < 64) {
        *error = "the stimulus is too short to measure with (" + std::to_string(s->L) + " samples)";
        return false;
    }
    const int32_t fs = s->rec.sampleRate;
    if (s->L > StreamedDeconvolution::maxPassLength()) {
        const int64_t most = StreamedDeconvolution::maxPassLength();
        *error = "a pass of the stimulus holds " + std::to_string(s->L) + " samples (" +
                 format("%.1f", static_cast<double>(s->L) / fs) +
                 " s): this 32-bit program deconvolves passes of up to " + std::to_string(most) + " samples (" +
                 format("%.1f", static_cast<double>(most) / fs) + " s at this rate); use a shorter sweep and more passes";
        return false;
    }
    const SweepInfo& sweep = s->st.sweep;
    if (!o.calibrationFile.empty() && !s->cal.load(o.calibrationFile, error))
        return false;
    DeconvolutionKernel& dec = s->kernel;
    dec.pass = &s->st.pass;
    dec.sampleRate = fs;
    dec.band = o.bandGiven ? o.band : defaultBand(sweep, fs);
    dec.reg = o.regularisation;
    if (!o.calibrationFile.empty()) {
        const Calibration* cal = &s->cal;
        s->correction = [cal](double f) { return cal->gainDb(f); };
    }
    if (o.method == Method::InverseFilter) {
        s->inverse = inverseFilter(s->st.pass, sweep);
        if (s->inverse.empty()) {
            *error = "the time-reversed inverse filter needs a logarithmic sweep";
            return false;
        }
        dec.inverse = &s->inverse;
    }
    if (!(dec.band.hi > dec.band.lo) || dec.band.lo <= 0 || dec.band.hi > 0.5 * fs) {
        *error = "the band must lie within 0..fs/2 with its low edge below its high edge";
        return false;
    }
    const int64_t left = std::max<int64_t>(1, std::llround(o.leftMs * 1e-3 * fs));
    // The default right part fits itself into half a pass; one that was asked for is
    // refused rather than cut.
    if (o.windowGiven && std::llround(o.rightMs * 1e-3 * fs) > s->L / 2) {
        *error = "--window: the right part, " + std::to_string(std::llround(o.rightMs)) +
                 " ms, is longer than half a pass of the sweep (" + std::to_string(s->L / 2 * 1000 / fs) + " ms)";
        return false;
    }
    const int64_t right = std::max<int64_t>(2, std::min<int64_t>(std::llround(o.rightMs * 1e-3 * fs), s->L / 2));
    s->win = Window {left, right};
    s->maxOrder = sweep.law == SweepLaw::Logarithmic ? std::min(o.maxOrder, kMaxOrder) : 1;
    s->base = outputBase(o.outBase, o.recording);
    std::vector<std::string> inputs = {o.recording, o.recording + ".sonivane.txt", o.stimulusFile,
                                       o.stimulusFile + ".sonivane.txt", o.settingsFile, o.calibrationFile};
    return checkOutputs(outputNames(*s, o), inputs, error);
}

// Where the passes lie and how far the recording's clock drifts.
struct Timing {
    ChannelPass d0;      // the timing channel deconvolved (corrected for the drift)
    int64_t first = 0;   // its peak
    int64_t frames = 0;  // of the recording corrected for the drift
    int passes = 1;
    double estimated = NAN, applied = 0, residual = NAN;
    double foundDb = 0;  // the peak over the median of the deconvolved signal
};

// The fewest lags a noise stretch holds, and the lags it keeps away from a response's
// window.
int64_t shortestNoiseStretch(int32_t fs) { return std::max<int64_t>(512, fs / 50); }
int64_t noiseGuard(int32_t fs) { return std::max<int64_t>(1, fs / 50); }

// The lags after the peak of a stretch of one pass's deconvolved signal that holds noise
// alone: after the response window and a guard, before the next pass's harmonics, and
// where the correlation still spans the whole stimulus (so that every frequency's noise
// is in it). False with the reason when there is none; silenceBefore, where not 0, is
// how much silence before the sweep would serve instead, for the reason's remedy.
bool noiseRange(const Setup& s, int64_t absPeak, int64_t frames, int64_t silenceBefore, int64_t* from, int64_t* to,
                std::string* why)
{
    const int32_t fs = s.rec.sampleRate;
    const SweepInfo& sweep = s.st.sweep;
    const int64_t W = s.win.left + s.win.right;
    const int64_t lo = s.win.right + noiseGuard(fs);
    int64_t hi = frames - s.L - absPeak;
    if (s.st.totalSamples >= 2 * s.L) {
        double next = static_cast<double>(s.L) - (s.maxOrder >= 2 ? sweep.harmonicAdvance(s.maxOrder) * fs : 0);
        hi = std::min<int64_t>(hi, static_cast<int64_t>(next) - s.win.left);
    }
    const int64_t shortest = shortestNoiseStretch(fs);
    if (hi - lo < shortest) {
        *why = "no stretch free of the response: record " + format("%.2f s", static_cast<double>(lo + shortest) / fs) +
               " or more of silence after the sweep" +
               (silenceBefore > 0 ? format(" or %.2f s before it", static_cast<double>(silenceBefore) / fs) : "") +
               ", or two or more passes";
        return false;
    }
    *to = hi;
    *from = hi - std::min(W, hi - lo);
    return true;
}

// What a channel's streamed deconvolution keeps: its averaged window and, unaveraged, the
// stretch of its first pass that the noise floor reads (with a loopback, the whole first
// pass: the division by the loopback's response decides where the stretch lies).
ChannelRequest channelRequest(const MeasureOptions& o, const Setup& s, int c)
{
    ChannelRequest q;
    q.channel = c - 1;
    q.before = std::max<int64_t>(s.win.left, s.L - 1);
    q.after = std::max<int64_t>(s.L, s.win.right);
    const Setup* sp = &s;
    if (o.referenceChannel > 0 && c != o.referenceChannel) {
        // The division by the loopback's response spreads the window's cut edges: a quarter
        // pass more on either side keeps them away from the lags that are read.
        q.before += s.L / 4;
        q.after += s.L / 4;
        q.keep = [sp, q](int64_t first, int64_t frames, int64_t* from, int64_t* to) {
            *from = first - q.before;
            *to = first + q.after + sp->L / 2;
            // One pass: the stretch may lie anywhere up to a pass before the end.
            if (sp->st.totalSamples < 2 * sp->L)
                *to = std::max(*to, frames - sp->L + sp->L / 2);
        };
    } else if (o.referenceChannel == 0) {
        q.keep = [sp](int64_t first, int64_t frames, int64_t* from, int64_t* to) {
            std::string why;
            *from = *to = 0;
            if (noiseRange(*sp, first, frames, 0, from, to, &why))
                *from += first, *to += first;
        };
    }
    return q;
}

// The peak over the median magnitude of the deconvolved signal.
double peakOverMedianDb(double peak, double median)
{
    double p = std::fabs(peak);
    if (!(p > 0))
        return -INFINITY;
    return median > 0 ? 20 * std::log10(p / median) : INFINITY;
}

bool findTiming(const MeasureOptions& o, Setup& s, Timing* t, std::string* error)
{
    const int64_t L = s.L;
    // Shorter than the shortest response the measurement reads (64 samples, as for the
    // stimulus): no peak found in so few lags can be told from chance.
    if (s.rec.frames < 64) {
        *error = "the recording ends after " + std::to_string(static_cast<long long>(s.rec.frames)) +
                 " samples, too early to measure a response in it";
        return false;
    }
    ChannelRequest q = channelRequest(o, s, s.timingChannel);
    q.positions = !std::isfinite(o.driftPpm);
    q.median = true;
    RecordingScan scan;
    // The first read, of the recording as it is, checks it.
    auto checked = [&]() {
        q.scan = nullptr;
        s.clipped = std::move(scan.clipped);
        s.silent = std::move(scan.silent);
        if (s.silent[s.timingChannel - 1]) {
            *error = "channel " + std::to_string(s.timingChannel) + " of " + o.recording + " is silent";
            return false;
        }
        return true;
    };
    q.scan = &scan;
    if (std::isfinite(o.driftPpm)) {
        // The stimulus-found rule reads the recording as it is, before any resampling.
        ChannelRequest m = q;
        m.positions = false;
        m.keep = KeepRange();
        ChannelPass found;
        if (!deconvolveChannel(o.recording, m, s.kernel, s.st, &found, error) || !checked())
            return false;
        t->foundDb = peakOverMedianDb(found.around[1], found.median);
        q.median = false;
        q.ppm = o.driftPpm;
    }
    if (!deconvolveChannel(o.recording, q, s.kernel, s.st, &t->d0, error))
        return false;
    if (q.scan && !checked())
        return false;
    if (q.median)
        t->foundDb = peakOverMedianDb(t->d0.around[1], t->d0.median);
    if (!(t->foundDb >= kStimulusFoundDb)) {
        *error = "the stimulus is not found in channel " + std::to_string(s.timingChannel) + " of " + o.recording +
                 format(": the deconvolved peak stands %.1f dB above the median of the rest", t->foundDb) +
                 format(", less than the %g dB required", kStimulusFoundDb);
        // Most likely why, where the recording cannot hold a whole pass.
        if (s.rec.frames < L)
            *error += "; the recording holds " + std::to_string(static_cast<long long>(s.rec.frames)) +
                      " samples, fewer than one pass of the stimulus (" + std::to_string(static_cast<long long>(L)) +
                      ")";
        return false;
    }
    t->first = t->d0.first;
    t->passes = t->d0.passes;
    t->frames = t->d0.frames;
    if (std::isfinite(o.driftPpm)) {
        t->applied = o.driftPpm;
    } else if (t->passes >= 2) {
        t->estimated = driftPpmFromPasses(t->d0.positions, L);
        if (o.correctDrift && std::fabs(t->estimated) > 0.05)
            t->applied = t->estimated;
        if (t->applied != 0) {
            q.ppm = t->applied;
            q.median = false;
            t->d0 = ChannelPass();
            if (!deconvolveChannel(o.recording, q, s.kernel, s.st, &t->d0, error))
                return false;
            t->first = t->d0.first;
            t->passes = t->d0.passes;
            t->frames = t->d0.frames;
            if (t->passes >= 2)
                t->residual = driftPpmFromPasses(t->d0.positions, L);
        }
    }
    t->d0.positions.clear();
    return true;
}

// The transform over which a channel's window is divided by the loopback's response: the
// kept span and half a pass more, so that the division's own tails do not wrap onto it.
int64_t referenceSize(const ChannelRequest& q, const Setup& s, int64_t keptLength)
{
    return fastFftSize(std::max(q.before + q.after, keptLength) + s.L / 2);
}

// The loopback's response, averaged and windowed, with its peak at lag 0 (each channel's
// window is cut around the loopback's peak, so that dividing by it takes the latency out
// too).
std::vector<Complex> referenceSpectrum(const Setup& s, const Timing& t, int64_t size)
{
    const int64_t before = std::max<int64_t>(s.win.left, s.L - 1);
    RealFft fft(size);
    double* buf = fft.samples();
    std::fill(buf, buf + size, 0.0);
    for (int64_t lag = -s.win.left; lag < s.win.right; ++lag)
        buf[(lag + size) % size] = t.d0.avg[lag + before] * s.win.at(lag);
    fft.forwardInPlace();
    return std::vector<Complex>(fft.spectrum(), fft.spectrum() + fft.bins());
}

// A stretch of one pass's deconvolved signal that holds noise alone (see noiseRange and
// silenceBeforeRange).
struct NoiseStretch {
    bool found = false;
    bool beforePeak = false;   // from the silence before the sweep, read from the average of one pass
    int64_t from = 0, to = 0;  // lags from the peak
    double rms = NAN;          // scaled to the average of the passes
    std::string why;           // when none
};

struct ChannelAnalysis {
    ChannelResult r;
    std::vector<double> kept;  // the channel deconvolved (divided by the loopback's response) at lags keptFrom..
    int64_t keptFrom = 0;
    int64_t frames = 0;
    int64_t peak = 0;     // a lag of kept
    int64_t absPeak = 0;  // in the recording
    std::vector<double> avg;
    int64_t before = 0;  // avg[before] is lag 0
    NoiseStretch noise;
    std::vector<ResponsePoint> points;
    std::vector<HarmonicWindow> hw;
    std::vector<HarmonicPoint> hd;
    double windowHz = 0;         // below it the window does not resolve
    double playedTo = INFINITY;  // the sweep's last frequency in the recording (INFINITY: all)
    double playedFrom = 0;
    std::vector<double> clipF;  // frequencies played while the recording clipped
    std::vector<int64_t> clip;  // samples that clipped
    std::vector<std::string> notes;
    std::vector<std::string> roomSummary;

    double at(int64_t lag) const
    {
        int64_t i = lag - keptFrom;
        return i >= 0 && i < static_cast<int64_t>(kept.size()) ? kept[i] : 0.0;
    }
};

double windowEnergy(const Window& w)
{
    double e = 0;
    for (int64_t lag = -w.left; lag < w.right; ++lag)
        e += w.at(lag) * w.at(lag);
    return e;
}

// Lags before the peak that a logarithmic sweep's highest harmonic response, its window
// and the guard take.
int64_t clearOfHarmonics(const Setup& s)
{
    const int32_t fs = s.rec.sampleRate;
    return static_cast<int64_t>(std::ceil(s.st.sweep.harmonicAdvance(kMaxOrder) * fs)) + s.win.left +
           noiseGuard(fs);
}

// One pass of a logarithmic sweep with no stretch after its response: the silence
// recorded before the sweep, at lags before the peak (a linear sweep spreads its
// harmonics over them). The stretch ends clear of the harmonics and starts where the
// correlation still spans the whole stimulus, at the recording's start; it lies in the
// middle of what is left. False when there is no room for one.
bool silenceBeforeRange(const Setup& s, int64_t absPeak, int64_t before, int64_t* from, int64_t* to)
{
    const int32_t fs = s.rec.sampleRate;
    const int64_t hi = -clearOfHarmonics(s);
    const int64_t lo = std::max<int64_t>(-absPeak, -before);
    const int64_t shortest = shortestNoiseStretch(fs);
    if (hi - lo < shortest)
        return false;
    const int64_t length = std::min(s.win.left + s.win.right, hi - lo);
    *from = lo + (hi - lo - length) / 2;
    *to = *from + length;
    return true;
}

// The deconvolved signal at a lag of a noise stretch.
double stretchAt(const ChannelAnalysis& a, bool beforePeak, int64_t lag)
{
    if (!beforePeak)
        return a.at(a.peak + lag);
    const int64_t i = lag + a.before;
    return i >= 0 && i < static_cast<int64_t>(a.avg.size()) ? a.avg[i] : 0.0;
}

NoiseStretch findNoise(const Setup& s, const ChannelAnalysis& a, int64_t frames, int passes, bool reference)
{
    NoiseStretch n;
    const int32_t fs = s.rec.sampleRate;
    // Divided by a loopback's response, the lags before the response are not the
    // recording's noise alone.
    const bool silenceServes = passes == 1 && !reference && s.st.sweep.law == SweepLaw::Logarithmic;
    const int64_t silenceNeeded = silenceServes ? clearOfHarmonics(s) + shortestNoiseStretch(fs) : 0;
    if (!noiseRange(s, a.absPeak, frames, silenceNeeded, &n.from, &n.to, &n.why)) {
        if (!silenceServes || !silenceBeforeRange(s, a.absPeak, a.before, &n.from, &n.to))
            return n;
        n.beforePeak = true;
    }
    double e1 = 0, e2 = 0;
    const int64_t mid = (n.from + n.to) / 2;
    for (int64_t lag = n.from; lag < n.to; ++lag) {
        double v = stretchAt(a, n.beforePeak, lag);
        (lag < mid ? e1 : e2) += v * v;
    }
    // A stretch that still decays is the response's tail, not noise; one before the
    // response that rises or falls by as much holds something other than noise.
    if (e1 > 2 * e2 || (n.beforePeak && e2 > 2 * e1)) {
        n.why = n.beforePeak ? "the stretch before the response is not noise alone (its energy changes by " +
                                   format("%.1f dB", std::fabs(10 * std::log10(e1 / e2))) + " across it)"
                             : "the response has not decayed into noise " + format("%.1f ms", n.from * 1000.0 / fs) +
                                   " after the peak (its energy falls by " +
                                   format("%.1f dB", 10 * std::log10(e1 / e2)) + " across the stretch)";
        return n;
    }
    n.found = true;
    n.rms = std::sqrt((e1 + e2) / static_cast<double>(n.to - n.from) / passes);
    return n;
}

// The noise stretch seen through window w, its power scaled to what w and the average
// of the passes would show of it: the same noise figure for every point and plot.
Spectrum noiseSpectrum(const ChannelAnalysis& a, const Window& w, int32_t fs, int passes, int64_t fftSize)
{
    const int64_t length = a.noise.to - a.noise.from;
    Window nw = w;
    if (w.left + w.right > length) {
        nw.left = std::max<int64_t>(1, std::llround(static_cast<double>(w.left) * length / (w.left + w.right)));
        nw.right = std::max<int64_t>(2, length - nw.left);
    }
    auto read = [&](int64_t lag) { return stretchAt(a, a.noise.beforePeak, lag); };
    Spectrum sp = windowedSpectrum(cutSegment(read, static_cast<double>(a.noise.to - nw.right), nw), nw, fs, fftSize);
    const double scale = std::sqrt(windowEnergy(w) / windowEnergy(nw) / passes);
    for (Complex& b : sp.bins)
        b *= scale;
    return sp;
}

bool deconvolveChannel(const MeasureOptions& o, const Setup& s, Timing& t, int c, ChannelAnalysis* a,
                       std::string* error)
{
    const int64_t L = s.L, left = s.win.left;
    const int32_t fs = s.rec.sampleRate;
    ChannelRequest q = channelRequest(o, s, c);
    ChannelPass cp;
    if (c == s.timingChannel && !s.correction) {
        cp = std::move(t.d0);
    } else {
        q.ppm = t.applied;
        q.findFirst = c != s.timingChannel && o.referenceChannel == 0;
        q.first = t.first;
        q.passes = t.passes;
        DeconvolutionKernel k = s.kernel;
        k.correction = s.correction;
        if (!deconvolveChannel(o.recording, q, k, s.st, &cp, error))
            return false;
    }
    a->frames = cp.frames;
    a->before = q.before;
    a->avg = std::move(cp.avg);
    a->kept = std::move(cp.kept);
    a->keptFrom = cp.keptFrom;
    double near[3] = {cp.around[0], cp.around[1], cp.around[2]};
    if (o.referenceChannel > 0) {
        // The averaged window and the first pass, each divided by the loopback's response.
        const int64_t size = referenceSize(q, s, static_cast<int64_t>(a->kept.size()));
        const std::vector<Complex> ref = referenceSpectrum(s, t, size);
        double mx = 0;
        for (const Complex& z : ref)
            mx = std::max(mx, std::norm(z));
        RealFft fft(size);
        double* buf = fft.samples();
        auto divide = [&](const std::vector<double>& x, int64_t from) {
            std::fill(buf, buf + size, 0.0);
            for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i)
                buf[((from + i) % size + size) % size] = x[i];
            fft.forwardInPlace();
            Complex* D = fft.spectrum();
            for (int64_t k = 0; k < fft.bins(); ++k) {
                double f = static_cast<double>(k) * fs / size;
                double eps = mx * std::pow(10.0, regularisationDb(f, s.kernel.band, s.kernel.reg) / 10.0);
                D[k] = D[k] * std::conj(ref[k]) / (std::norm(ref[k]) + eps);
            }
            fft.inverseInPlace();
        };
        const double scale = 1.0 / static_cast<double>(size);
        auto e = [&](int64_t lag) { return buf[((lag % size) + size) % size] * scale; };
        // The first pass: lag 0 is now the loopback's peak; the device's own delay follows it.
        divide(a->kept, a->keptFrom - t.first);
        a->peak = 0;
        double best = -1;
        for (int64_t lag = -left; lag < L / 2; ++lag) {
            double m = std::fabs(e(lag));
            if (m > best)
                best = m, a->peak = lag;
        }
        for (int i = 0; i < 3; ++i)
            near[i] = e(a->peak - 1 + i);
        a->keptFrom -= t.first;
        for (int64_t i = 0; i < static_cast<int64_t>(a->kept.size()); ++i)
            a->kept[i] = e(a->keptFrom + i);
        a->absPeak = t.first + a->peak;
        // The average, moved so that the channel's own peak is at lag 0.
        divide(a->avg, -a->before);
        for (int64_t lag = -a->before; lag < q.after; ++lag)
            a->avg[lag + a->before] = e(a->peak + lag);
    } else {
        a->peak = cp.first;
        a->absPeak = a->peak;
    }
    a->r.latency = a->peak;
    // The fraction of a sample by a parabola through |h| at the peak and beside it.
    double l = std::fabs(near[0]), m = std::fabs(near[1]), n = std::fabs(near[2]);
    double den = l - 2 * m + n;
    a->r.latencyFraction = den < 0 ? std::max(-0.5, std::min(0.5, 0.5 * (l - n) / den)) : 0.0;
    a->r.peak = a->avg[a->before];
    return true;
}

// Marks points the window does not resolve, the sweep did not play into the recording,
// or the recording clipped.
template <typename Mark>
void markByFrequency(const ChannelAnalysis& a, double f, const Mark& mark)
{
    if (f < a.windowHz)
        mark(Validity::Window);
    // A third of an octave inside the last frequency played: the cut's ripple reaches that far.
    if (f > a.playedTo * std::pow(2.0, -1.0 / 3) || f < a.playedFrom * std::pow(2.0, 1.0 / 3))
        mark(Validity::Missing);
    if (!a.clip.empty()) {
        auto it = std::lower_bound(a.clipF.begin(), a.clipF.end(), f * std::pow(2.0, -1.0 / 6));
        bool near = it != a.clipF.end() && *it <= f * std::pow(2.0, 1.0 / 6);
        if (a.clipF.empty() || near)  // a stimulus of unknown law: every point
            mark(Validity::Clipped);
    }
}

// The range of frequencies the sweep played into the recording; false for a stimulus of
// unknown law that the recording does not hold whole.
bool playedRange(const Setup& s, int64_t frames, ChannelAnalysis* a, std::string* error)
{
    const SweepInfo& sweep = s.st.sweep;
    const int64_t recorded = std::min<int64_t>(s.L, frames - a->absPeak);
    if (recorded >= sweep.passLength)
        return true;
    if (recorded < std::max<int64_t>(64, s.win.right)) {
        *error = "the recording ends " + std::to_string(static_cast<long long>(std::max<int64_t>(0, recorded))) +
                 " samples after the response arrives (sample " + std::to_string(static_cast<long long>(a->absPeak)) +
                 "), too early to measure it";
        return false;
    }
    if (sweep.law == SweepLaw::None) {
        *error = "the recording ends " + std::to_string(static_cast<long long>(sweep.passLength - recorded)) +
                 " samples before the whole stimulus was recorded, and a stimulus of unknown law cannot tell which "
                 "frequencies are missing";
        return false;
    }
    double f0 = sweep.frequencyAtTime(0), f1 = sweep.frequencyAtTime(static_cast<double>(recorded) / sweep.sampleRate);
    if (sweep.frequencyAtTime(sweep.seconds()) >= f0)
        a->playedTo = f1;  // a rising sweep misses the top
    else
        a->playedFrom = f1;
    return true;
}

bool analyseChannel(const MeasureOptions& o, const Setup& s, Timing& t, int c, ChannelAnalysis* a,
                    std::string* error)
{
    const int32_t fs = s.rec.sampleRate;
    const SweepInfo& sweep = s.st.sweep;
    const Band band = s.kernel.band;
    a->r.channel = c;
    a->r.passes = t.passes;
    a->r.driftPpm = t.estimated;
    a->r.residualPpm = t.residual;
    if (!deconvolveChannel(o, s, t, c, a, error))
        return false;
    const int64_t frames = a->frames;
    if (!playedRange(s, frames, a, error))
        return false;
    a->windowHz = 2.0 * fs / static_cast<double>(s.win.left + s.win.right);
    a->clip = s.clipped[c - 1];
    if (o.referenceChannel > 0)
        a->clip.insert(a->clip.end(), s.clipped[o.referenceChannel - 1].begin(),
                       s.clipped[o.referenceChannel - 1].end());
    std::sort(a->clip.begin(), a->clip.end());
    a->clipF = clippedFrequencies(a->clip, sweep, a->absPeak);

    const int64_t fftSize = nextPowerOfTwo(std::max<int64_t>(2 * (s.win.left + s.win.right), 65536));
    auto segment = [&](double origin, const Window& w) {
        auto read = [&](int64_t lag) {
            int64_t i = lag + a->before;
            return i >= 0 && i < static_cast<int64_t>(a->avg.size()) ? a->avg[i] : 0.0;
        };
        return cutSegment(read, origin, w);
    };
    Spectrum linear = windowedSpectrum(segment(0, s.win), s.win, fs, fftSize);
    a->noise = findNoise(s, *a, frames, t.passes, o.referenceChannel > 0);
    Spectrum noise;
    if (a->noise.found) {
        noise = noiseSpectrum(*a, s.win, fs, t.passes, fftSize);
        a->r.dynamicRangeDb = 20 * std::log10(std::fabs(a->r.peak) / a->noise.rms);
    }
    a->points = responsePoints(linear, a->noise.found ? &noise : nullptr, band.lo, band.hi, o.pointsPerOctave,
                               o.smoothing, o.minimumSnrDb);
    for (ResponsePoint& p : a->points)
        markByFrequency(*a, p.frequency, [&](Validity v) { markWorse(&p.validity, v); });
    if (s.maxOrder < 2)
        return true;
    a->hw = harmonicWindows(sweep, s.maxOrder, s.win);
    std::vector<Spectrum> hs, hn;
    for (const HarmonicWindow& h : a->hw) {
        hs.push_back(windowedSpectrum(segment(h.arrival, h.window), h.window, fs, fftSize));
        if (a->noise.found)
            hn.push_back(noiseSpectrum(*a, h.window, fs, t.passes, fftSize));
    }
    std::vector<double> grid = logGrid(band.lo, std::min(band.hi / 2, 0.25 * fs), o.pointsPerOctave);
    a->hd = harmonicDistortion(grid, linear, a->hw, hs, hn, fs, band.hi, o.smoothing, o.harmonicMarginDb);
    for (HarmonicPoint& p : a->hd)
        markByFrequency(*a, p.frequency, [&](Validity v) {
            for (int k = 2; k <= s.maxOrder; ++k)
                markWorse(&p.validity[k], v);
            markWorse(&p.thdValidity, v);
        });
    return true;
}

std::vector<std::string> commonNotes(const MeasureOptions& o, const Setup& s, const Timing& t)
{
    const int32_t fs = s.rec.sampleRate;
    const SweepInfo& sweep = s.st.sweep;
    std::vector<std::string> n;
    n.push_back("sonivane-measure");
    n.push_back("recording: " + o.recording + " (" + s.rec.layout + ", " + std::to_string(fs) + " Hz, " +
                std::to_string(s.rec.channels) + " channel(s))");
    n.push_back("stimulus: " + s.st.source);
    n.push_back("sweep: " + lawText(sweep));
    if (!s.st.settingsText.empty()) {
        std::istringstream in(s.st.settingsText);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                n.push_back("stimulus settings: " + line);
    }
    if (s.L < sweep.passLength)
        n.push_back("stimulus played: " + std::to_string(s.L) + " of the pass's " + std::to_string(sweep.passLength) +
                    " samples (the file's length): deconvolved by what was played");
    n.push_back(std::string("deconvolution: ") +
                (o.method == Method::Division
                     ? "regularised spectral division, band " + format("%.2f", s.kernel.band.lo) + ".." +
                           format("%.2f", s.kernel.band.hi) + " Hz, regularisation " + format("%g", s.kernel.reg.inDb) +
                           " dB inside and " + format("%g", s.kernel.reg.outDb) +
                           " dB outside (re the stimulus' largest power), third-octave raised-cosine edges"
                     : "time-reversed inverse filter with a +6 dB/octave envelope"));
    n.push_back("stimulus found: deconvolved peak " + format("%.1f dB", t.foundDb) +
                " above the median of the deconvolved signal (at least " + format("%g dB", kStimulusFoundDb) +
                " required)");
    n.push_back(o.referenceChannel > 0
                    ? "timing: loopback reference channel " + std::to_string(o.referenceChannel) +
                          " (its latency and response divided out), loopback latency " + std::to_string(t.first) +
                          " samples"
                    : "timing: latency by cross-correlation with the stimulus");
    std::string drift =
        std::isfinite(o.driftPpm) ? format("%+.3f ppm given, corrected by resampling", o.driftPpm)
        : std::isfinite(t.estimated)
            ? format("%+.3f ppm estimated from the passes", t.estimated) +
                  (t.applied != 0 ? ", corrected by resampling" + (std::isfinite(t.residual)
                                                                       ? format(" (residual %+.3f ppm)", t.residual)
                                                                       : std::string())
                                  : std::string(", not corrected"))
            : std::string("not estimated (needs two or more passes)");
    n.push_back("drift: " + drift);
    n.push_back("passes averaged: " + std::to_string(t.passes) + " (complex average of the aligned responses)");
    if (!o.calibrationFile.empty())
        n.push_back("microphone calibration: " + o.calibrationFile + " (" + std::to_string(s.cal.points()) +
                    " points, subtracted from the response)");
    n.push_back("window: " + format("%.3f", s.win.left * 1000.0 / fs) + " ms before the peak (pre-delay), " +
                format("%.3f", s.win.right * 1000.0 / fs) +
                " ms after it, raised-cosine tapers over the outer quarters");
    n.push_back(o.smoothing > 0 ? "smoothing: 1/" + format("%g", o.smoothing) +
                                      " octave, the mean power over the bins in [f 2^(-1/(2N)), f 2^(1/(2N))]"
                                : std::string("smoothing: none"));
    return n;
}

// What of the sweep reached the recording, where not all of it did; empty otherwise.
std::string playedText(const ChannelAnalysis& a)
{
    if (!std::isfinite(a.playedTo) && !(a.playedFrom > 0))
        return std::string();
    return "the sweep reached the recording only " +
           (std::isfinite(a.playedTo) ? format("up to %.1f Hz", a.playedTo) : format("down to %.1f Hz", a.playedFrom));
}

std::vector<std::string> channelNotes(const MeasureOptions& o, const Setup& s, const ChannelAnalysis& a,
                                      std::vector<std::string> n)
{
    const int32_t fs = s.rec.sampleRate;
    const ChannelResult& r = a.r;
    n.push_back("channel: " + std::to_string(r.channel));
    n.push_back("latency: " + std::to_string(r.latency) + format(" samples (%+.3f)", r.latencyFraction) +
                format(", %.4f ms", (r.latency + r.latencyFraction) * 1000.0 / fs) +
                (o.referenceChannel > 0 ? " after the loopback" : " after the stimulus"));
    n.push_back("impulse response: peak " + format("%.6g", r.peak) + " at the time origin; dynamic range " +
                (a.noise.found ? format("%.1f dB", r.dynamicRangeDb) + " (peak over the RMS of the noise)"
                               : std::string("unknown")));
    const std::string stretch =
        a.noise.beforePeak
            ? format("%.1f", -a.noise.to * 1000.0 / fs) + ".." + format("%.1f", -a.noise.from * 1000.0 / fs) +
                  " ms before the peak (the silence recorded before the sweep), clear of the harmonics"
            : format("%.1f", a.noise.from * 1000.0 / fs) + ".." + format("%.1f", a.noise.to * 1000.0 / fs) +
                  " ms after the peak, clear of the response and the harmonics";
    n.push_back("noise floor: " +
                (a.noise.found ? "from the deconvolved signal " + stretch : "unknown: " + a.noise.why));
    if (!playedText(a).empty())
        n.push_back("played: " + playedText(a));
    n.push_back("validity: noise where the SNR is below " + format("%g", o.minimumSnrDb) + " dB; window below " +
                format("%.2f Hz", a.windowHz) +
                " (two periods in the window); missing within 1/3 octave of a frequency the sweep did not play into "
                "the recording; clipped within 1/6 octave of a frequency the sweep played while the recording "
                "clipped");
    return n;
}

std::vector<double> windowedIr(const Setup& s, const ChannelAnalysis& a)
{
    std::vector<double> ir(static_cast<size_t>(s.win.left + s.win.right));
    for (int64_t lag = -s.win.left; lag < s.win.right; ++lag)
        ir[lag + s.win.left] = a.avg[lag + a.before] * s.win.at(lag);
    return ir;
}

bool writeChannelFiles(const MeasureOptions& o, const Setup& s, ChannelAnalysis* a, std::string* error)
{
    const int32_t fs = s.rec.sampleRate;
    const std::string b = channelBase(s, a->r.channel);
    std::string irComment = "sonivane-measure impulse response: peak at sample " + std::to_string(s.win.left) +
                            " (pre-delay " + format("%.3f", s.win.left * 1000.0 / fs) + " ms); latency " +
                            std::to_string(a->r.latency) + " samples";
    std::vector<double> ir = windowedIr(s, *a);
    const double gain = irGain(ir, o.irFormat);
    if (o.irFormat != IrFormat::Float) {
        std::string scaled = std::string(irFormatName(o.irFormat)) + ", the response scaled by " +
                             format("%.9g", gain) + format(" (%+.3f dB)", 20 * std::log10(gain)) +
                             format(" so that its peak is at %g dBFS", kIrPcmPeakDbfs);
        irComment += "; " + scaled;
        a->notes.push_back("impulse response file: " + scaled);
        for (double& v : ir)
            v *= gain;
    }
    if (!writeAudio(b + ".ir.wav", {ir}, fs, irSampleWidth(o.irFormat), irComment, error))
        return false;
    a->r.files.push_back(b + ".ir.wav");
    if (!writeResponseCsv(b + ".fr.csv", a->notes, a->points, error))
        return false;
    a->r.files.push_back(b + ".fr.csv");
    if (o.textExport != TextExport::None) {
        std::string path = b + textExportExtension(o.textExport);
        if (!writeResponseFrd(path, a->notes, a->points, error))
            return false;
        a->r.files.push_back(path);
    }
    if (s.maxOrder < 2)
        return true;
    std::vector<std::string> hnotes = a->notes;
    std::string arr = "harmonic arrivals (ms before the linear response):";
    for (const HarmonicWindow& h : a->hw)
        arr += " " + std::to_string(h.order) + ":" + format("%.3f", -h.arrival * 1000.0 / fs);
    hnotes.push_back(arr);
    hnotes.push_back("harmonic k at fundamental f: the response of order k at k f over the linear response at "
                     "f; measured up to fs/(2k); noise where less than " +
                     format("%g", o.harmonicMarginDb) +
                     " dB above the noise floor, overlap where k f is below two periods of a window shortened by "
                     "the next order; the THD sums the orders above the noise floor");
    if (!writeHarmonicCsv(b + ".hd.csv", hnotes, a->hd, s.maxOrder, error))
        return false;
    a->r.files.push_back(b + ".hd.csv");
    return true;
}

// The impulse response as the plots and an average over recordings take it: windowed and
// unwindowed over the window's span, the peak at index left.
void keepResponse(const Setup& s, ChannelAnalysis* a)
{
    ChannelResult& r = a->r;
    r.sampleRate = s.rec.sampleRate;
    r.ir = windowedIr(s, *a);
    r.rawIr.clear();
    for (int64_t lag = -s.win.left; lag < s.win.right; ++lag)
        r.rawIr.push_back(a->avg[lag + a->before]);
    r.peakIndex = s.win.left;
    r.points = a->points;
    r.notes = a->notes;
    r.bandLo = s.kernel.band.lo, r.bandHi = s.kernel.band.hi;
}

}  // namespace

std::string magnitudeLabel(const MeasureOptions& o)
{
    std::string l = o.referenceChannel > 0 ? "dB re loopback channel " + std::to_string(o.referenceChannel)
                                           : std::string("dB re stimulus");
    return o.calibrationFile.empty() ? l : l + ", calibrated";
}

namespace {

bool drawPlotsOf(const MeasureOptions& o, const Setup& s, ChannelAnalysis* a, std::string* error)
{
    ChannelPlotInput pin;
    pin.channel = a->r.channel;
    pin.sampleRate = s.rec.sampleRate;
    pin.ir = a->r.ir;
    pin.rawIr = a->r.rawIr;
    pin.peakIndex = a->r.peakIndex;
    if (a->noise.found)
        pin.noiseDbRePeak = -a->r.dynamicRangeDb;
    pin.points = &a->points;
    pin.harmonics = &a->hd;
    pin.maxOrder = s.maxOrder;
    pin.magnitudeLabel = magnitudeLabel(o);
    pin.smoothing = o.smoothing;
    pin.rangeLo = o.rangeLo, pin.rangeHi = o.rangeHi;
    pin.bandLo = s.kernel.band.lo, pin.bandHi = s.kernel.band.hi;
    pin.waterfall = o.waterfall, pin.spectrogram = o.spectrogram;
    pin.waterfallSettings = o.waterfallSettings;
    return drawChannelPlots(channelBase(s, a->r.channel), pin, &a->r.files, error);
}

// The clipped samples as a warning: how many, when, and what the sweep played then.
std::string clipWarning(const Setup& s, const ChannelAnalysis& a)
{
    const double fs = s.rec.sampleRate;
    std::string w = "warning: channel " + std::to_string(a.r.channel) + ": the recording clipped (" +
                    std::to_string(a.clip.size()) + " samples, " + format("%.3f", a.clip.front() / fs) + ".." +
                    format("%.3f s", a.clip.back() / fs);
    if (!a.clipF.empty())
        w += format(", while the sweep played %.1f", a.clipF.front()) + format("..%.1f Hz", a.clipF.back());
    return w + "): those points are marked clipped";
}

// Room acoustics read the whole response, not the window: from the pre-delay to where the
// next pass's harmonics arrive, or, of one pass, as far as the recording runs on after the
// sweep (the last frequencies' tails end there).
bool writeRoomFiles(const MeasureOptions& o, const Setup& s, const Timing& t, ChannelAnalysis* a, std::string* error)
{
    const int32_t fs = s.rec.sampleRate;
    const int64_t next = s.L - (s.maxOrder >= 2 ? std::llround(s.st.sweep.harmonicAdvance(s.maxOrder) * fs) : 0);
    int64_t end = t.passes >= 2 ? next - fs / 100 : s.rec.frames - s.L - a->absPeak;
    end = std::min<int64_t>(end, static_cast<int64_t>(a->avg.size()) - a->before);
    if (end < fs / 20) {
        *error = t.passes >= 2 ? "--room: the next pass's harmonics arrive " + format("%.0f ms", end * 1000.0 / fs) +
                                     " after the response; use longer passes"
                               : "--room: the recording runs on only " + format("%.0f ms", end * 1000.0 / fs) +
                                     " after the sweep; record silence after it for longer than the reverberation time";
        return false;
    }
    RoomRequest q;
    q.fraction = o.roomBands;
    q.measuredLo = s.kernel.band.lo, q.measuredHi = s.kernel.band.hi;
    q.plots = o.plots;
    q.extent = t.passes >= 2 ? "where the next pass's harmonics arrive" : "the end of the recording after the sweep";
    // A band where the recording clipped, or which it misses, is marked as its points are.
    q.bandMark = [a](const BandSpec& b) {
        DecayValidity v = DecayValidity::Ok;
        for (int k = 0; k <= 8; ++k)
            markByFrequency(*a, b.lower * std::pow(b.upper / b.lower, k / 8.0), [&v](Validity m) {
                if (m == Validity::Clipped)
                    v = std::max(v, DecayValidity::Clipped);
                if (m == Validity::Missing)
                    v = std::max(v, DecayValidity::Missing);
            });
        return v;
    };
    const int64_t start = std::max<int64_t>(0, a->before - s.win.left);
    q.peak = a->before - start;
    std::vector<double> whole(a->avg.begin() + start, a->avg.begin() + (a->before + end));
    RoomReport report;
    if (!writeRoomReport(channelBase(s, a->r.channel), a->notes, whole, fs, q, &report, &a->r.files, error))
        return false;
    a->roomSummary = report.summary;
    a->r.room = std::move(report.table);
    a->r.roomOctaves = std::move(report.octaves);
    return true;
}

// The summary of a channel; the number of valid response points.
int printChannel(const Setup& s, const ChannelAnalysis& a, int passes)
{
    const int32_t fs = s.rec.sampleRate;
    const ChannelResult& r = a.r;
    std::printf("channel %d:\n", r.channel);
    std::printf("  latency %lld samples%s (%.4f ms), %d pass(es) averaged\n", static_cast<long long>(r.latency),
                format(" %+.3f", r.latencyFraction).c_str(), (r.latency + r.latencyFraction) * 1000.0 / fs, passes);
    std::printf("  impulse response: peak %.6g, pre-delay %.3f ms, window %.3f ms, dynamic range %s\n", r.peak,
                s.win.left * 1000.0 / fs, (s.win.left + s.win.right) * 1000.0 / fs,
                a.noise.found ? format("%.1f dB", r.dynamicRangeDb).c_str() : "unknown");
    if (!a.noise.found)
        std::printf("  noise floor unknown: %s\n", a.noise.why.c_str());
    // The peak, and so the latency and the phase's time origin, are those of the band played.
    const std::string played = playedText(a);
    if (!played.empty())
        std::printf("  partial: %s; the impulse response, its peak and the latency are of that band alone\n",
                    played.c_str());
    int valid = 0;
    std::map<std::string, int> marks;
    for (const ResponsePoint& p : a.points)
        p.validity == Validity::Ok ? ++valid : ++marks[validityText(p.validity)];
    std::string why;
    for (const auto& m : marks)
        why += (why.empty() ? " (" : ", ") + std::to_string(m.second) + " " + m.first;
    std::printf("  frequency response: %zu points, %zu masked%s\n", a.points.size(), a.points.size() - valid,
                why.empty() ? "" : (why + ")").c_str());
    if (!a.hd.empty()) {
        // The median over valid points of H2, H3 and the THD, as a one-line summary.
        auto median = [&](int k) {
            std::vector<double> v;
            for (const HarmonicPoint& p : a.hd)
                if ((k > 0 ? p.validity[k] : p.thdValidity) == Validity::Ok)
                    v.push_back(k > 0 ? p.hdDb[k] : p.thdDb);
            if (v.empty())
                return std::string("no valid points");
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            double m = v[v.size() / 2];
            return format("%.2f dB", m) + (k == 0 ? format(" (%.4g %%)", std::pow(10.0, m / 20) * 100) : "");
        };
        std::printf("  distortion (median over valid points): H2 %s, H3 %s, THD %s\n", median(2).c_str(),
                    median(3).c_str(), median(0).c_str());
    }
    for (const std::string& line : a.roomSummary)
        std::printf("  %s\n", line.c_str());
    std::printf("  written:");
    for (const std::string& f : r.files)
        std::printf(" %s", f.c_str());
    std::printf("\n");
    return valid;
}

}  // namespace

bool runMeasurement(const MeasureOptions& o, std::vector<ChannelResult>* results, std::string* error)
{
    Setup s;
    if (!prepare(o, &s, error))
        return false;
    Timing t;
    if (!findTiming(o, s, &t, error))
        return false;
    const std::vector<std::string> notes = commonNotes(o, s, t);
    if (!o.quiet) {
        std::printf("sonivane-measure: %s (%s, %d Hz, %d channel(s))\n", o.recording.c_str(), s.rec.layout.c_str(),
                    s.rec.sampleRate, s.rec.channels);
        // The notes after the recording, less the settings lines.
        for (size_t i = 2; i < notes.size(); ++i)
            if (notes[i].compare(0, 18, "stimulus settings:") != 0)
                std::printf("  %s\n", notes[i].c_str());
    }
    std::string invalid;
    for (int c : s.measured) {
        ChannelAnalysis a;
        if (!analyseChannel(o, s, t, c, &a, error))
            return false;
        a.notes = channelNotes(o, s, a, notes);
        if (!a.clip.empty())
            std::fprintf(stderr, "sonivane-measure: %s\n", clipWarning(s, a).c_str());
        if (!writeChannelFiles(o, s, &a, error))
            return false;
        keepResponse(s, &a);
        if (o.plots && !drawPlotsOf(o, s, &a, error))
            return false;
        if (o.roomBands > 0 && !writeRoomFiles(o, s, t, &a, error))
            return false;
        int valid = 0;
        for (const ResponsePoint& p : a.points)
            valid += p.validity == Validity::Ok;
        if (!o.quiet)
            printChannel(s, a, t.passes);
        if (valid == 0 && invalid.empty())
            invalid = "no valid points in channel " + std::to_string(c) + " (see the valid column of " +
                      channelBase(s, c) + ".fr.csv)";
        results->push_back(a.r);
    }
    if (!invalid.empty()) {
        *error = invalid;
        return false;
    }
    return true;
}

}  // namespace measure
