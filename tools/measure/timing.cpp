/*
 * Locates responses in a deconvolved buffer to a whole sample, refines the distance between two of
 * them by the phase of their spectra, and averages repeated passes. The peak search clamps its
 * range to the buffer; the other two read through atLag(), which wraps around, so their buffers
 * must not be empty once they read.
 */
#include "timing.h"

#include <algorithm>
#include <cmath>

#include "fft.h"
#include "synth/pi.h"

namespace measure {

int64_t peakIndex(const std::vector<double>& h, int64_t first, int64_t last)
{
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, static_cast<int64_t>(h.size()));
    int64_t best = first;
    // Any magnitude beats -1, so a silent range gives its first index. Equal peaks keep the
    // earliest, and an empty range returns the clamped first.
    double bestValue = -1;
    for (int64_t i = first; i < last; ++i) {
        double a = std::fabs(h[i]);
        if (a > bestValue) {
            bestValue = a;
            best = i;
        }
    }
    return best;
}

double subSampleOffset(const std::vector<double>& h, int64_t peak, const std::vector<double>& ref, int64_t refPeak,
                       int64_t lead, int64_t segmentLength, double maxFraction)
{
    int64_t size = nextPowerOfTwo(segmentLength);
    std::vector<double> a(size, 0.0), b(size, 0.0);
    for (int64_t i = 0; i < segmentLength; ++i) {
        // A Hann window keeps the segment's edges out of the phase.
        double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / segmentLength);
        a[i] = atLag(h, peak - lead + i) * w;
        b[i] = atLag(ref, refPeak - lead + i) * w;
    }
    RealFft fft(size);
    std::vector<Complex> A, B;
    fft.forward(a.data(), size, &A);
    fft.forward(b.data(), size, &B);
    // Weighted least squares of phase = -omega d through the origin, the phase unwrapped
    // from bin to bin.
    double num = 0, den = 0, previous = 0, unwrapped = 0;
    int64_t maxBin = static_cast<int64_t>(maxFraction * (size / 2));
    for (int64_t k = 1; k <= maxBin; ++k) {
        Complex c = A[k] * std::conj(B[k]);
        double w = std::abs(c);
        // Written as a negation so that a NaN weight is skipped along with a zero one.
        if (!(w > 0))
            continue;
        double p = std::arg(c);
        double d = p - previous;
        // Brings the step into -pi..pi: from 3.0 to -3.0 the raw -6.0 becomes about +0.28.
        d -= 2 * kPi * std::round(d / (2 * kPi));
        unwrapped += d;
        previous = p;
        double omega = 2 * kPi * k / size;
        num += w * omega * unwrapped;
        den += w * omega * omega;
    }
    // A later h has a falling phase, so the sign is turned: a slope of -0.25 adds 0.25 samples.
    double fraction = den > 0 ? -num / den : 0;
    return static_cast<double>(peak - refPeak) + fraction;
}

std::vector<double> averagePasses(const std::vector<double>& h, const std::vector<int64_t>& starts, int64_t before,
                                  int64_t after)
{
    std::vector<double> out(static_cast<size_t>(before + after), 0.0);
    if (starts.empty())
        return out;
    for (int64_t s : starts)
        for (int64_t lag = -before; lag < after; ++lag)
            out[lag + before] += atLag(h, s + lag);
    const double scale = 1.0 / static_cast<double>(starts.size());
    for (double& v : out)
        v *= scale;
    return out;
}

}  // namespace measure
