#include "noise/frequency_sweep.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

#include "host/host_services.h"
#include "noise/fft_adapter.h"
#include "noise/frequency_sweep_law.h"
#include "synth/pi.h"
#include "synth/sample_math.h"

namespace {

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
// Δf = fs / N wide, over a duration T = N / fs. N and N/2 are powers of two, so a
// division by either is the multiplication by its reciprocal, to the bit.
struct SpectrumGrid {
    explicit SpectrumGrid(const PlugIn& p, int32_t n)
        : h(n / 2), fs(static_cast<double>(p.sampleRate)), nd(static_cast<double>(n)), deltaF(fs / nd),
          duration(nd / fs), perN(1.0 / nd), perHalfN(1.0 / (nd * 0.5))
    {
    }
    int32_t h;
    double fs, nd, deltaF, duration;
    double perN, perHalfN;
};

// Every running quantity (phase, magnitude, window) is formed one bin or sample after
// the other, in order, as its definition adds it; everything that needs no predecessor
// is formed two bins at a time in the same loop, so the chains run in the shadow of the
// paired cosines and sines and logarithms.

inline __m128d both(double v) { return _mm_set1_pd(v); }
inline double lane0(__m128d v) { return _mm_cvtsd_f64(v); }
inline double lane1(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// The bin numbers k and k + 1 as doubles.
inline __m128d binPair(int32_t k) { return _mm_add_pd(both(static_cast<double>(k)), _mm_setr_pd(0.0, 1.0)); }

// Bins k and k + 1, both below h, from their angles and magnitudes: the real and
// imaginary parts at 2k - 1 .. 2k + 2.
inline void storeBinPair(double* spectrum, int32_t k, __m128d angle, __m128d magnitude)
{
    __m128d s;
    __m128d c;
    sineCosineOfPair(angle, s, c);
    const __m128d re = _mm_mul_pd(c, magnitude);
    const __m128d im = _mm_mul_pd(s, magnitude);
    _mm_storeu_pd(spectrum + 2 * k - 1, _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(spectrum + 2 * k + 1, _mm_unpackhi_pd(re, im));
}

// One bin below h; its angle goes through the pair function like every other.
inline void storeBin(double* spectrum, int32_t k, double angle, double magnitude)
{
    __m128d s;
    __m128d c;
    sineCosineOfPair(both(angle), s, c);
    spectrum[2 * k - 1] = lane0(c) * magnitude;
    spectrum[2 * k] = lane0(s) * magnitude;
}

// Bin h gives only its real part, alone at N - 1.
inline void storeLastBin(double* spectrum, int32_t h, double angle, double magnitude)
{
    spectrum[2 * h - 1] = lane0(cosineOfPair(both(angle))) * magnitude;
}

void buildLinearSpectrum(FrequencySweepArrays& a, const SpectrumGrid& g, double amplitude)
{
    const int32_t h = g.h;
    double* spectrum = a.spectrum.data();

    // One flat magnitude for every bin.
    const double level = sqrt(g.nd * 0.5) * amplitude;
    const __m128d levels = both(level);
    // Group delay rising in proportion to frequency: 0 at 0 Hz, the whole duration at
    // fs/2; τk = 0 + (T − 0) × (k / (N × 0.5)), φk = φ(k−1) − (Δf × 2π) × τk.
    const double step = g.deltaF * kTwoPi;
    const __m128d perHalfN = both(g.perHalfN);
    const __m128d duration = both(g.duration - 0.0);
    auto delays = [&](int32_t k) { return _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(duration, _mm_mul_pd(binPair(k), perHalfN))); };
    double phase = 0.0;
    spectrum[0] = level;
    int32_t k = 1;
    for (; k + 1 < h; k += 2) {
        const __m128d tau = delays(k);
        const double first = phase - step * lane0(tau);
        phase = first - step * lane1(tau);
        storeBinPair(spectrum, k, _mm_setr_pd(first, phase), levels);
    }
    for (; k <= h; ++k) {
        phase = phase - step * lane0(delays(k));
        if (k < h)
            storeBin(spectrum, k, phase, level);
        else
            storeLastBin(spectrum, h, phase, level);
    }
}

// The logarithmic law builds its magnitudes and phases inside the spectrum itself, each
// bin's pair of places holding them until the bin is written: the magnitude of bin k
// (or first the quotient its chain divides by) where its real part goes, at 2k − 1 (0
// for bin 0, N − 1 for bin h), its phase where its imaginary part goes, at 2k (bin h's
// phase is kept apart: it has no place).
inline double& magnitudeOf(double* spectrum, int32_t k) { return spectrum[k > 0 ? 2 * k - 1 : 0]; }

// The logarithmic law's bins from..to - 1 (all below h): θk = phase[k] − (k / (N ×
// 0.5)) × phase[h]. Chained: the magnitude's place holds the quotient sqrt(k / (k − 1))
// on entry, and the magnitude is that of bin k − 1, carried in previous, divided by it.
template <bool chained>
void storeLogarithmicBins(double* spectrum, const SpectrumGrid& g, double lastPhase, int32_t from, int32_t to,
                          double& previous)
{
    const __m128d perHalfN = both(g.perHalfN);
    const __m128d last = both(lastPhase);
    int32_t k = from;
    for (; k + 1 < to; k += 2) {
        // (magnitude, phase) of bins k and k + 1.
        const __m128d low = _mm_loadu_pd(spectrum + 2 * k - 1);
        const __m128d high = _mm_loadu_pd(spectrum + 2 * k + 1);
        const __m128d angles =
            _mm_sub_pd(_mm_unpackhi_pd(low, high), _mm_mul_pd(_mm_mul_pd(binPair(k), perHalfN), last));
        __m128d pair;
        if (chained) {
            const double first = previous / lane0(low);
            previous = first / lane0(high);
            pair = _mm_setr_pd(first, previous);
        } else {
            pair = _mm_unpacklo_pd(low, high);
        }
        storeBinPair(spectrum, k, angles, pair);
    }
    if (k < to) {
        double magnitude = spectrum[2 * k - 1];
        if (chained) {
            magnitude = previous / magnitude;
            previous = magnitude;
        }
        const double angle = spectrum[2 * k] - (static_cast<double>(k) * g.perHalfN) * lastPhase;
        storeBin(spectrum, k, angle, magnitude);
    }
}

// False where the sample rate is too low for the band below 20 Hz to fit the bins
// (below 40 Hz): the sweep is then silent.
bool buildLogarithmicSpectrum(FrequencySweepArrays& arrays, const SpectrumGrid& g, double amplitude)
{
    const int32_t h = g.h;
    const double fs = g.fs, nd = g.nd, duration = g.duration;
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

    // Group delay rising with the logarithm of frequency: 0 at 1/N Hz, the whole
    // duration at fs/2; fk = k / N × fs, τk = ln(fk) × B / ln2 + A. The pass also
    // leaves the magnitude's quotients sqrt(k / (k − 1)) in the magnitudes' places.
    const double ln2 = logOf(2.0);
    const double b = (duration - 0.0) / (logOf(c) / ln2);
    const double a = 0.0 - (logOf(1.0 / nd) / ln2) * b;
    const double step = g.deltaF * kTwoPi;
    double running = 0.0;  // phase[k - 1], kept in a register
    double lastPhase = 0.0;
    int32_t k = 1;
    for (; k <= h; k += 2) {
        const __m128d bins = binPair(k);
        const __m128d fk = _mm_mul_pd(_mm_mul_pd(bins, both(g.perN)), both(fs));
        const __m128d tau = _mm_add_pd(_mm_div_pd(_mm_mul_pd(logOfPair(fk), both(b)), both(ln2)), both(a));
        // Bin 1 has no quotient (below); 1/1 keeps its lane harmless.
        const __m128d below = _mm_max_pd(_mm_sub_pd(bins, both(1.0)), both(1.0));
        const __m128d quotient = _mm_sqrt_pd(_mm_div_pd(bins, below));
        const double first = running - step * lane0(tau);
        running = first;
        if (k + 1 < h) {
            running = first - step * lane1(tau);
            const __m128d phases = _mm_setr_pd(first, running);
            _mm_storeu_pd(spectrum + 2 * k - 1, _mm_unpacklo_pd(quotient, phases));
            _mm_storeu_pd(spectrum + 2 * k + 1, _mm_unpackhi_pd(quotient, phases));
        } else if (k + 1 == h) {
            _mm_storeu_pd(spectrum + 2 * k - 1, _mm_unpacklo_pd(quotient, both(first)));
            running = first - step * lane1(tau);
            lastPhase = running;
            spectrum[2 * h - 1] = lane1(quotient);
        } else {  // k == h
            lastPhase = first;
            spectrum[2 * h - 1] = lane0(quotient);
        }
    }

    // 3 dB per octave down from the reference bin: magnitude[k] = magnitude[k − 1] /
    // sqrt(k / (k − 1)) upward, sqrt((k + 1) / k) × magnitude[k + 1] downward, and flat
    // below 20 Hz. With i0 = 0 (a few samples at a high rate) the first quotient, 1/0, is
    // infinite and the division by its root gives magnitude[0] times 0; that product is
    // formed directly, so nothing divides by zero. The upward chain goes as far as the
    // flat part needs it here, the rest of it while the bins are written.
    magnitudeOf(spectrum, i0) = sqrt(nd * 0.5) * amplitude;
    int32_t rising = i0 + 1;  // the first bin of the upward chain not yet formed
    if (i0 == 0) {
        magnitudeOf(spectrum, 1) = magnitudeOf(spectrum, 0) * 0.0;
        rising = 2;
    }
    for (; rising <= kmin; ++rising)
        magnitudeOf(spectrum, rising) = magnitudeOf(spectrum, rising - 1) / magnitudeOf(spectrum, rising);
    for (k = i0 - 1; k >= kmin; --k)
        magnitudeOf(spectrum, k) = sqrt(static_cast<double>(k + 1) / static_cast<double>(k)) * magnitudeOf(spectrum, k + 1);
    const double flat = magnitudeOf(spectrum, kmin);
    for (k = 0; k < kmin; ++k)
        magnitudeOf(spectrum, k) = flat;

    // The straight line through the last phase comes off the bins below h (a constant
    // delay); bin h takes the factor h / N × fs. Bin 0 is its magnitude, in place.
    double previous = magnitudeOf(spectrum, rising - 1);
    const int32_t chainFrom = rising < h ? rising : h;
    storeLogarithmicBins<false>(spectrum, g, lastPhase, 1, chainFrom, previous);
    storeLogarithmicBins<true>(spectrum, g, lastPhase, chainFrom, h, previous);
    double magnitudeH = spectrum[2 * h - 1];
    if (rising <= h)
        magnitudeH = previous / magnitudeH;
    const double thetaH = lastPhase - (static_cast<double>(h) / nd * fs) * lastPhase;
    storeLastBin(spectrum, h, thetaH, magnitudeH);
    return true;
}

// The transform's output x sits in the buffer; this makes buffer[i] = window[i] × x[(i
// + shift) mod N]. The first shift values wait in scratch while the rest move forward,
// each read before its place is written; scratch is zero again at the end.
//
// The window rises from 0 by 1/fadeIn per sample over the first fadeIn samples (its
// first value always 0), stays 1, and falls by 1/fadeOut per sample over the last
// fadeOut: each ramp a running sum, as in its definition, formed on the way and kept
// nowhere. Where it is 1 the product is the value itself.
void shiftAndWindow(FrequencySweepArrays& a, int32_t n, int32_t shift, int32_t fadeIn, int32_t fadeOut)
{
    double* buffer = a.buffer.data();
    const double* saved = a.scratch.data();
    memcpy(a.scratch.data(), buffer, static_cast<size_t>(shift) * sizeof(double));
    const int32_t wrap = n - shift;  // from here on the values come from scratch
    auto shifted = [&](int32_t i) { return i < wrap ? buffer[i + shift] : saved[i - wrap]; };

    const int32_t rise = fadeIn > 1 ? fadeIn : 1;
    const int32_t fall = n - fadeOut;  // after rise: fadeIn <= N/2, fadeOut <= N/100, N >= 2
    double gain = 0.0;  // window[i - 1], kept in a register
    buffer[0] = gain * shifted(0);
    // The steps only where a ramp has them: a fade of 0 samples has no step to divide.
    const double up = rise > 1 ? 1.0 / static_cast<double>(fadeIn) : 0.0;
    for (int32_t i = 1; i < rise; ++i) {
        gain = gain + up;
        buffer[i] = gain * shifted(i);
    }
    const int32_t moved = (wrap < fall ? wrap : fall) - rise;
    if (moved > 0)
        memmove(buffer + rise, buffer + rise + shift, static_cast<size_t>(moved) * sizeof(double));
    for (int32_t i = (wrap > rise ? wrap : rise); i < fall; ++i)
        buffer[i] = saved[i - wrap];
    const double down = fadeOut > 0 ? 1.0 / static_cast<double>(fadeOut) : 0.0;
    gain = 1.0;  // window[fall - 1], in the flat part
    for (int32_t i = fall; i < n; ++i) {
        gain = gain - down;
        buffer[i] = gain * shifted(i);
    }
    // Scratch goes back to zeros, as a kept one must be for the next synthesis.
    memset(a.scratch.data(), 0, static_cast<size_t>(shift) * sizeof(double));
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

    // Every synthesis starts from zero-filled arrays, those of the previous one where
    // the length is the same.
    FrequencySweepArrays& arrays = p.frequencySweep;
    int32_t order = 0;
    const int32_t n = transformLength(p.lengthSamples, order);
    const bool logarithmic = p.sweepLaw != kSweepLinear;
    bool built = n > 0 && arrays.prepare(order);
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
        const int32_t shift = logarithmic ? frequencySweepShift(n) : 0;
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
