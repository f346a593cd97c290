/*
 * Draws one channel's measurement as a series of pictures named from a common base.
 * drawChannelPlots runs the steps in a fixed order and stops at the first that fails; each helper
 * fills Plot objects from the shared ChannelPlotInput, picks the axis ranges and passes them to
 * drawPlots. energyTimeCurveDb and unwrapDegrees derive the curves that the input does not hold
 * ready-made. The decay views are computed here on request and drawn by their own functions.
 */
#include "result_plots.h"

#include <algorithm>
#include <cstdio>

#include "fft.h"
#include "plots.h"

namespace measure {

namespace {

// fmt must take exactly one double; text beyond 127 characters is cut.
std::string format(const char* fmt, double a)
{
    char b[128];
    std::snprintf(b, sizeof b, fmt, a);
    return b;
}

// A range that shows the data and the noise floor: from below the lowest finite value
// (noise included) to above the highest, at most span dB deep.
void rangeFromData(Plot* p, double lo, double hi, double span)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Both ends land on multiples of 5 with at least 5 dB to spare: lo = -62, hi = -3, span = 100
    // give yMax = 5 and yMin = -70.
    p->yMax = std::ceil((hi + 5) / 5) * 5;
    p->yMin = std::floor((std::max(lo, p->yMax - span) - 5) / 5) * 5;
}

const int kThdColour = 9;  // the palette's near-black, so THD never takes an order's colour

bool impulsePlots(const std::string& base, const ChannelPlotInput& in, std::string* error)
{
    Plot lin, etc;
    lin.title = "Impulse response, channel " + std::to_string(in.channel);
    lin.xLabel = etc.xLabel = "time from the peak [ms]";
    lin.yLabel = "amplitude";
    etc.title = "Energy-time curve";
    etc.yLabel = "level re peak [dB]";
    Curve cl, ce;
    // Taken from the unwindowed response, so the tail shows the real noise instead of the window's
    // fade. The loop reads e at ir's indices, so rawIr must be at least as long as ir.
    std::vector<double> e = energyTimeCurveDb(in.rawIr);
    for (size_t i = 0; i < in.ir.size(); ++i) {
        // Negative before the peak: at 48000 Hz with the peak at 100, sample 148 lies at 1 ms.
        double t = (static_cast<double>(i) - in.peakIndex) * 1000.0 / in.sampleRate;
        cl.x.push_back(t), cl.y.push_back(in.ir[i]);
        ce.x.push_back(t), ce.y.push_back(e[i]);
    }
    lin.curves.push_back(cl);
    etc.curves.push_back(ce);
    etc.yMax = 5;
    bool noise = std::isfinite(in.noiseDbRePeak);
    // Leaves 25 dB below the noise line, but goes no lower than -200: noise at -70 puts the bottom
    // at -95.
    etc.yMin = noise ? std::max(-200.0, in.noiseDbRePeak - 25) : -160;
    if (noise) {
        etc.hLines.push_back(in.noiseDbRePeak);
        etc.hLineLabel = "-- noise RMS";
        // The noise is given relative to the peak, so its negative is the distance between them.
        etc.title += format(": dynamic range %.1f dB", -in.noiseDbRePeak);
    }
    return drawPlots(base + ".ir", {lin, etc}, error);
}

bool responsePlots(const std::string& base, const ChannelPlotInput& in, std::string* error)
{
    // Dereferenced without a test, so points must be set even where harmonics may be null.
    const std::vector<ResponsePoint>& points = *in.points;
    Plot fr, ph, uph, gd;
    fr.title = "Frequency response, channel " + std::to_string(in.channel) +
               (in.smoothing > 0 ? ", 1/" + format("%g", in.smoothing) + " octave smoothing" : ", no smoothing");
    fr.xLabel = ph.xLabel = uph.xLabel = gd.xLabel = "frequency [Hz]";
    fr.yLabel = "magnitude [" + in.magnitudeLabel + "]";
    fr.logX = ph.logX = uph.logX = gd.logX = true;
    Curve m, nf;
    m.label = "response";
    nf.label = "noise floor";
    nf.style = LineStyle::Dashed;
    // With no finite magnitude these stay infinite, and rangeFromData then leaves the axis as it
    // is.
    double lo = INFINITY, hi = -INFINITY;
    std::vector<double> wrapped;
    std::vector<bool> valid;
    for (const ResponsePoint& p : points) {
        bool ok = p.validity == Validity::Ok;
        m.x.push_back(p.frequency), m.y.push_back(p.magnitudeDb), m.valid.push_back(ok);
        // Points marked as noise still count towards the range here, unlike in the distortion
        // plot.
        if (std::isfinite(p.magnitudeDb))
            lo = std::min(lo, p.magnitudeDb), hi = std::max(hi, p.magnitudeDb);
        // -inf means no estimate and -300 is toDb's value for zero power; either would stretch the
        // axis far below the data. The noise lowers the bottom only and never raises the top.
        if (std::isfinite(p.noiseDb) && p.noiseDb > -300) {
            nf.x.push_back(p.frequency), nf.y.push_back(p.noiseDb);
            lo = std::min(lo, p.noiseDb);
        }
        wrapped.push_back(p.phaseDeg), valid.push_back(ok);
    }
    fr.curves.push_back(m);
    if (!nf.x.empty())
        fr.curves.push_back(nf);
    // Only the lower limit is tested, so rangeLo and rangeHi have to be set together.
    if (std::isfinite(in.rangeLo))
        fr.yMin = in.rangeLo, fr.yMax = in.rangeHi;
    else
        rangeFromData(&fr, lo, hi, 100);

    ph.title = "Phase (wrapped), time origin at the impulse response's peak";
    ph.yLabel = "phase [degrees]";
    ph.yMin = -180, ph.yMax = 180;
    Curve pw;
    pw.x = m.x, pw.y = wrapped, pw.valid = valid;
    // A wrapped phase jumps by 360 degrees: no line across the jump.
    ph.curves.push_back(pw);
    uph.title = "Phase (unwrapped)";
    uph.yLabel = "phase [degrees]";
    Curve pu;
    pu.x = m.x, pu.y = unwrapDegrees(wrapped), pu.valid = valid;
    uph.curves.push_back(pu);

    gd.title = "Group delay";
    gd.yLabel = "group delay from the peak [ms]";
    Curve g;
    for (const ResponsePoint& p : points)
        g.x.push_back(p.frequency), g.y.push_back(p.groupDelayMs), g.valid.push_back(p.validity == Validity::Ok);
    gd.curves.push_back(g);
    return drawPlots(base + ".fr", {fr, ph, uph, gd}, error);
}

bool distortionPlot(const std::string& base, const ChannelPlotInput& in, std::string* error)
{
    const std::vector<HarmonicPoint>& hd = *in.harmonics;
    Plot hp;
    hp.title = "Harmonic distortion, channel " + std::to_string(in.channel);
    hp.xLabel = "fundamental frequency [Hz]";
    hp.yLabel = "level re fundamental [dB]";
    hp.logX = true;
    double lowest = 0, highest = -300;
    for (int k = 2; k <= in.maxOrder; ++k) {
        Curve h;
        h.label = "H" + std::to_string(k);
        h.colour = k - 2;
        for (const HarmonicPoint& p : hd) {
            // hdDb and validity are indexed by the harmonic's order itself, so they must reach
            // index maxOrder. Invalid points are handed over with their flag but kept out of the
            // range.
            h.x.push_back(p.frequency), h.y.push_back(p.hdDb[k]), h.valid.push_back(p.validity[k] == Validity::Ok);
            if (std::isfinite(p.hdDb[k]) && p.validity[k] == Validity::Ok)
                lowest = std::min(lowest, p.hdDb[k]), highest = std::max(highest, p.hdDb[k]);
        }
        hp.curves.push_back(h);
    }
    Curve thd;
    thd.label = "THD";
    thd.colour = kThdColour;
    thd.style = LineStyle::Dashed;
    for (const HarmonicPoint& p : hd) {
        thd.x.push_back(p.frequency), thd.y.push_back(p.thdDb), thd.valid.push_back(p.thdValidity == Validity::Ok);
        if (std::isfinite(p.thdDb) && p.thdValidity == Validity::Ok)
            highest = std::max(highest, p.thdDb);
    }
    hp.curves.push_back(thd);
    // The given range also serves the frequency response, where it may lie well above 0 dB. One
    // such as 40 to 110 would miss these levels, so it is used only if its top is at most 0.
    if (std::isfinite(in.rangeLo) && in.rangeHi <= 0) {
        hp.yMin = in.rangeLo, hp.yMax = in.rangeHi;
    } else {
        // With harmonics from -180 to -30 dB the top is -20 and the bottom -165: the depth is held
        // to 140 dB plus a margin of 5.
        hp.yMax = std::max(highest, -100.0) + 10;
        hp.yMin = std::max(lowest, hp.yMax - 140) - 5;
    }
    return drawPlots(base + ".hd", {hp}, error);
}

}  // namespace

std::vector<double> energyTimeCurveDb(const std::vector<double>& h)
{
    std::vector<double> out(h.size(), -300.0);
    if (h.empty())
        return out;
    // Padded to at least twice the length, because the Hilbert transform spreads far in time and
    // in a circular transform would wrap from the tail onto the start.
    RealFft fft(nextPowerOfTwo(2 * static_cast<int64_t>(h.size())));
    std::vector<Complex> bins;
    fft.forward(h.data(), static_cast<int64_t>(h.size()), &bins);
    // The Hilbert transform: every positive frequency turned by -90 degrees.
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = (k == 0 || k + 1 == bins.size()) ? Complex(0, 0) : bins[k] * Complex(0, -1);
    // DC and the last bin were zeroed because they have no quadrature partner. In the rest a
    // cosine becomes a sine, so the sum of squares below follows the envelope and not the
    // oscillation.
    std::vector<double> quadrature;
    fft.inverse(bins, &quadrature);
    double top = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        double e = h[i] * h[i] + quadrature[i] * quadrature[i];
        out[i] = e;
        top = std::max(top, e);
    }
    // A second pass, since the largest value is known only after the first. A quarter of it
    // becomes -6 dB; zeros, and a wholly silent response, become -300.
    for (double& v : out)
        v = top > 0 && v > 0 ? std::max(10 * std::log10(v / top), -300.0) : -300.0;
    return out;
}

std::vector<double> unwrapDegrees(const std::vector<double>& wrapped)
{
    std::vector<double> out;
    double offset = 0;
    for (size_t i = 0; i < wrapped.size(); ++i) {
        // The offset carries over to all later points: 170, -170, -150 becomes 170, 190, 210. Next
        // to a non-finite value no step is judged and the offset stays.
        if (i > 0 && std::isfinite(wrapped[i]) && std::isfinite(wrapped[i - 1])) {
            double step = wrapped[i] - wrapped[i - 1];
            if (step > 180)
                offset -= 360;
            else if (step < -180)
                offset += 360;
        }
        out.push_back(wrapped[i] + offset);
    }
    return out;
}

bool drawChannelPlots(const std::string& base, const ChannelPlotInput& in, std::vector<std::string>* files,
                      std::string* error)
{
    if (!impulsePlots(base, in, error))
        return false;
    // Each name is added only after its picture succeeded, so after a failure the list still holds
    // the earlier ones. The suffix has to match the one the helper passes to drawPlots.
    files->push_back(base + ".ir.png");
    if (!responsePlots(base, in, error))
        return false;
    files->push_back(base + ".fr.png");
    // Both a null pointer and an empty list mean no distortion picture, and this test guards the
    // dereference in distortionPlot.
    if (in.harmonics && !in.harmonics->empty()) {
        if (!distortionPlot(base, in, error))
            return false;
        files->push_back(base + ".hd.png");
    }
    std::string title = "channel " + std::to_string(in.channel);
    if (in.waterfall) {
        const WaterfallSettings& w = in.waterfallSettings;
        // Works on the windowed response with the caller's settings, while the spectrogram below
        // takes the unwindowed one.
        DecayMap map = cumulativeSpectralDecay(in.ir, in.peakIndex, in.sampleRate, w, in.bandLo, in.bandHi);
        if (!drawWaterfall(base + ".waterfall", map,
                           "Cumulative spectral decay, " + title + format(": rise %g ms", w.riseMs) +
                               format(", window %g ms", w.windowMs) + format(", %g ms range", w.rangeMs),
                           w.floorDb, error))
            return false;
        files->push_back(base + ".waterfall.png");
    }
    if (in.spectrogram) {
        // Default settings, as the input carries none for this view; the title quotes the same
        // values.
        SpectrogramSettings s;
        DecayMap map = spectrogram(in.rawIr, in.peakIndex, in.sampleRate, s, in.bandLo, in.bandHi);
        if (!drawSpectrogram(base + ".spectrogram", map,
                             "Spectrogram of the impulse response, " + title +
                                 format(": Hann windows of %g ms", s.windowMs) + format(" every %g ms", s.stepMs),
                             s.floorDb, error))
            return false;
        files->push_back(base + ".spectrogram.png");
    }
    return true;
}

}  // namespace measure
