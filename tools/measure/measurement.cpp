#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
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

struct Deconvolver {
    const Stimulus* stimulus;
    Method method;
    Band band;
    Regularisation reg;
    Correction correction;
    std::vector<double> inverse;
    mutable int64_t fftSize = 0;

    std::vector<double> run(const std::vector<double>& y, bool withCorrection) const
    {
        int64_t L = static_cast<int64_t>(stimulus->pass.size());
        fftSize = nextPowerOfTwo(static_cast<int64_t>(y.size()) + L);
        Correction c = withCorrection ? correction : Correction();
        if (method == Method::InverseFilter)
            return deconvolveInverse(y, inverse, fftSize, stimulus->sampleRate, c);
        return deconvolveSpectral(y, stimulus->pass, fftSize, stimulus->sampleRate, band, reg, c);
    }
};

// The peak of the first pass and the peaks of the following ones, to a fraction of a
// sample. positions[p] in samples of the deconvolved buffer.
std::vector<double> passPositions(const std::vector<double>& d, int64_t first, int64_t L, int passes, int32_t rate)
{
    std::vector<double> pos;
    const int64_t lead = std::max<int64_t>(16, rate / 1000);
    const int64_t segment = std::max<int64_t>(4 * lead, rate / 20);
    for (int p = 0; p < passes; ++p) {
        int64_t expect = first + p * L;
        int64_t slack = static_cast<int64_t>(L * 500e-6) + 8;  // drift up to 500 ppm
        int64_t peak = peakIndex(d, expect - slack, expect + slack + 1);
        pos.push_back(static_cast<double>(first) + subSampleOffset(d, peak, d, first, lead, segment, 0.8));
    }
    return pos;
}

int countPasses(const Stimulus& st, int64_t frames, int64_t first)
{
    int64_t L = static_cast<int64_t>(st.pass.size());
    int total = static_cast<int>(std::max<int64_t>(1, st.totalSamples / L));
    int covered = static_cast<int>((frames - first) / L);
    return std::max(1, std::min(total, covered));
}

// A deconvolved peak counts as the stimulus found when it stands this far above the
// median magnitude of the deconvolved signal over the lags the correlation spans:
// unrelated white or pink noise reaches 14 to 26 dB there, a sweep under noise as loud
// as itself over 50.
const double kStimulusFoundDb = 35;

// The stored settings drive a render: their sizes are checked before it runs.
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
    else if (s.samples < 1 || static_cast<double>(s.samples) * s.channels > static_cast<double>(kMaxSamples))
        why = "samples=" + std::to_string(static_cast<long long>(s.samples)) + " over " + std::to_string(s.channels) +
              " channel(s) (at most " + std::to_string(kMaxSamples) + " samples in all)";
    if (!why.empty()) {
        *error = "the settings stored in " + where + " are beyond the rebuild's limits: " + why;
        return false;
    }
    return true;
}

bool checkStimulusSettings(const MeasureOptions& o, std::string* error)
{
    if (!o.stimulusFile.empty() && !o.stimulusSamples) {
        Audio a;
        if (!readAudio(o.stimulusFile, &a, error))
            return false;
        std::string text = storedSettingsText(o.stimulusFile, a.comment);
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
    Audio rec;
    Stimulus st;
    Calibration cal;
    Deconvolver dec;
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
    const int nch = static_cast<int>(s->rec.channels.size());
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
bool prepare(const MeasureOptions& o, Setup* s, std::string* error)
{
    if (!readAudio(o.recording, &s->rec, error) || !checkSamples(s->rec, o.recording, error))
        return false;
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
    const SweepInfo& sweep = s->st.sweep;
    if (!o.calibrationFile.empty() && !s->cal.load(o.calibrationFile, error))
        return false;
    Deconvolver& dec = s->dec;
    dec.stimulus = &s->st;
    dec.method = o.method;
    dec.band = o.bandGiven ? o.band : defaultBand(sweep, fs);
    dec.reg = o.regularisation;
    if (!o.calibrationFile.empty()) {
        const Calibration* cal = &s->cal;
        dec.correction = [cal](double f) { return cal->gainDb(f); };
    }
    if (o.method == Method::InverseFilter) {
        dec.inverse = inverseFilter(s->st.pass, sweep);
        if (dec.inverse.empty()) {
            *error = "the time-reversed inverse filter needs a logarithmic sweep";
            return false;
        }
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
    std::vector<std::vector<double>> channels;  // corrected for the drift
    std::vector<double> d0;                     // the timing channel deconvolved
    int64_t first = 0;                          // its peak
    int passes = 1;
    double estimated = NAN, applied = 0, residual = NAN;
    double foundDb = 0;  // the peak over the median of the deconvolved signal
};

// The peak over the median magnitude of d over lags -L..frames-1 (what the correlation spans).
double peakOverMedianDb(const std::vector<double>& d, int64_t peak, int64_t L, int64_t frames)
{
    std::vector<double> m;
    for (int64_t lag = -L; lag < frames; ++lag)
        m.push_back(std::fabs(atLag(d, lag)));
    std::nth_element(m.begin(), m.begin() + m.size() / 2, m.end());
    double median = m[m.size() / 2], p = std::fabs(atLag(d, peak));
    if (!(p > 0))
        return -INFINITY;
    return median > 0 ? 20 * std::log10(p / median) : INFINITY;
}

bool findTiming(const MeasureOptions& o, Setup& s, Timing* t, std::string* error)
{
    const int64_t L = s.L;
    const int32_t fs = s.rec.sampleRate;
    t->channels = s.rec.channels;
    auto firstPeak = [&](const std::vector<double>& d) {
        return peakIndex(d, 0, std::min<int64_t>(L, static_cast<int64_t>(d.size()) / 2));
    };
    const std::vector<double>& timing = t->channels[s.timingChannel - 1];
    if (std::all_of(timing.begin(), timing.end(), [](double v) { return v == 0; })) {
        *error = "channel " + std::to_string(s.timingChannel) + " of " + o.recording + " is silent";
        return false;
    }
    t->d0 = s.dec.run(timing, false);
    t->first = firstPeak(t->d0);
    t->foundDb = peakOverMedianDb(t->d0, t->first, L, s.rec.frames());
    if (!(t->foundDb >= kStimulusFoundDb)) {
        *error = "the stimulus is not found in channel " + std::to_string(s.timingChannel) + " of " + o.recording +
                 format(": the deconvolved peak stands %.1f dB above the median of the rest", t->foundDb) +
                 format(", less than the %g dB required", kStimulusFoundDb);
        return false;
    }
    t->passes = countPasses(s.st, s.rec.frames(), t->first);
    if (std::isfinite(o.driftPpm)) {
        t->applied = o.driftPpm;
    } else if (t->passes >= 2) {
        t->estimated = driftPpmFromPasses(passPositions(t->d0, t->first, L, t->passes, fs), L);
        if (o.correctDrift && std::fabs(t->estimated) > 0.05)
            t->applied = t->estimated;
    }
    if (t->applied != 0) {
        for (auto& ch : t->channels)
            ch = resampleByPpm(ch, t->applied);
        t->d0 = s.dec.run(t->channels[s.timingChannel - 1], false);
        t->first = firstPeak(t->d0);
        t->passes = countPasses(s.st, static_cast<int64_t>(t->channels[0].size()), t->first);
        if (t->passes >= 2)
            t->residual = driftPpmFromPasses(passPositions(t->d0, t->first, L, t->passes, fs), L);
    }
    return true;
}

// The loopback's response, averaged and windowed, at its own latency (so that dividing
// by it takes the latency out too).
std::vector<Complex> referenceSpectrum(const Setup& s, const Timing& t)
{
    const int64_t L = s.L, fftSize = s.dec.fftSize;
    std::vector<int64_t> starts;
    for (int p = 0; p < t.passes; ++p)
        starts.push_back(t.first + p * L);
    std::vector<double> ravg = averagePasses(t.d0, starts, s.win.left, L);
    std::vector<double> buf(fftSize, 0.0);
    for (int64_t lag = -s.win.left; lag < s.win.right; ++lag) {
        int64_t at = (t.first + lag) % fftSize;
        double v = lag < L ? ravg[lag + s.win.left] : 0.0;
        buf[at < 0 ? at + fftSize : at] = v * s.win.at(lag);
    }
    std::vector<Complex> spectrum;
    RealFft fft(fftSize);
    fft.forward(buf.data(), fftSize, &spectrum);
    return spectrum;
}

// A stretch of one pass's deconvolved signal that holds noise alone: after the response
// window and a guard, before the next pass's harmonics, and where the correlation still
// spans the whole stimulus (so that every frequency's noise is in it).
struct NoiseStretch {
    bool found = false;
    int64_t from = 0, to = 0;  // lags from the peak
    double rms = NAN;          // scaled to the average of the passes
    std::string why;           // when none
};

struct ChannelAnalysis {
    ChannelResult r;
    std::vector<double> d;  // the channel deconvolved (divided by the loopback's response)
    int64_t peak = 0;       // in d
    int64_t absPeak = 0;    // in the recording
    std::vector<double> avg;
    int64_t before = 0;  // avg[before] is lag 0
    NoiseStretch noise;
    std::vector<ResponsePoint> points;
    std::vector<HarmonicWindow> hw;
    std::vector<HarmonicPoint> hd;
    double windowHz = 0;           // below it the window does not resolve
    double playedTo = INFINITY;    // the sweep's last frequency in the recording (INFINITY: all)
    double playedFrom = 0;
    std::vector<double> clipF;     // frequencies played while the recording clipped
    std::vector<int64_t> clip;     // samples that clipped
    std::vector<std::string> notes;
    std::vector<std::string> roomSummary;
};

double windowEnergy(const Window& w)
{
    double e = 0;
    for (int64_t lag = -w.left; lag < w.right; ++lag)
        e += w.at(lag) * w.at(lag);
    return e;
}

NoiseStretch findNoise(const Setup& s, const ChannelAnalysis& a, int64_t frames, int passes)
{
    NoiseStretch n;
    const int32_t fs = s.rec.sampleRate;
    const SweepInfo& sweep = s.st.sweep;
    const int64_t W = s.win.left + s.win.right;
    const int64_t from = s.win.right + std::max<int64_t>(1, fs / 50);
    int64_t to = frames - s.L - a.absPeak;
    if (s.st.totalSamples >= 2 * s.L) {
        double next = static_cast<double>(s.L) - (s.maxOrder >= 2 ? sweep.harmonicAdvance(s.maxOrder) * fs : 0);
        to = std::min<int64_t>(to, static_cast<int64_t>(next) - s.win.left);
    }
    const int64_t shortest = std::max<int64_t>(512, fs / 50);
    if (to - from < shortest) {
        n.why = "no stretch free of the response: record " +
                format("%.2f s", static_cast<double>(from + shortest) / fs) +
                " or more of silence after the sweep, or two or more passes";
        return n;
    }
    n.to = to;
    n.from = to - std::min(W, to - from);
    double e1 = 0, e2 = 0;
    const int64_t mid = (n.from + n.to) / 2;
    for (int64_t lag = n.from; lag < n.to; ++lag) {
        double v = atLag(a.d, a.peak + lag);
        (lag < mid ? e1 : e2) += v * v;
    }
    // A stretch that still decays is the response's tail, not noise.
    if (e1 > 2 * e2) {
        n.why = "the response has not decayed into noise " + format("%.1f ms", n.from * 1000.0 / fs) +
                " after the peak (its energy falls by " + format("%.1f dB", 10 * std::log10(e1 / e2)) +
                " across the stretch)";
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
    auto read = [&](int64_t lag) { return atLag(a.d, a.peak + lag); };
    Spectrum sp = windowedSpectrum(cutSegment(read, static_cast<double>(a.noise.to - nw.right), nw), nw, fs, fftSize);
    const double scale = std::sqrt(windowEnergy(w) / windowEnergy(nw) / passes);
    for (Complex& b : sp.bins)
        b *= scale;
    return sp;
}

void deconvolveChannel(const MeasureOptions& o, const Setup& s, const Timing& t, const std::vector<Complex>& ref,
                       int c, ChannelAnalysis* a)
{
    const int64_t L = s.L, left = s.win.left;
    const int32_t fs = s.rec.sampleRate;
    a->d = (c == s.timingChannel && !s.dec.correction) ? t.d0 : s.dec.run(t.channels[c - 1], true);
    if (o.referenceChannel > 0) {
        RealFft fft(s.dec.fftSize);
        std::vector<Complex> D;
        fft.forward(a->d.data(), s.dec.fftSize, &D);
        double mx = 0;
        for (const Complex& z : ref)
            mx = std::max(mx, std::norm(z));
        for (size_t k = 0; k < D.size(); ++k) {
            double f = static_cast<double>(k) * fs / s.dec.fftSize;
            double eps = mx * std::pow(10.0, regularisationDb(f, s.dec.band, s.dec.reg) / 10.0);
            D[k] = D[k] * std::conj(ref[k]) / (std::norm(ref[k]) + eps);
        }
        fft.inverse(D, &a->d);
        // Lag 0 is now the loopback's peak; the device's own delay follows it.
        double best = -1;
        for (int64_t lag = -left; lag < L / 2; ++lag) {
            double m = std::fabs(atLag(a->d, lag));
            if (m > best)
                best = m, a->peak = lag;
        }
        a->absPeak = t.first + a->peak;
    } else {
        a->peak = c == s.timingChannel ? t.first
                                       : peakIndex(a->d, 0, std::min<int64_t>(L, static_cast<int64_t>(a->d.size()) / 2));
        a->absPeak = a->peak;
    }
    a->r.latency = a->peak;
    // The fraction of a sample by a parabola through |h| at the peak and beside it.
    double l = std::fabs(atLag(a->d, a->peak - 1)), m = std::fabs(atLag(a->d, a->peak)),
           n = std::fabs(atLag(a->d, a->peak + 1));
    double den = l - 2 * m + n;
    a->r.latencyFraction = den < 0 ? std::max(-0.5, std::min(0.5, 0.5 * (l - n) / den)) : 0.0;
    std::vector<int64_t> starts;
    for (int p = 0; p < t.passes; ++p)
        starts.push_back(a->peak + p * L);
    // Wide enough for any window: reads past the buffer wrap, never leave it.
    a->before = std::max<int64_t>(left, std::min<int64_t>(L - 1, static_cast<int64_t>(a->d.size()) / 2 - 1));
    a->avg = averagePasses(a->d, starts, a->before, std::max<int64_t>(L, s.win.right));
    a->r.peak = a->avg[a->before];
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

bool analyseChannel(const MeasureOptions& o, const Setup& s, const Timing& t, const std::vector<Complex>& ref, int c,
                    ChannelAnalysis* a, std::string* error)
{
    const int32_t fs = s.rec.sampleRate;
    const SweepInfo& sweep = s.st.sweep;
    const Band band = s.dec.band;
    const int64_t frames = static_cast<int64_t>(t.channels[c - 1].size());
    a->r.channel = c;
    a->r.passes = t.passes;
    a->r.driftPpm = t.estimated;
    a->r.residualPpm = t.residual;
    deconvolveChannel(o, s, t, ref, c, a);
    if (!playedRange(s, frames, a, error))
        return false;
    a->windowHz = 2.0 * fs / static_cast<double>(s.win.left + s.win.right);
    a->clip = s.rec.clipped[c - 1];
    if (o.referenceChannel > 0)
        a->clip.insert(a->clip.end(), s.rec.clipped[o.referenceChannel - 1].begin(),
                       s.rec.clipped[o.referenceChannel - 1].end());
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
    a->noise = findNoise(s, *a, frames, t.passes);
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
                std::to_string(s.rec.channels.size()) + " channel(s))");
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
                     ? "regularised spectral division, band " + format("%.2f", s.dec.band.lo) + ".." +
                           format("%.2f", s.dec.band.hi) + " Hz, regularisation " + format("%g", s.dec.reg.inDb) +
                           " dB inside and " + format("%g", s.dec.reg.outDb) +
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
    n.push_back("noise floor: " + (a.noise.found ? "from the deconvolved signal " +
                                                       format("%.1f", a.noise.from * 1000.0 / fs) + ".." +
                                                       format("%.1f", a.noise.to * 1000.0 / fs) +
                                                       " ms after the peak, clear of the response and the harmonics"
                                                 : "unknown: " + a.noise.why));
    if (std::isfinite(a.playedTo) || a.playedFrom > 0)
        n.push_back("played: the sweep reached the recording only " +
                    (std::isfinite(a.playedTo) ? format("up to %.1f Hz", a.playedTo)
                                               : format("down to %.1f Hz", a.playedFrom)));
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
    r.bandLo = s.dec.band.lo, r.bandHi = s.dec.band.hi;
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
    pin.bandLo = s.dec.band.lo, pin.bandHi = s.dec.band.hi;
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
    int64_t end = t.passes >= 2 ? next - fs / 100 : s.rec.frames() - s.L - a->absPeak;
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
    q.measuredLo = s.dec.band.lo, q.measuredHi = s.dec.band.hi;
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
    return writeRoomReport(channelBase(s, a->r.channel), a->notes, whole, fs, q, &a->roomSummary, &a->r.files, error);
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
    std::vector<Complex> ref;
    if (o.referenceChannel > 0)
        ref = referenceSpectrum(s, t);
    const std::vector<std::string> notes = commonNotes(o, s, t);
    if (!o.quiet) {
        std::printf("sonivane-measure: %s (%s, %d Hz, %zu channel(s))\n", o.recording.c_str(), s.rec.layout.c_str(),
                    s.rec.sampleRate, s.rec.channels.size());
        // The notes after the recording, less the settings lines.
        for (size_t i = 2; i < notes.size(); ++i)
            if (notes[i].compare(0, 18, "stimulus settings:") != 0)
                std::printf("  %s\n", notes[i].c_str());
    }
    std::string invalid;
    for (int c : s.measured) {
        ChannelAnalysis a;
        if (!analyseChannel(o, s, t, ref, c, &a, error))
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
