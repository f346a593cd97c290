#include "noise/frequency_sweep.h"

#include <math.h>
#include <string.h>

#include "host/host_services.h"
#include "noise/fft_adapter.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The number of points a synthesis works on: the largest power of two not above
// lengthSamples (lengthSamples itself in the "Frequency" domain, where it is always a
// power of two), or 0 where no sweep can be built: a length below 2 has no spectrum,
// one above kMaxFrequencySweepLength (only reachable around the setters) would not fit.
int32_t transformLength(int32_t lengthSamples, int32_t& order)
{
    order = 0;
    if (lengthSamples < 2 || lengthSamples > kMaxFrequencySweepLength)
        return 0;
    while ((int64_t{2} << order) <= lengthSamples)
        ++order;
    return int32_t{1} << order;
}

bool transformReady(const PlugIn& p, int32_t n)
{
    const int32_t h = n / 2;
    return p.fftSpec && p.sweepMagnitude.size() == h + 1 && p.sweepPhase.size() == h + 1 &&
           p.sweepSpectrum.size() == n && p.sweepBuffer.size() == n && p.sweepWindow.size() == n &&
           p.sweepScratch.size() == n;
}

// The quantities both spectra are built from: h = N / 2 bins above 0 Hz, each
// Δf = fs / N wide, over a duration T = N / fs.
struct SpectrumGrid {
    explicit SpectrumGrid(const PlugIn& p, int32_t n)
        : h(n / 2), fs(static_cast<double>(p.sampleRate)), nd(static_cast<double>(n)), deltaF(fs / nd),
          duration(nd / fs)
    {
    }
    int32_t h;
    double fs, nd, deltaF, duration;
};

void buildLinearSpectrum(PlugIn& p, int32_t n)
{
    const SpectrumGrid g(p, n);
    const int32_t h = g.h;
    const double nd = g.nd, deltaF = g.deltaF, duration = g.duration;
    double* magnitude = p.sweepMagnitude.data();
    double* spectrum = p.sweepSpectrum.data();

    vectorFill(sqrt(nd * 0.5) * p.amplitudeLinear, magnitude, h + 1);
    // Group delay rising in proportion to frequency: 0 at 0 Hz, the whole duration at fs/2.
    double phase = 0.0;
    spectrum[0] = magnitude[0];
    for (int32_t k = 1; k <= h; ++k) {
        const double delay = 0.0 + (duration - 0.0) * (static_cast<double>(k) / (nd * 0.5));
        phase = phase - (deltaF * kTwoPi) * delay;
        spectrum[2 * k - 1] = cos(phase) * magnitude[k];
        if (k != h)
            spectrum[2 * k] = sin(phase) * magnitude[k];
    }
}

// False where the sample rate is too low for the band below 20 Hz to fit the bins
// (below 40 Hz): the sweep is then silent.
bool buildLogarithmicSpectrum(PlugIn& p, int32_t n)
{
    const SpectrumGrid g(p, n);
    const int32_t h = g.h;
    const double fs = g.fs, nd = g.nd, deltaF = g.deltaF, duration = g.duration;
    double* magnitude = p.sweepMagnitude.data();
    double* phase = p.sweepPhase.data();
    double* spectrum = p.sweepSpectrum.data();

    // The logarithmic axis runs from 1/N Hz to fs/2.
    const double c = (fs * 0.5) / (1.0 / nd);
    const double reference = floor(pow(10.0, 0.85 * log10(c)) * (1.0 / nd) / fs * nd);
    const double lowest = floor(20.0 / fs * nd);
    if (!(reference >= 0.0 && reference <= static_cast<double>(h)) || !(lowest >= 0.0 && lowest <= h))
        return false;
    const int32_t i0 = static_cast<int32_t>(reference);
    int32_t kmin = static_cast<int32_t>(lowest);
    if (kmin == 0)
        kmin = 1;
    if (kmin > h)
        return false;

    // 3 dB per octave down from the reference bin, flat below 20 Hz.
    magnitude[i0] = sqrt(nd * 0.5) * p.amplitudeLinear;
    for (int32_t k = i0 + 1; k <= h; ++k)
        magnitude[k] = magnitude[k - 1] / sqrt(static_cast<double>(k) / static_cast<double>(k - 1));
    for (int32_t k = i0 - 1; k >= kmin; --k)
        magnitude[k] = sqrt(static_cast<double>(k + 1) / static_cast<double>(k)) * magnitude[k + 1];
    for (int32_t k = 0; k < kmin; ++k)
        magnitude[k] = magnitude[kmin];

    // Group delay rising with the logarithm of frequency: 0 at 1/N Hz, the whole
    // duration at fs/2.
    const double ln2 = log(2.0);
    const double b = (duration - 0.0) / (log(c) / ln2);
    const double a = 0.0 - (log(1.0 / nd) / ln2) * b;
    phase[0] = 0.0;
    for (int32_t k = 1; k <= h; ++k) {
        const double fk = static_cast<double>(k) / nd * fs;
        const double delay = log(fk) * b / ln2 + a;
        phase[k] = phase[k - 1] - (deltaF * kTwoPi) * delay;
    }

    // The straight line through the last phase comes off the bins below h (a constant
    // delay); bin h takes the factor h / N * fs.
    spectrum[0] = magnitude[0];
    for (int32_t k = 1; k < h; ++k) {
        const double theta = phase[k] - (static_cast<double>(k) / (nd * 0.5)) * phase[h];
        spectrum[2 * k - 1] = cos(theta) * magnitude[k];
        spectrum[2 * k] = sin(theta) * magnitude[k];
    }
    const double thetaH = phase[h] - (static_cast<double>(h) / nd * fs) * phase[h];
    spectrum[n - 1] = cos(thetaH) * magnitude[h];
    return true;
}

// Moves the sweep a samples earlier, circularly.
void shiftLeft(PlugIn& p, int32_t n, int32_t a)
{
    if (a < 1 || a >= n)
        return;
    double* buffer = p.sweepBuffer.data();
    double* scratch = p.sweepScratch.data();
    memcpy(scratch, buffer, static_cast<size_t>(a) * sizeof(double));
    memmove(buffer, buffer + a, static_cast<size_t>(n - a) * sizeof(double));
    memcpy(buffer + (n - a), scratch, static_cast<size_t>(a) * sizeof(double));
}

void applyWindow(PlugIn& p, int32_t n, bool logarithmic)
{
    const double nd = static_cast<double>(n);
    double* window = p.sweepWindow.data();
    vectorFill(1.0, window, n);
    const int32_t fadeIn = static_cast<int32_t>(floor(nd * (logarithmic ? 0.5 : 0.05)));
    const int32_t fadeOut = static_cast<int32_t>(floor(nd * 0.01));
    window[0] = 0.0;
    if (fadeIn > 1) {
        for (int32_t i = 1; i <= fadeIn - 1; ++i)
            window[i] = window[i - 1] + 1.0 / static_cast<double>(fadeIn);
    }
    // fadeOut < n, so the ramp starts at 1 or later and window[i - 1] exists.
    for (int32_t i = n - fadeOut; i <= n - 1; ++i)
        window[i] = window[i - 1] - 1.0 / static_cast<double>(fadeOut);
    vectorMultiplyInPlace(window, p.sweepBuffer.data(), n);
}

}  // namespace

void createSweepTransform(PlugIn& p)
{
    int32_t order = 0;
    const int32_t n = transformLength(p.lengthSamples, order);
    if (n == 0)
        return;
    const int32_t h = n / 2;
    p.sweepMagnitude.allocate(h + 1);
    p.sweepSpectrum.allocate(n);
    p.sweepBuffer.allocate(n);
    p.sweepWindow.allocate(n);
    p.sweepPhase.allocate(h + 1);
    p.sweepScratch.allocate(n);
    p.fftSpec = fftCreate(order, kDivideInverseByN);
    const int32_t workBytes = fftWorkSize(p.fftSpec);
    if (workBytes > 0)
        p.fftWorkBuffer.allocate(workBytes);
}

void releaseSweepTransform(PlugIn& p)
{
    p.sweepMagnitude.release();
    p.sweepSpectrum.release();
    p.sweepBuffer.release();
    p.sweepWindow.release();
    p.sweepPhase.release();
    p.sweepScratch.release();
    p.fftWorkBuffer.release();
    if (p.fftSpec) {
        fftRelease(p.fftSpec);
        p.fftSpec = nullptr;
    }
}

void synthesizeFrequencySweep(PlugIn& p)
{
    callHost(p, kHostBeginChange, 0, 0);
    if (!(static_cast<double>(p.sampleRate) > 0.0)) {
        callHost(p, kHostEndChange, 0, 0);
        return;  // the previous sweep and playback position stay
    }

    releaseSweepTransform(p);
    createSweepTransform(p);

    int32_t order = 0;
    const int32_t n = transformLength(p.lengthSamples, order);
    const bool logarithmic = p.sweepLaw != kSweepLinear;
    const bool workReady = fftWorkSize(p.fftSpec) <= p.fftWorkBuffer.size();
    bool built = n > 0 && transformReady(p, n) && workReady;
    if (built) {
        vectorFill(0.0, p.sweepBuffer.data(), n);
        if (logarithmic)
            built = buildLogarithmicSpectrum(p, n);
        else
            buildLinearSpectrum(p, n);
    }
    if (built) {
        fftInversePacked(p.sweepSpectrum.data(), p.sweepBuffer.data(), p.fftSpec, p.fftWorkBuffer.data());
        if (logarithmic)
            shiftLeft(p, n, static_cast<int32_t>(floor(static_cast<double>(n) / 20.0)));
        applyWindow(p, n, logarithmic);
    } else {
        // No sweep can be built for this length or rate, or memory ran short: nothing
        // is kept, and playback of an absent buffer is silence.
        releaseSweepTransform(p);
    }

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    callHost(p, kHostEndChange, 0, 0);
}
