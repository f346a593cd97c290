#include "noise/frequency_sweep.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

#include "host/host_services.h"
#include "noise/fft_adapter.h"
#include "noise/pending_sample_math.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Bins per stretch. The quantities of a stretch that need no predecessor (delays,
// quotients, angles) are formed two at a time into these stack rows, then the running
// sums go through them one bin after the other, in bin order, as the definitions add
// them; the cosines and sines of a stretch's angles again come two at a time.
constexpr int32_t kStretch = 256;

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

inline int32_t stretchAt(int32_t first, int32_t end) { return end - first < kStretch ? end - first : kStretch; }

// The bin numbers first and first + 1 as doubles.
inline __m128d binPair(int32_t first)
{
    return _mm_add_pd(_mm_set1_pd(static_cast<double>(first)), _mm_setr_pd(0.0, 1.0));
}

// The bins first .. first + count - 1, all below h: spectrum[2k - 1] = cos(angle) *
// magnitude[k] and spectrum[2k] = sin(angle) * magnitude[k], angle[i] that of bin first + i.
void writeBins(double* spectrum, const double* magnitude, const double* angle, int32_t first, int32_t count)
{
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const int32_t k = first + i;
        __m128d s;
        __m128d c;
        sineCosineOfPair(_mm_loadu_pd(angle + i), s, c);
        const __m128d m = _mm_loadu_pd(magnitude + k);
        const __m128d re = _mm_mul_pd(c, m);
        const __m128d im = _mm_mul_pd(s, m);
        _mm_storeu_pd(spectrum + 2 * k - 1, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(spectrum + 2 * k + 1, _mm_unpackhi_pd(re, im));
    }
    if (i < count) {
        const int32_t k = first + i;
        __m128d s;
        __m128d c;
        sineCosineOfPair(_mm_set1_pd(angle[i]), s, c);
        spectrum[2 * k - 1] = _mm_cvtsd_f64(c) * magnitude[k];
        spectrum[2 * k] = _mm_cvtsd_f64(s) * magnitude[k];
    }
}

// The real part of the last bin, alone at N - 1.
void writeLastBin(double* spectrum, const double* magnitude, double angle, int32_t h)
{
    spectrum[2 * h - 1] = _mm_cvtsd_f64(cosineOfPair(_mm_set1_pd(angle))) * magnitude[h];
}

void buildLinearSpectrum(FrequencySweepArrays& a, const SpectrumGrid& g, double amplitude)
{
    const int32_t h = g.h;
    double* magnitude = a.magnitude.data();
    double* spectrum = a.spectrum.data();

    vectorFill(sqrt(g.nd * 0.5) * amplitude, magnitude, h + 1);
    // Group delay rising in proportion to frequency: 0 at 0 Hz, the whole duration at
    // fs/2; τk = 0 + (T − 0) × (k / (N × 0.5)), φk = φ(k−1) − (Δf × 2π) × τk.
    const double step = g.deltaF * kTwoPi;
    const __m128d halfN = _mm_set1_pd(g.nd * 0.5);
    const __m128d duration = _mm_set1_pd(g.duration - 0.0);
    double phase = 0.0;
    double angle[kStretch + 1];
    spectrum[0] = magnitude[0];
    for (int32_t first = 1; first <= h; first += kStretch) {
        const int32_t count = stretchAt(first, h + 1);
        for (int32_t i = 0; i < count; i += 2) {  // one past count at most: the row has room
            const __m128d delay = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(duration, _mm_div_pd(binPair(first + i), halfN)));
            _mm_storeu_pd(angle + i, delay);
        }
        for (int32_t i = 0; i < count; ++i) {
            phase = phase - step * angle[i];
            angle[i] = phase;
        }
        // Bin h gives only its real part.
        const bool last = first + count - 1 == h;
        writeBins(spectrum, magnitude, angle, first, last ? count - 1 : count);
        if (last)
            writeLastBin(spectrum, magnitude, angle[count - 1], h);
    }
}

// False where the sample rate is too low for the band below 20 Hz to fit the bins
// (below 40 Hz): the sweep is then silent.
bool buildLogarithmicSpectrum(FrequencySweepArrays& arrays, const SpectrumGrid& g, double amplitude)
{
    const int32_t h = g.h;
    const double fs = g.fs, nd = g.nd, duration = g.duration;
    double* magnitude = arrays.magnitude.data();
    double* phase = arrays.phase.data();
    double* spectrum = arrays.spectrum.data();

    // The logarithmic axis runs from 1/N Hz to fs/2.
    const double c = (fs * 0.5) / (1.0 / nd);
    const double reference = floor(exp10Of(0.85 * log10Of(c)) * (1.0 / nd) / fs * nd);
    const double lowest = floor(20.0 / fs * nd);
    if (!(reference >= 0.0 && reference <= static_cast<double>(h)) || !(lowest >= 0.0 && lowest <= h))
        return false;
    const int32_t i0 = static_cast<int32_t>(reference);
    int32_t kmin = static_cast<int32_t>(lowest);
    if (kmin == 0)
        kmin = 1;
    if (kmin > h)
        return false;

    // 3 dB per octave down from the reference bin: magnitude[k] = magnitude[k - 1] /
    // sqrt(k / (k - 1)) upward. With i0 = 0 (a few samples at a high rate) the first
    // quotient, 1/0, is infinite and the division by its root gives magnitude[0] times
    // 0; that product is formed directly, so nothing divides by zero.
    magnitude[i0] = sqrt(nd * 0.5) * amplitude;
    int32_t firstFalling = i0 + 1;
    if (i0 == 0 && h >= 1) {
        magnitude[1] = magnitude[0] * 0.0;
        firstFalling = 2;
    }

    // Group delay rising with the logarithm of frequency: 0 at 1/N Hz, the whole
    // duration at fs/2; fk = k / N × fs, τk = ln(fk) × B / ln2 + A. The phases and the
    // falling magnitudes are both running results, taken in the same pass so that their
    // chains overlap.
    const double ln2 = logOf(2.0);
    const double b = (duration - 0.0) / (logOf(c) / ln2);
    const double a = 0.0 - (logOf(1.0 / nd) / ln2) * b;
    const double step = g.deltaF * kTwoPi;
    const __m128d vnd = _mm_set1_pd(nd);
    const __m128d one = _mm_set1_pd(1.0);
    double delay[kStretch + 1];
    double quotient[kStretch + 1];
    phase[0] = 0.0;
    for (int32_t first = 1; first <= h; first += kStretch) {
        const int32_t count = stretchAt(first, h + 1);
        for (int32_t i = 0; i < count; i += 2) {
            const __m128d k = binPair(first + i);
            const __m128d fk = _mm_mul_pd(_mm_div_pd(k, vnd), _mm_set1_pd(fs));
            const __m128d tau = _mm_add_pd(
                _mm_div_pd(_mm_mul_pd(logOfPair(fk), _mm_set1_pd(b)), _mm_set1_pd(ln2)), _mm_set1_pd(a));
            _mm_storeu_pd(delay + i, tau);
            // Bin 1 has no quotient (it is handled above); 1/1 keeps its lane harmless.
            const __m128d below = _mm_max_pd(_mm_sub_pd(k, one), one);
            _mm_storeu_pd(quotient + i, _mm_sqrt_pd(_mm_div_pd(k, below)));
        }
        int32_t i = 0;
        for (; i < count && first + i < firstFalling; ++i)
            phase[first + i] = phase[first + i - 1] - step * delay[i];
        for (; i < count; ++i) {
            const int32_t k = first + i;
            phase[k] = phase[k - 1] - step * delay[i];
            magnitude[k] = magnitude[k - 1] / quotient[i];
        }
    }
    // Rising towards 20 Hz from below the reference bin, flat under it.
    for (int32_t k = i0 - 1; k >= kmin; --k)
        magnitude[k] = sqrt(static_cast<double>(k + 1) / static_cast<double>(k)) * magnitude[k + 1];
    for (int32_t k = 0; k < kmin; ++k)
        magnitude[k] = magnitude[kmin];

    // The straight line through the last phase comes off the bins below h (a constant
    // delay); bin h takes the factor h / N × fs.
    spectrum[0] = magnitude[0];
    const __m128d halfN = _mm_set1_pd(nd * 0.5);
    const __m128d last = _mm_set1_pd(phase[h]);
    double angle[kStretch + 1];
    for (int32_t first = 1; first < h; first += kStretch) {
        const int32_t count = stretchAt(first, h);
        for (int32_t i = 0; i < count; i += 2) {
            // The second lane may be bin h: phase has h + 1 elements, so it is there.
            const __m128d line = _mm_mul_pd(_mm_div_pd(binPair(first + i), halfN), last);
            const __m128d theta = _mm_sub_pd(_mm_loadu_pd(phase + first + i), line);
            _mm_storeu_pd(angle + i, theta);
        }
        writeBins(spectrum, magnitude, angle, first, count);
    }
    const double thetaH = phase[h] - (static_cast<double>(h) / nd * fs) * phase[h];
    writeLastBin(spectrum, magnitude, thetaH, h);
    return true;
}

// The transform's output x sits in the buffer; this makes buffer[i] = window[i] × x[(i
// + shift) mod N], building the window on the way. The first shift values wait in
// scratch while the rest move forward, each read before its place is written.
//
// The window rises from 0 by 1/fadeIn per sample over the first fadeIn samples (its
// first value always 0), stays 1, and falls by 1/fadeOut per sample over the last
// fadeOut: each ramp a running sum, as in its definition. Where it is 1 the product is
// the value itself.
void shiftAndWindow(FrequencySweepArrays& a, int32_t n, int32_t shift, int32_t fadeIn, int32_t fadeOut)
{
    double* buffer = a.buffer.data();
    double* window = a.window.data();
    const double* saved = a.scratch.data();
    memcpy(a.scratch.data(), buffer, static_cast<size_t>(shift) * sizeof(double));
    const int32_t wrap = n - shift;  // from here on the values come from scratch
    auto shifted = [&](int32_t i) { return i < wrap ? buffer[i + shift] : saved[i - wrap]; };

    const int32_t rise = fadeIn > 1 ? fadeIn : 1;
    const int32_t fall = n - fadeOut;  // at or after rise: fadeIn <= N/2, fadeOut <= N/100
    window[0] = 0.0;
    buffer[0] = window[0] * shifted(0);
    // The steps only where a ramp has them: a fade of 0 samples has no step to divide.
    const double up = rise > 1 ? 1.0 / static_cast<double>(fadeIn) : 0.0;
    for (int32_t i = 1; i < rise; ++i) {
        window[i] = window[i - 1] + up;
        buffer[i] = window[i] * shifted(i);
    }
    vectorFill(1.0, window + rise, fall - rise);
    const int32_t moved = (wrap < fall ? wrap : fall) - rise;
    if (moved > 0)
        memmove(buffer + rise, buffer + rise + shift, static_cast<size_t>(moved) * sizeof(double));
    for (int32_t i = (wrap > rise ? wrap : rise); i < fall; ++i)
        buffer[i] = saved[i - wrap];
    const double down = fadeOut > 0 ? 1.0 / static_cast<double>(fadeOut) : 0.0;
    for (int32_t i = fall; i < n; ++i) {
        window[i] = window[i - 1] - down;
        buffer[i] = window[i] * shifted(i);
    }
}

}  // namespace

void releaseSweepTransform(PlugIn& p) { p.frequencySweep.release(); }

void synthesizeFrequencySweep(PlugIn& p)
{
    callHost(p, kHostBeginChange, 0, 0);
    if (!(static_cast<double>(p.sampleRate) > 0.0)) {
        callHost(p, kHostEndChange, 0, 0);
        return;  // the previous sweep and playback position stay
    }

    // Every synthesis starts from fresh arrays: allocate frees the previous ones first.
    FrequencySweepArrays& arrays = p.frequencySweep;
    int32_t order = 0;
    const int32_t n = transformLength(p.lengthSamples, order);
    const bool logarithmic = p.sweepLaw != kSweepLinear;
    bool built = n > 0 && arrays.allocate(order);
    if (built) {
        const SpectrumGrid grid(p, n);
        if (logarithmic)
            built = buildLogarithmicSpectrum(arrays, grid, p.amplitudeLinear);
        else
            buildLinearSpectrum(arrays, grid, p.amplitudeLinear);
    }
    if (built) {
        // The inverse writes every value of the buffer (which also starts zero-filled).
        fftInversePacked(arrays.spectrum.data(), arrays.buffer.data(), arrays.transform.get(), arrays.work.data());
        const double nd = static_cast<double>(n);
        const int32_t shift = logarithmic ? static_cast<int32_t>(floor(nd / 20.0)) : 0;
        const int32_t fadeIn = static_cast<int32_t>(floor(nd * (logarithmic ? 0.5 : 0.05)));
        const int32_t fadeOut = static_cast<int32_t>(floor(nd * 0.01));
        shiftAndWindow(arrays, n, shift, fadeIn, fadeOut);
    } else {
        // No sweep can be built for this length or rate, or memory ran short: nothing
        // is kept, and playback of an absent buffer is silence.
        arrays.release();
    }

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    callHost(p, kHostEndChange, 0, 0);
}
