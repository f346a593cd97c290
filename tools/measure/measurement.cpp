#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "audio_file.h"
#include "calibration.h"
#include "csv_output.h"
#include "drift.h"
#include "harmonics.h"
#include "plots.h"
#include "response.h"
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
    std::string tool = o.renderTool.empty() ? defaultRenderTool() : o.renderTool;
    if (!o.stimulusFile.empty()) {
        if (!loadStimulus(o.stimulusFile, tool, o.stimulusSamples, st, error))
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
        if (!rebuildStimulus(tool, settings, s.str(), st, error))
            return false;
        st->source += " in " + o.settingsFile;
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

bool nearClipped(double f, const std::vector<double>& clip, bool unknownLaw, bool anyClipped)
{
    if (unknownLaw)
        return anyClipped;
    auto it = std::lower_bound(clip.begin(), clip.end(), f * std::pow(2.0, -1.0 / 6));
    return it != clip.end() && *it <= f * std::pow(2.0, 1.0 / 6);
}

int countPasses(const Stimulus& st, int64_t frames, int64_t first);

// One channel deconvolved as it is read: where its first pass lies, the passes averaged
// around it and, for the drift, the positions of the passes' peaks. Only the averaged
// window and short pieces around the peaks are kept, never the whole response.
struct ChannelPass {
    int64_t first = 0;              // given, or the largest |h| at lags 0..L-1
    int passes = 1;                 // given, or as many as the recording covers
    std::vector<double> avg;        // lags -before..after-1 around first + p L, averaged
    double around[3] = {0, 0, 0};   // h at first - 1, first, first + 1 (the first pass)
    std::vector<double> positions;  // of the passes' peaks, when asked for and passes >= 2
};

struct ChannelRequest {
    int channel = 0;  // from 0
    double ppm = 0;   // resampled by this first
    bool findFirst = true;
    int64_t first = 0;
    int passes = 0;  // 0: counted
    bool positions = false;
    std::vector<int64_t>* clipped = nullptr;  // set: the channel's clipped positions
};

bool deconvolveChannel(const std::string& path, const ChannelRequest& q, const DeconvolutionKernel& kernel,
                       const Stimulus& st, ChannelPass* out, std::string* error)
{
    ChannelReader reader;
    if (!reader.open(path, q.channel, error))
        return false;
    int64_t frames = reader.info().frames;
    RecordingReader raw = [&reader](int64_t s, int64_t n, double* o) { return reader.read(s, n, o); };
    std::unique_ptr<PpmResampler> resampler;
    RecordingReader read = raw;
    if (q.ppm != 0) {
        resampler.reset(new PpmResampler(q.ppm, frames, raw));
        frames = resampler->frames();
        read = [&resampler](int64_t s, int64_t n, double* o) { return resampler->read(s, n, o); };
    }
    StreamedDeconvolution dec(kernel, frames);
    const int64_t L = static_cast<int64_t>(st.pass.size());
    const int64_t before = L - 1, after = L;
    const int32_t rate = st.sampleRate;
    const int64_t lead = std::max<int64_t>(16, rate / 1000);
    const int64_t segment = std::max<int64_t>(4 * lead, rate / 20);
    const int64_t slack = static_cast<int64_t>(L * 500e-6) + 8;  // drift up to 500 ppm

    bool known = !q.findFirst;
    std::vector<double> head;  // the response until the first pass' peak is known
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
    };
    const double* d = nullptr;
    int64_t lag = 0, n = 0;
    std::string readError;
    if (known)
        setUp();
    while (dec.next(read, &d, &lag, &n, &readError)) {
        if (!known) {
            const int64_t end = std::min(L, frames);
            if (lag + n < end) {
                head.insert(head.end(), d, d + n);
                continue;
            }
            double best = -1;
            for (int64_t t = 0; t < end; ++t) {
                double v = std::fabs(t < lag ? head[t - headLag] : d[t - lag]);
                if (v > best)
                    best = v, out->first = t;
            }
            known = true;
            setUp();
            consume(headLag, head.data(), static_cast<int64_t>(head.size()));
            std::vector<double>().swap(head);
        }
        consume(lag, d, n);
    }
    if (!readError.empty()) {
        *error = readError + " (" + path + ")";
        return false;
    }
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
    if (q.clipped)
        *q.clipped = reader.clipped();
    return true;
}

struct Timing {
    int64_t first = 0;
    int passes = 1;
    std::vector<int64_t> starts;
};

int countPasses(const Stimulus& st, int64_t frames, int64_t first)
{
    int64_t L = static_cast<int64_t>(st.pass.size());
    int total = static_cast<int>(std::max<int64_t>(1, st.totalSamples / L));
    int covered = static_cast<int>((frames - first) / L);
    return std::max(1, std::min(total, covered));
}

std::vector<double> readSegment(const std::vector<double>& avg, int64_t before, double origin, const Window& w)
{
    auto read = [&](int64_t lag) {
        int64_t i = lag + before;
        return i >= 0 && i < static_cast<int64_t>(avg.size()) ? avg[i] : 0.0;
    };
    return cutSegment(read, origin, w);
}

}  // namespace

bool runMeasurement(const MeasureOptions& o, std::vector<ChannelResult>* results, std::string* error)
{
    // The recording is read channel by channel as it is deconvolved; here only its layout.
    AudioInfo rec;
    {
        ChannelReader probe;
        if (!probe.open(o.recording, 0, error))
            return false;
        rec = probe.info();
    }
    Stimulus st;
    if (!loadTheStimulus(o, &st, error))
        return false;
    if (st.sampleRate != rec.sampleRate) {
        *error = "the stimulus is at " + std::to_string(st.sampleRate) + " Hz and the recording at " +
                 std::to_string(rec.sampleRate) + " Hz: record at the stimulus' rate";
        return false;
    }
    const int32_t fs = rec.sampleRate;
    const int nch = rec.channels;
    if (o.referenceChannel > nch || o.channel > nch) {
        *error = "the recording has " + std::to_string(nch) + " channel(s)";
        return false;
    }
    if (o.referenceChannel > 0 && o.referenceChannel == o.channel) {
        *error = "the reference channel cannot also be the measured channel";
        return false;
    }
    std::vector<int> measured;
    for (int c = 1; c <= nch; ++c)
        if (c != o.referenceChannel && (o.channel == 0 || c == o.channel))
            measured.push_back(c);
    if (measured.empty()) {
        *error = "no channel left to measure besides the reference";
        return false;
    }
    const int64_t L = static_cast<int64_t>(st.pass.size());
    if (L < 64) {
        *error = "the stimulus is too short to measure with (" + std::to_string(L) + " samples)";
        return false;
    }
    if (L > StreamedDeconvolution::maxPassLength()) {
        const int64_t most = StreamedDeconvolution::maxPassLength();
        *error = "a pass of the stimulus holds " + std::to_string(L) + " samples (" +
                 format("%.1f", static_cast<double>(L) / fs) + " s): this 32-bit program deconvolves passes of up to " +
                 std::to_string(most) + " samples (" + format("%.1f", static_cast<double>(most) / fs) +
                 " s at this rate); use a shorter sweep and more passes";
        return false;
    }
    SweepInfo& sweep = st.sweep;
    Calibration cal;
    if (!o.calibrationFile.empty() && !cal.load(o.calibrationFile, error))
        return false;

    DeconvolutionKernel kernel;
    kernel.pass = &st.pass;
    kernel.sampleRate = fs;
    kernel.band = o.bandGiven ? o.band : defaultBand(sweep, fs);
    kernel.reg = o.regularisation;
    std::vector<double> inverse;
    if (o.method == Method::InverseFilter) {
        inverse = inverseFilter(st.pass, sweep);
        if (inverse.empty()) {
            *error = "the time-reversed inverse filter needs a logarithmic sweep";
            return false;
        }
        kernel.inverse = &inverse;
    }
    Correction correction;
    if (!o.calibrationFile.empty())
        correction = [&cal](double f) { return cal.gainDb(f); };
    const Band band = kernel.band;
    if (!(band.hi > band.lo) || band.lo <= 0 || band.hi > 0.5 * fs) {
        *error = "the band must lie within 0..fs/2 with its low edge below its high edge";
        return false;
    }

    // The timing reference: the loopback channel, or the first measured channel itself.
    std::vector<std::vector<int64_t>> clipped(static_cast<size_t>(nch));
    const int timingChannel = o.referenceChannel > 0 ? o.referenceChannel : measured[0];
    ChannelRequest tq;
    tq.channel = timingChannel - 1;
    tq.positions = !std::isfinite(o.driftPpm);
    tq.clipped = &clipped[timingChannel - 1];
    if (std::isfinite(o.driftPpm)) {
        tq.ppm = o.driftPpm;
        tq.positions = false;
    }
    ChannelPass t0;
    if (!deconvolveChannel(o.recording, tq, kernel, st, &t0, error))
        return false;
    int64_t first = t0.first;
    int passes = t0.passes;

    double estimated = NAN, applied = 0, residual = NAN;
    if (std::isfinite(o.driftPpm)) {
        applied = o.driftPpm;
    } else if (passes >= 2) {
        estimated = driftPpmFromPasses(t0.positions, L);
        if (o.correctDrift && std::fabs(estimated) > 0.05)
            applied = estimated;
        if (applied != 0) {
            tq.ppm = applied;
            tq.clipped = nullptr;
            t0 = ChannelPass();
            if (!deconvolveChannel(o.recording, tq, kernel, st, &t0, error))
                return false;
            first = t0.first;
            passes = t0.passes;
            if (passes >= 2)
                residual = driftPpmFromPasses(t0.positions, L);
        }
    }
    t0.positions.clear();

    const int64_t left = std::max<int64_t>(1, std::llround(o.leftMs * 1e-3 * fs));
    const int64_t right = std::max<int64_t>(2, std::min<int64_t>(std::llround(o.rightMs * 1e-3 * fs), L / 2));
    Window win {left, right};
    const int maxOrder = sweep.law == SweepLaw::Logarithmic ? std::min(o.maxOrder, kMaxOrder) : 1;
    const int64_t before = L - 1;
    const int64_t after = L;

    // The loopback's response, averaged and windowed, divides the measured channels' averaged
    // responses (both around the loopback's peak, which becomes lag 0).
    std::vector<Complex> refSpectrum;
    const int64_t refSize = fastFftSize(before + after + L / 2);
    if (o.referenceChannel > 0) {
        RealFft fft(refSize);
        std::fill(fft.samples(), fft.samples() + refSize, 0.0);
        for (int64_t lag = -left; lag < right; ++lag)
            fft.samples()[(lag + refSize) % refSize] = t0.avg[lag + before] * win.at(lag);
        fft.forwardInPlace();
        refSpectrum.assign(fft.spectrum(), fft.spectrum() + fft.bins());
        std::vector<double>().swap(t0.avg);
    }

    std::vector<std::string> notesBase;
    notesBase.push_back("sonivane-measure");
    notesBase.push_back("recording: " + o.recording + " (" + rec.layout + ", " + std::to_string(fs) + " Hz, " +
                        std::to_string(nch) + " channel(s))");
    notesBase.push_back("stimulus: " + st.source);
    notesBase.push_back("sweep: " + lawText(sweep));
    if (!st.settingsText.empty()) {
        std::istringstream in(st.settingsText);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                notesBase.push_back("stimulus settings: " + line);
    }
    notesBase.push_back(std::string("deconvolution: ") +
                        (o.method == Method::Division
                             ? "regularised spectral division, band " + format("%.2f", band.lo) + ".." +
                                   format("%.2f", band.hi) + " Hz, regularisation " + format("%g", kernel.reg.inDb) +
                                   " dB inside and " + format("%g", kernel.reg.outDb) +
                                   " dB outside (re the stimulus' largest power), third-octave raised-cosine edges"
                             : "time-reversed inverse filter with a +6 dB/octave envelope"));
    notesBase.push_back(o.referenceChannel > 0
                            ? "timing: loopback reference channel " + std::to_string(o.referenceChannel) +
                                  " (its latency and response divided out), loopback latency " + std::to_string(first) +
                                  " samples"
                            : "timing: latency by cross-correlation with the stimulus");
    notesBase.push_back(
        "drift: " + (std::isfinite(o.driftPpm) ? format("%+.3f ppm given, corrected by resampling", o.driftPpm)
                     : std::isfinite(estimated)
                         ? format("%+.3f ppm estimated from the passes", estimated) +
                               (applied != 0 ? ", corrected by resampling" +
                                                   (std::isfinite(residual) ? format(" (residual %+.3f ppm)", residual)
                                                                            : std::string())
                                             : std::string(", not corrected"))
                         : std::string("not estimated (needs two or more passes)")));
    notesBase.push_back("passes averaged: " + std::to_string(passes) + " (complex average of the aligned responses)");
    if (!o.calibrationFile.empty())
        notesBase.push_back("microphone calibration: " + o.calibrationFile + " (" + std::to_string(cal.points()) +
                            " points, subtracted from the response)");
    notesBase.push_back("window: " + format("%.3f", left * 1000.0 / fs) + " ms before the peak (pre-delay), " +
                        format("%.3f", right * 1000.0 / fs) +
                        " ms after it, raised-cosine tapers over the outer quarters");
    notesBase.push_back(o.smoothing > 0 ? "smoothing: 1/" + format("%g", o.smoothing) +
                                              " octave, the mean power over the bins in [f 2^(-1/(2N)), f 2^(1/(2N))]"
                                        : std::string("smoothing: none"));

    std::string base = o.outBase;
    if (base.empty()) {
        base = o.recording;
        size_t dot = base.rfind('.');
        size_t slash = base.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            base = base.substr(0, dot);
    }

    if (!o.quiet) {
        std::printf("sonivane-measure: %s (%s, %d Hz, %d channel(s))\n", o.recording.c_str(), rec.layout.c_str(), fs,
                    nch);
        std::printf("  stimulus: %s\n  sweep: %s\n", st.source.c_str(), lawText(sweep).c_str());
        // The notes after the recording, the stimulus and the sweep, less the settings lines.
        for (size_t i = 4; i < notesBase.size(); ++i)
            if (notesBase[i].compare(0, 18, "stimulus settings:") != 0)
                std::printf("  %s\n", notesBase[i].c_str());
    }

    for (int c : measured) {
        ChannelResult r;
        r.channel = c;
        r.passes = passes;
        r.driftPpm = estimated;
        r.residualPpm = residual;
        ChannelPass cp;
        if (c == timingChannel && !correction) {
            cp = std::move(t0);
        } else {
            ChannelRequest q;
            q.channel = c - 1;
            q.ppm = applied;
            q.findFirst = c != timingChannel && o.referenceChannel == 0;
            q.first = first;
            q.passes = passes;
            if (clipped[c - 1].empty())
                q.clipped = &clipped[c - 1];
            DeconvolutionKernel k = kernel;
            k.correction = correction;
            if (!deconvolveChannel(o.recording, q, k, st, &cp, error))
                return false;
        }
        std::vector<double>& avg = cp.avg;
        int64_t peak = cp.first;
        double near[3] = {cp.around[0], cp.around[1], cp.around[2]};
        if (o.referenceChannel > 0) {
            RealFft fft(refSize);
            double* buf = fft.samples();
            std::fill(buf, buf + refSize, 0.0);
            for (int64_t lag = -before; lag < after; ++lag)
                buf[(lag + refSize) % refSize] = avg[lag + before];
            fft.forwardInPlace();
            Complex* D = fft.spectrum();
            double mx = 0;
            for (const Complex& z : refSpectrum)
                mx = std::max(mx, std::norm(z));
            for (int64_t k = 0; k < fft.bins(); ++k) {
                double f = static_cast<double>(k) * fs / refSize;
                double eps = mx * std::pow(10.0, regularisationDb(f, band, kernel.reg) / 10.0);
                D[k] = D[k] * std::conj(refSpectrum[k]) / (std::norm(refSpectrum[k]) + eps);
            }
            fft.inverseInPlace();
            const double scale = 1.0 / static_cast<double>(refSize);
            auto e = [&](int64_t lag) { return buf[((lag % refSize) + refSize) % refSize] * scale; };
            // Lag 0 is now the loopback's peak; the device's own delay follows it.
            peak = 0;
            double best = -1;
            for (int64_t lag = -left; lag < L / 2; ++lag) {
                double a = std::fabs(e(lag));
                if (a > best)
                    best = a, peak = lag;
            }
            for (int64_t lag = -before; lag < after; ++lag)
                avg[lag + before] = e(peak + lag);
            for (int i = 0; i < 3; ++i)
                near[i] = e(peak - 1 + i);
        }
        r.latency = peak;
        {
            // The fraction of a sample by a parabola through |h| at the peak and beside it.
            double l = std::fabs(near[0]), m = std::fabs(near[1]), n = std::fabs(near[2]);
            double den = l - 2 * m + n;
            r.latencyFraction = den < 0 ? std::max(-0.5, std::min(0.5, 0.5 * (l - n) / den)) : 0.0;
        }
        r.peak = avg[before];

        // Noise: a stretch after the response, clear of the next pass's harmonics.
        double nextArrival = static_cast<double>(L) - sweep.harmonicAdvance(maxOrder) * fs;
        if (maxOrder < 2)
            nextArrival = static_cast<double>(L);
        int64_t noiseOrigin = right + left + std::max<int64_t>(right / 4, fs / 50);
        bool haveNoise = noiseOrigin + right < std::min<double>(nextArrival - left, after);
        Spectrum linear = windowedSpectrum(readSegment(avg, before, 0, win), win, fs, 65536);
        Spectrum noise;
        double noiseRms = NAN;
        if (haveNoise) {
            std::vector<double> ns = readSegment(avg, before, static_cast<double>(noiseOrigin), win);
            noise = windowedSpectrum(ns, win, fs, 65536);
            double sq = 0;
            for (double v : ns)
                sq += v * v;
            noiseRms = std::sqrt(sq / ns.size());
            r.dynamicRangeDb = 20 * std::log10(std::fabs(r.peak) / noiseRms);
        }
        std::vector<ResponsePoint> points = responsePoints(linear, haveNoise ? &noise : nullptr, band.lo, band.hi,
                                                           o.pointsPerOctave, o.smoothing, o.minimumSnrDb);
        std::vector<int64_t> clip = clipped[c - 1];
        if (o.referenceChannel > 0)
            clip.insert(clip.end(), clipped[o.referenceChannel - 1].begin(), clipped[o.referenceChannel - 1].end());
        int64_t clipLatency = o.referenceChannel > 0 ? first : peak;
        std::vector<double> clipF = clippedFrequencies(clip, sweep, clipLatency);
        bool unknownLaw = sweep.law == SweepLaw::None;
        for (ResponsePoint& p : points)
            if (nearClipped(p.frequency, clipF, unknownLaw, !clip.empty()))
                p.validity = "clipped";

        std::vector<std::string> notes = notesBase;
        notes.push_back("channel: " + std::to_string(c));
        notes.push_back("latency: " + std::to_string(r.latency) + format(" samples (%+.3f)", r.latencyFraction) +
                        format(", %.4f ms", (r.latency + r.latencyFraction) * 1000.0 / fs) +
                        (o.referenceChannel > 0 ? " after the loopback" : " after the stimulus"));
        notes.push_back("impulse response: peak " + format("%.6g", r.peak) + " at the time origin; dynamic range " +
                        (haveNoise ? format("%.1f dB", r.dynamicRangeDb) + " (peak over the RMS of the response " +
                                         format("%.1f", (noiseOrigin - left) * 1000.0 / fs) + ".." +
                                         format("%.1f", (noiseOrigin + right) * 1000.0 / fs) + " ms after it)"
                                   : std::string("unknown (no stretch free of responses for a noise estimate)")));
        notes.push_back("validity: noise where the SNR is below " + format("%g", o.minimumSnrDb) +
                        " dB; clipped within 1/6 octave of a frequency the sweep played while the recording clipped");

        std::string chBase = measured.size() > 1 ? base + "-ch" + std::to_string(c) : base;
        // The impulse response, peak-aligned: sample `left` is the peak.
        std::vector<double> ir(static_cast<size_t>(left + right));
        for (int64_t lag = -left; lag < right; ++lag)
            ir[lag + left] = avg[lag + before] * win.at(lag);
        std::string irComment = "sonivane-measure impulse response: peak at sample " + std::to_string(left) +
                                " (pre-delay " + format("%.3f", left * 1000.0 / fs) + " ms); latency " +
                                std::to_string(r.latency) + " samples";
        if (!writeAudio(chBase + ".ir.wav", {ir}, fs, SampleWidth::Float32, irComment, error))
            return false;
        r.files.push_back(chBase + ".ir.wav");
        if (!writeResponseCsv(chBase + ".fr.csv", notes, points, error))
            return false;
        r.files.push_back(chBase + ".fr.csv");

        std::vector<HarmonicPoint> hd;
        if (maxOrder >= 2) {
            std::vector<HarmonicWindow> hw = harmonicWindows(sweep, maxOrder, win);
            std::vector<Spectrum> hs, hn;
            for (const HarmonicWindow& h : hw) {
                hs.push_back(windowedSpectrum(readSegment(avg, before, h.arrival, h.window), h.window, fs, 65536));
                if (haveNoise)
                    hn.push_back(windowedSpectrum(readSegment(avg, before, static_cast<double>(noiseOrigin), h.window),
                                                  h.window, fs, 65536));
            }
            std::vector<double> grid = logGrid(band.lo, std::min(band.hi / 2, 0.25 * fs), o.pointsPerOctave);
            hd = harmonicDistortion(grid, linear, hw, hs, hn, fs, band.hi, o.smoothing, o.harmonicMarginDb);
            for (HarmonicPoint& p : hd)
                if (nearClipped(p.frequency, clipF, unknownLaw, !clip.empty())) {
                    for (int k = 2; k <= maxOrder; ++k)
                        if (!p.validity[k].empty())
                            p.validity[k] = "clipped";
                    if (!p.thdValidity.empty())
                        p.thdValidity = "clipped";
                }
            std::vector<std::string> hnotes = notes;
            std::string arr = "harmonic arrivals (ms before the linear response):";
            for (const HarmonicWindow& h : hw)
                arr += " " + std::to_string(h.order) + ":" + format("%.3f", -h.arrival * 1000.0 / fs);
            hnotes.push_back(arr);
            hnotes.push_back(
                "harmonic k at fundamental f: the response of order k at k f over the linear response at "
                "f; measured up to fs/(2k); noise where less than " +
                format("%g", o.harmonicMarginDb) +
                " dB above the noise floor, overlap where k f is below two periods of a window shortened by "
                "the next order; the THD sums the orders above the noise floor");
            if (!writeHarmonicCsv(chBase + ".hd.csv", hnotes, hd, maxOrder, error))
                return false;
            r.files.push_back(chBase + ".hd.csv");
        }

        if (o.plots) {
            Plot lin, db;
            lin.title = "Impulse response, channel " + std::to_string(c);
            lin.xLabel = "time from the peak [ms]";
            lin.yLabel = "amplitude [full scale]";
            db.title = "Impulse response in dB";
            db.xLabel = lin.xLabel;
            db.yLabel = "level re peak [dB]";
            Curve cl, cd;
            double pk = std::max(std::fabs(r.peak), 1e-300);
            for (int64_t lag = -left; lag < right; ++lag) {
                double t = lag * 1000.0 / fs;
                cl.x.push_back(t), cl.y.push_back(ir[lag + left]);
                cd.x.push_back(t), cd.y.push_back(20 * std::log10(std::max(std::fabs(avg[lag + before]), 1e-300) / pk));
            }
            lin.curves.push_back(cl);
            db.curves.push_back(cd);
            db.yMax = 5;
            db.yMin = haveNoise ? std::max(-200.0, -r.dynamicRangeDb - 25) : -160;
            if (haveNoise) {
                db.hLines.push_back(-r.dynamicRangeDb);
                db.hLineLabel = "-- noise RMS";
                db.title += format(": dynamic range %.1f dB", r.dynamicRangeDb);
            }
            if (!drawPlots(chBase + ".ir", {lin, db}, error))
                return false;
            r.files.push_back(chBase + ".ir.png");

            Plot fr;
            fr.title = "Frequency response, channel " + std::to_string(c);
            fr.xLabel = "frequency [Hz]";
            fr.yLabel = "magnitude [dB re full scale]";
            fr.logX = true;
            fr.title += o.smoothing > 0 ? ", 1/" + format("%g", o.smoothing) + " octave smoothing" : ", no smoothing";
            Curve m, nf;
            m.label = "response";
            nf.label = "noise";
            double top = -INFINITY;
            for (const ResponsePoint& p : points) {
                m.x.push_back(p.frequency), m.y.push_back(p.magnitudeDb), m.valid.push_back(p.validity == "ok");
                top = std::max(top, p.magnitudeDb);
                if (haveNoise)
                    nf.x.push_back(p.frequency), nf.y.push_back(p.noiseDb);
            }
            fr.curves.push_back(m);
            if (haveNoise)
                fr.curves.push_back(nf);
            fr.yMax = top + 6;
            fr.yMin = top - 60;
            std::vector<Plot> frPanels = {fr};
            Plot gd;
            gd.title = "Group delay";
            gd.xLabel = fr.xLabel;
            gd.yLabel = "group delay from the peak [ms]";
            gd.logX = true;
            Curve g;
            for (const ResponsePoint& p : points)
                g.x.push_back(p.frequency), g.y.push_back(p.groupDelayMs), g.valid.push_back(p.validity == "ok");
            gd.curves.push_back(g);
            frPanels.push_back(gd);
            if (!drawPlots(chBase + ".fr", frPanels, error))
                return false;
            r.files.push_back(chBase + ".fr.png");

            if (!hd.empty()) {
                Plot hp;
                hp.title = "Harmonic distortion, channel " + std::to_string(c);
                hp.xLabel = "fundamental frequency [Hz]";
                hp.yLabel = "level re fundamental [dB]";
                hp.logX = true;
                Curve thd;
                thd.label = "THD";
                double lowest = 0, highest = -300;
                for (int k = 2; k <= maxOrder; ++k) {
                    Curve h;
                    h.label = "H" + std::to_string(k);
                    for (const HarmonicPoint& p : hd) {
                        h.x.push_back(p.frequency), h.y.push_back(p.hdDb[k]), h.valid.push_back(p.validity[k] == "ok");
                        if (std::isfinite(p.hdDb[k]) && p.validity[k] == "ok") {
                            lowest = std::min(lowest, p.hdDb[k]);
                            highest = std::max(highest, p.hdDb[k]);
                        }
                    }
                    hp.curves.push_back(h);
                }
                for (const HarmonicPoint& p : hd)
                    thd.x.push_back(p.frequency), thd.y.push_back(p.thdDb), thd.valid.push_back(p.thdValidity == "ok");
                hp.curves.push_back(thd);
                hp.yMax = std::max(highest, -100.0) + 10;
                hp.yMin = std::max(lowest, hp.yMax - 140) - 5;
                if (!drawPlots(chBase + ".hd", {hp}, error))
                    return false;
                r.files.push_back(chBase + ".hd.png");
            }
        }

        if (!o.quiet) {
            std::printf("channel %d:\n", c);
            std::printf("  latency %lld samples%s (%.4f ms), %d pass(es) averaged\n", static_cast<long long>(r.latency),
                        format(" %+.3f", r.latencyFraction).c_str(), (r.latency + r.latencyFraction) * 1000.0 / fs,
                        passes);
            std::printf("  impulse response: peak %.6g, pre-delay %.3f ms, window %.3f ms, dynamic range %s\n", r.peak,
                        left * 1000.0 / fs, (left + right) * 1000.0 / fs,
                        haveNoise ? format("%.1f dB", r.dynamicRangeDb).c_str() : "unknown");
            int masked = 0;
            for (const ResponsePoint& p : points)
                masked += p.validity != "ok";
            std::printf("  frequency response: %zu points, %d masked\n", points.size(), masked);
            if (!hd.empty()) {
                // The median over valid points of H2, H3 and the THD, as a one-line summary.
                auto median = [&](int k) {
                    std::vector<double> v;
                    for (const HarmonicPoint& p : hd)
                        if (k > 0 ? p.validity[k] == "ok" : p.thdValidity == "ok")
                            v.push_back(k > 0 ? p.hdDb[k] : p.thdDb);
                    if (v.empty())
                        return static_cast<double>(NAN);
                    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                    return v[v.size() / 2];
                };
                std::printf("  distortion (median over valid points): H2 %.2f dB, H3 %.2f dB, THD %.2f dB (%.4g %%)\n",
                            median(2), median(3), median(0), std::pow(10.0, median(0) / 20) * 100);
            }
            std::printf("  written:");
            for (const std::string& f : r.files)
                std::printf(" %s", f.c_str());
            std::printf("\n");
        }
        results->push_back(r);
    }
    return true;
}

}  // namespace measure
