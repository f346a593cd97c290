#include "noise/noise_buffers.h"

#include "host/host_services.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"
#include "synth/sample_kinds.h"

namespace {

// Values are made a pass at a time into a scratch block of doubles by the block form of
// each source (its state kept in locals for the pass), then scaled and stored. The
// settings are fields nothing changes during a fill, so one read per pass reads them
// for every value.
constexpr int32_t kPass = 256;

template <typename Kind, typename T>
void storeScaled(T* out, const double* v, int32_t n, double factor)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = Kind::store(v[i] * factor);
}

template <typename Kind, typename T>
void storePlain(T* out, const double* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = Kind::store(v[i]);
}

template <typename Kind, typename T>
void fillFrom(PlugIn& p, int32_t noiseType, T* out, int32_t count)
{
    if (noiseType != kNoiseGaussian && noiseType != kNoisePink && noiseType != kNoiseHold && noiseType != kNoiseInterp)
        return;  // not a buffered noise type: nothing written, nothing advanced
    double values[kPass];
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kPass ? count - done : kPass;
        switch (noiseType) {
        case kNoiseGaussian:
            gaussianDrawBlock(p.gaussianRngState, p.mean, p.variance, values, n);
            storePlain<Kind>(out + done, values, n);  // "Mean" and "Variance" are in sample units
            break;
        case kNoisePink:
            pinkDrawBlock(p, values, n);
            storeScaled<Kind>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        case kNoiseHold:
            holdDrawBlock(p, values, n);
            storeScaled<Kind>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        default:
            interpDrawBlock(p, values, n);
            storeScaled<Kind>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        }
        done += n;
    }
}

template <typename Kind, typename T>
void fillBuffer(PlugIn& p, OwnedArray<T>& buffer, int32_t noiseType, int32_t count)
{
    // Never past the buffer; an absent buffer has size 0 and gets nothing.
    if (count > buffer.size())
        count = buffer.size();
    if (count < 1)
        return;
    fillFrom<Kind>(p, noiseType, buffer.data(), count);
}

template <typename T>
void allocateOnly(PlugIn& p, OwnedArray<T>& buffer, int32_t count)
{
    // Each allocation leaves this buffer alone in existence. A size below 1 leaves
    // every buffer absent, and the noise silent.
    releaseNoiseBuffers(p);
    buffer.allocate(count);
}

}  // namespace

void fillNoiseBuffer(PlugIn& p, int32_t sampleCode, int32_t noiseType, int32_t count)
{
    forEachTypeBit(kTypeBits, [&](auto k) {
        if (sampleCode == k.kNoiseCode)
            fillBuffer<decltype(k)>(p, p.*k.kNoiseBuffer, noiseType, count);
    });
}

void allocateNoiseBuffers(PlugIn& p)
{
    const int32_t sampleRate = queryHostSampleRate(p);
    PinBuffer pin = {};
    queryPinType(p, pin);
    const uint32_t flags = pin.flags;

    if (isDoubleBlock(flags)) {
        // Block processing fills blockLength doubles (limited to the block's count): the
        // buffer takes the largest of the sample rate, the pin's count and blockLength,
        // so every block the host may send fits.
        int32_t size = sampleRate;
        if (pin.count > size)
            size = pin.count;
        if (p.blockLength > size)
            size = p.blockLength;
        allocateOnly(p, p.*Float64Kind::kNoiseBuffer, size);
    } else if (isSampleBlock(flags)) {
        firstTypeBit(flags, [&](auto k) { allocateOnly(p, p.*k.kNoiseBuffer, pin.count); });
    }
    if (isSingleValue(flags))
        firstTypeBit(flags, [&](auto k) { allocateOnly(p, p.*k.kNoiseBuffer, 1); });
}

void releaseNoiseBuffers(PlugIn& p)
{
    p.noiseBufferFloat64.release();
    p.noiseBufferFloat32.release();
    p.noiseBufferInt32.release();
    p.noiseBufferInt16.release();
}
