/*
 * Turns a stretch of impulse response into a spectrum and reads that off at log-spaced
 * frequencies. windowedSpectrum tapers the segment and transforms it with the peak at index 0, so
 * phase and delay count from the peak. responsePoints walks logGrid's frequencies, smoothing power
 * and interpolating unwrapped phase, and marks points too close to an optional noise spectrum. No
 * state is kept between calls.
 */
#include "response.h"

#include <algorithm>
#include <cmath>

#include "smoothing.h"
#include "synth/pi.h"

namespace measure {

// A power of zero or NaN gives -300 instead of -inf or NaN, so level differences stay finite.
double toDb(double power) { return power > 0 ? 10 * std::log10(power) : -300; }

double Window::at(int64_t lag) const
{
    if (lag < -left || lag >= right)
        return 0;
    if (lag < 0) {
        // At least one sample, so the division below is never by zero. With left = 8 the taper is
        // 2 and the first two gains are 0.146 and 0.854.
        int64_t taper = std::max<int64_t>(left / 4, 1);
        int64_t fromStart = lag + left;  // 0 at the window's first sample
        if (fromStart >= taper)
            return 1;
        return 0.5 - 0.5 * std::cos(kPi * (fromStart + 0.5) / taper);
    }
    int64_t taper = std::max<int64_t>(right / 4, 1);
    int64_t toEnd = right - 1 - lag;
    if (toEnd >= taper)
        return 1;
    return 0.5 - 0.5 * std::cos(kPi * (toEnd + 0.5) / taper);
}

Spectrum windowedSpectrum(const std::vector<double>& segment, const Window& window, int32_t sampleRate,
                          int64_t minimumSize)
{
    int64_t length = window.left + window.right;
    // At least twice the window, so the zeros between positive and negative lags keep the two
    // apart.
    int64_t size = nextPowerOfTwo(std::max<int64_t>(2 * length, minimumSize));
    std::vector<double> buf(size, 0.0);
    for (int64_t lag = -window.left; lag < window.right; ++lag) {
        int64_t i = lag + window.left;
        if (i >= static_cast<int64_t>(segment.size()))
            break;
        // The transform is circular, so time before the peak sits at the buffer's end: with size
        // 16, lag -3 goes to index 13.
        int64_t at = lag < 0 ? lag + size : lag;
        buf[at] = segment[i] * window.at(lag);
    }
    RealFft fft(size);
    Spectrum s;
    fft.forward(buf.data(), size, &s.bins);
    s.binHz = static_cast<double>(sampleRate) / size;
    return s;
}

std::vector<double> logGrid(double lo, double hi, int pointsPerOctave)
{
    std::vector<double> f;
    // The negated comparisons also turn away NaN.
    if (!(lo > 0) || !(hi > lo) || pointsPerOctave < 1)
        return f;
    // The small term keeps hi when rounding puts the logarithm just under a whole number: 20 to
    // 20480 at 3 per octave gives n = 30, 31 points.
    int n = static_cast<int>(std::floor(std::log2(hi / lo) * pointsPerOctave + 1e-9));
    for (int i = 0; i <= n; ++i)
        f.push_back(lo * std::pow(2.0, static_cast<double>(i) / pointsPerOctave));
    return f;
}

std::vector<ResponsePoint> responsePoints(const Spectrum& response, const Spectrum* noise, double lo, double hi,
                                          int pointsPerOctave, double smoothing, double minimumSnrDb)
{
    const size_t K = response.bins.size();
    std::vector<double> power(K), unwrapped(K);
    double previous = 0, acc = 0;
    for (size_t k = 0; k < K; ++k) {
        power[k] = std::norm(response.bins[k]);
        double p = std::arg(response.bins[k]);
        double d = p - previous;
        // Brings the step into -pi..pi: from 3.0 to -3.0 the raw step -6 becomes +0.283.
        d -= 2 * kPi * std::round(d / (2 * kPi));
        acc += d;
        previous = p;
        unwrapped[k] = acc;
    }
    PowerSmoother smooth(power, response.binHz);
    std::vector<double> noisePower;
    if (noise) {
        noisePower.resize(noise->bins.size());
        for (size_t k = 0; k < noisePower.size(); ++k)
            noisePower[k] = std::norm(noise->bins[k]);
    }
    // Without noise this is a one-bin placeholder that is not read.
    PowerSmoother smoothNoise(noise ? noisePower : std::vector<double>(1, 0.0), noise ? noise->binHz : 1.0);
    std::vector<ResponsePoint> points;
    for (double f : logGrid(lo, hi, pointsPerOctave)) {
        ResponsePoint p;
        p.frequency = f;
        p.magnitudeDb = toDb(smooth.at(f, smoothing));
        double u = f / response.binHz;
        // Keeps k + 1 inside the array; the spectrum needs at least two bins.
        size_t k = std::min(static_cast<size_t>(std::floor(u)), K - 2);
        double w = u - static_cast<double>(k);
        double phase = unwrapped[k] + (unwrapped[k + 1] - unwrapped[k]) * w;
        // Interpolated unwrapped and wrapped only now, since a line drawn across a 360-degree jump
        // would give false phases.
        double wrapped = std::remainder(phase, 2 * kPi);
        p.phaseDeg = wrapped * 180 / kPi;
        // -dphi/domega from the bins around f.
        size_t a = k > 0 ? k - 1 : 0, b = std::min(k + 2, K - 1);
        // Three bins apart in the middle, fewer at either end, hence the computed span.
        double domega = 2 * kPi * response.binHz * static_cast<double>(b - a);
        p.groupDelayMs = -(unwrapped[b] - unwrapped[a]) / domega * 1000;
        if (noise) {
            p.noiseDb = toDb(smoothNoise.at(f, smoothing));
            p.snrDb = p.magnitudeDb - p.noiseDb;
            p.validity = p.snrDb < minimumSnrDb ? Validity::Noise : Validity::Ok;
        } else {
            p.noiseDb = -INFINITY;
            p.snrDb = INFINITY;
            p.validity = Validity::Ok;
        }
        points.push_back(p);
    }
    return points;
}

}  // namespace measure
