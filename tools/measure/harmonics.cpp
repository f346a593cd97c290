/*
 * Places a window around each harmonic's arrival, then turns the spectra cut with those windows
 * into distortion figures per fundamental frequency. Windows, harmonic spectra and any noise
 * spectra are matched by index, so they must be in the same order and equally many.
 */
#include "harmonics.h"

#include <algorithm>
#include <cmath>

#include "smoothing.h"

namespace measure {

std::vector<HarmonicWindow> harmonicWindows(const SweepInfo& sweep, int maxOrder, const Window& requested)
{
    std::vector<HarmonicWindow> out;
    const double fs = sweep.sampleRate;
    for (int k = 2; k <= maxOrder; ++k) {
        HarmonicWindow h;
        h.order = k;
        h.arrival = -sweep.harmonicAdvance(k) * fs;
        double later = -sweep.harmonicAdvance(k - 1) * fs;  // order k-1 (0 for the linear one)
        double earlier = -sweep.harmonicAdvance(k + 1) * fs;
        double gapAfter = later - h.arrival, gapBefore = h.arrival - earlier;
        // Keep a left part of the later order clear, and a third of the gap before.
        int64_t left = std::min<int64_t>(requested.left, static_cast<int64_t>(gapBefore / 3));
        int64_t laterLeft = std::min<int64_t>(requested.left, static_cast<int64_t>(gapAfter / 3));
        int64_t right = static_cast<int64_t>(std::floor(gapAfter)) - laterLeft;
        h.shortened = right < requested.right;
        right = std::min<int64_t>(right, requested.right);
        // The minimums keep a segment from being empty where arrivals almost coincide.
        h.window.left = std::max<int64_t>(left, 1);
        h.window.right = std::max<int64_t>(right, 2);
        out.push_back(h);
    }
    return out;
}

std::vector<HarmonicPoint> harmonicDistortion(const std::vector<double>& frequencies, const Spectrum& linear,
                                              const std::vector<HarmonicWindow>& windows,
                                              const std::vector<Spectrum>& harmonics,
                                              const std::vector<Spectrum>& noise, int32_t sampleRate, double bandHi,
                                              double smoothing, double marginDb)
{
    // Smoothing works on squared magnitudes, so the phase of neighbouring bins plays no part.
    auto powerOf = [](const Spectrum& s) {
        std::vector<double> p(s.bins.size());
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = std::norm(s.bins[k]);
        return PowerSmoother(p, s.binHz);
    };
    PowerSmoother lin = powerOf(linear);
    std::vector<PowerSmoother> hs, ns;
    for (const Spectrum& s : harmonics)
        hs.push_back(powerOf(s));
    for (const Spectrum& s : noise)
        ns.push_back(powerOf(s));
    std::vector<HarmonicPoint> out;
    for (double f : frequencies) {
        HarmonicPoint p;
        p.frequency = f;
        // hdDb has no initialiser of its own; slots 0 and 1 and the orders skipped below stay NAN.
        for (int k = 0; k <= kMaxOrder; ++k)
            p.hdDb[k] = NAN;
        double fundamental = lin.at(f, smoothing);
        p.fundamentalDb = toDb(fundamental);
        double thdPower = 0;
        bool any = false, allOk = true;
        int summed = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            // The order indexes hdDb and validity directly, so it must not exceed kMaxOrder.
            int k = windows[i].order;
            double F = k * f;
            // At 48000 Hz, order 3 of a 9000 Hz fundamental would lie at 27000 Hz, above half the
            // rate, and is skipped.
            if (F > 0.5 * sampleRate || F > bandHi)
                continue;
            double hp = hs[i].at(F, smoothing);
            p.hdDb[k] = toDb(hp) - p.fundamentalDb;
            Validity v = Validity::Ok;
            // With marginDb 10 and a floor of -90 dB, a harmonic below -80 dB counts as noise.
            if (!ns.empty() && toDb(hp) < toDb(ns[i].at(F, smoothing)) + marginDb)
                v = Validity::Noise;
            const Window& w = windows[i].window;
            // A shortened window of 2400 samples at 48000 Hz lasts 50 ms, so harmonics below 40 Hz
            // see less than two periods. Tested last, this verdict replaces Noise.
            if (windows[i].shortened && F < 2.0 * sampleRate / static_cast<double>(w.left + w.right))
                v = Validity::Overlap;
            p.validity[k] = v;
            any = true;
            // The THD sums the orders that stand above the noise floor; an order cut
            // short by the next one makes it uncertain.
            if (v == Validity::Ok)
                thdPower += hp / fundamental, ++summed;
            // Noisy orders are left out of the sum without making it uncertain; only overlap does
            // that.
            if (v == Validity::Overlap)
                allOk = false;
        }
        // When no order was in range, the THD keeps its defaults, NAN and NotMeasured.
        if (any) {
            p.thdDb = summed > 0 ? toDb(thdPower) : NAN;
            p.thdValidity = summed == 0 ? Validity::Noise : allOk ? Validity::Ok : Validity::Overlap;
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace measure
