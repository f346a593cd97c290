#include "deconvolution.h"

#include <algorithm>
#include <cmath>

#include "synth/pi.h"

namespace measure {

namespace {

const double kEdgeOctaves = 1.0 / 3.0;

// A piece's transform (about 3 passes), the first pieces kept while the latency is found,
// the averaged passes and the stimulus take about 110 bytes a sample of the pass: this
// many stay within the 3 GB a 32-bit process can use.
const int64_t kMaxPassLength = 24000000;

// 0 inside the band, 1 well outside, a raised cosine over kEdgeOctaves beyond each edge.
double outsideness(double f, const Band& band)
{
    if (f <= 0)
        return 1;
    double below = std::log2(band.lo / f), above = std::log2(f / band.hi);
    double d = std::max(below, above);
    if (d <= 0)
        return 0;
    if (d >= kEdgeOctaves)
        return 1;
    return 0.5 - 0.5 * std::cos(kPi * d / kEdgeOctaves);
}

}  // namespace

Band defaultBand(const SweepInfo& sweep, int32_t sampleRate)
{
    Band b;
    b.lo = 20;
    b.hi = 0.95 * 0.5 * sampleRate;
    if (sweep.law != SweepLaw::None && sweep.domain == SweepDomain::Time && sweep.f2 > sweep.f1) {
        b.lo = sweep.f1 * std::pow(2.0, 1.0 / 6);
        b.hi = std::min(sweep.f2 * std::pow(2.0, -1.0 / 6), b.hi);
    }
    return b;
}

double regularisationDb(double f, const Band& band, const Regularisation& reg)
{
    double w = outsideness(f, band);
    return reg.inDb + (reg.outDb - reg.inDb) * w;
}

std::vector<double> inverseFilter(const std::vector<double>& pass, const SweepInfo& sweep)
{
    if (sweep.law != SweepLaw::Logarithmic || pass.empty())
        return {};
    const int64_t L = static_cast<int64_t>(pass.size());
    std::vector<double> inv(L);
    const double rate = sweep.logSpan() / static_cast<double>(L);
    // Sample n of the filter is sample L-1-n of the sweep, whose frequency is
    // fStart e^(rate (L-1-n)); the envelope follows that frequency.
    for (int64_t n = 0; n < L; ++n) {
        int64_t m = L - 1 - n;
        inv[n] = pass[m] * std::exp(-rate * static_cast<double>(n));
    }
    // Unity gain at the geometric middle of the band.
    int64_t size = nextPowerOfTwo(2 * L);
    RealFft fft(size);
    double lo = sweep.domain == SweepDomain::Frequency ? 20.0 : sweep.f1;
    double hi = sweep.domain == SweepDomain::Frequency ? 0.45 * sweep.sampleRate : sweep.f2;
    double mid = std::sqrt(lo * hi);
    // Average over a third of an octave around the middle, which evens out the ripple;
    // of the sweep's spectrum only those bins are kept.
    std::vector<int64_t> inThird;
    std::vector<Complex> X;
    std::copy(pass.begin(), pass.end(), fft.samples());
    std::fill(fft.samples() + L, fft.samples() + size, 0.0);
    fft.forwardInPlace();
    for (int64_t k = 1; k < fft.bins(); ++k) {
        double f = static_cast<double>(k) * sweep.sampleRate / static_cast<double>(size);
        if (f < mid * std::pow(2.0, -1.0 / 6) || f > mid * std::pow(2.0, 1.0 / 6))
            continue;
        inThird.push_back(k);
        X.push_back(fft.spectrum()[k]);
    }
    std::copy(inv.begin(), inv.end(), fft.samples());
    std::fill(fft.samples() + L, fft.samples() + size, 0.0);
    fft.forwardInPlace();
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < inThird.size(); ++i) {
        sum += std::abs(X[i] * fft.spectrum()[inThird[i]]);
        ++count;
    }
    double gain = count > 0 ? sum / count : 1;
    if (gain > 0)
        for (double& v : inv)
            v /= gain;
    return inv;
}

StreamedDeconvolution::StreamedDeconvolution(const DeconvolutionKernel& kernel, int64_t frames, int64_t singleLimit)
    : passLength_(static_cast<int64_t>(kernel.pass->size())), frames_(frames)
{
    const int64_t L = passLength_;
    const bool inverse = kernel.inverse && !kernel.inverse->empty();
    // The kernel's energy lies at lags -(L - 1)..0; the division's band edges ring beyond
    // that for some periods of the lowest frequency: a second, or a quarter pass if longer.
    const int64_t margin = std::max(L / 4, std::min<int64_t>(L, kernel.sampleRate));
    const int64_t pieceSize = fastFftSize(2 * (L + 2 * margin));
    const int64_t wholeSize = fastFftSize(frames + L);
    partitioned_ = wholeSize > (singleLimit > 0 ? singleLimit : pieceSize);
    const int64_t N = partitioned_ ? pieceSize : wholeSize;
    fft_.reset(new RealFft(N));
    double* buf = fft_->samples();
    const Complex* spec = fft_->spectrum();
    const int64_t bins = fft_->bins();
    const double rate = kernel.sampleRate;
    std::fill(buf, buf + N, 0.0);
    if (!inverse) {
        std::copy(kernel.pass->begin(), kernel.pass->end(), buf);
        fft_->forwardInPlace();
        double peak = 0;
        for (int64_t k = 0; k < bins; ++k)
            peak = std::max(peak, std::norm(spec[k]));
        kernel_.resize(static_cast<size_t>(bins));
        const Band& band = kernel.band;
        // Inside the band and well outside it the regularisation is constant.
        const double epsIn = peak * std::pow(10.0, regularisationDb(0.5 * (band.lo + band.hi), band, kernel.reg) / 10.0);
        const double epsOut = peak * std::pow(10.0, regularisationDb(0, band, kernel.reg) / 10.0);
        const double inLo = band.lo * (1 + 1e-9), inHi = band.hi * (1 - 1e-9);
        const double outLo = band.lo * std::pow(2.0, -kEdgeOctaves) * (1 - 1e-9);
        const double outHi = band.hi * std::pow(2.0, kEdgeOctaves) * (1 + 1e-9);
        for (int64_t k = 0; k < bins; ++k) {
            double f = static_cast<double>(k) * rate / static_cast<double>(N);
            double eps = f >= inLo && f <= inHi    ? epsIn
                         : f <= outLo || f >= outHi ? epsOut
                                                    : peak * std::pow(10.0, regularisationDb(f, band, kernel.reg) / 10.0);
            kernel_[k] = std::conj(spec[k]) / (std::norm(spec[k]) + eps);
        }
    } else {
        // Lag 0 of the response lies at tap L - 1 of the filter.
        const std::vector<double>& v = *kernel.inverse;
        const int64_t shift = static_cast<int64_t>(v.size()) - 1;
        for (int64_t j = 0; j <= shift; ++j)
            buf[(j - shift + N) % N] = v[j];
        fft_->forwardInPlace();
        kernel_.assign(spec, spec + bins);
    }
    const double scale = 1.0 / static_cast<double>(N);
    for (int64_t k = 0; k < bins; ++k) {
        double f = static_cast<double>(k) * rate / static_cast<double>(N);
        double g = k > 0 && kernel.correction ? std::pow(10.0, -kernel.correction(f) / 20.0) * scale : scale;
        kernel_[k] *= g;
    }
    if (partitioned_) {
        // The kernel in time, cut to lags -(L - 1) - margin .. margin.
        std::copy(kernel_.begin(), kernel_.end(), fft_->spectrum());
        fft_->inverseInPlace();
        std::fill(buf + margin + 1, buf + (N - (L - 1) - margin), 0.0);
        fft_->forwardInPlace();
        kernel_.assign(spec, spec + bins);
        for (Complex& c : kernel_)
            c *= scale;
        margin_ = margin;
        step_ = N - (L + 2 * margin) + 1;
    }
    nextLag_ = firstLag();
}

bool StreamedDeconvolution::next(const RecordingReader& read, const double** data, int64_t* lag, int64_t* count,
                                 std::string* error)
{
    RealFft& fft = *fft_;
    const int64_t N = fft.size();
    double* buf = fft.samples();
    auto convolve = [&](int64_t start, int64_t available) {
        int64_t n = std::max<int64_t>(0, std::min(N, available));
        if (!read(start, n, buf)) {
            *error = "the recording could not be read";
            return false;
        }
        std::fill(buf + n, buf + N, 0.0);
        fft.forwardInPlace();
        Complex* spec = fft.spectrum();
        for (int64_t k = 0; k < fft.bins(); ++k)
            spec[k] *= kernel_[k];
        fft.inverseInPlace();
        return true;
    };
    if (!partitioned_) {
        if (stage_ == 0) {
            if (!convolve(0, frames_))
                return false;
            stage_ = 1;
            *data = buf + N - (passLength_ - 1);
            *lag = -(passLength_ - 1);
            *count = passLength_ - 1;
            return true;
        }
        if (stage_ == 1) {
            stage_ = 2;
            *data = buf;
            *lag = 0;
            *count = frames_;
            return true;
        }
        return false;
    }
    if (nextLag_ >= frames_)
        return false;
    const int64_t s = nextLag_;
    if (!convolve(s - margin_, frames_ - (s - margin_)))
        return false;
    *data = buf + margin_;
    *lag = s;
    *count = std::min(step_, frames_ - s);
    nextLag_ += step_;
    return true;
}

int64_t StreamedDeconvolution::maxPassLength() { return kMaxPassLength; }

}  // namespace measure
