#include "noise/noise_buffers.h"

#include "host/host_services.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"
#include "synth/sample_store.h"

namespace {

struct Float64Store {
    static double store(double v) { return storeFloat64(v); }
};
struct Float32Store {
    static float store(double v) { return storeFloat32(v); }
};
struct Int32Store {
    static int32_t store(double v) { return storeInt32(v); }
};
struct Int16Store {
    static int16_t store(double v) { return storeInt16(v); }
};

// Values are made a pass at a time into a scratch block of doubles by the block form of
// each source (its state kept in locals for the pass), then scaled and stored. The
// settings are fields nothing changes during a fill, so one read per pass reads them
// for every value.
constexpr int32_t kPass = 256;

template <typename Store, typename T>
void storeScaled(T* out, const double* v, int32_t n, double factor)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = Store::store(v[i] * factor);
}

template <typename Store, typename T>
void storePlain(T* out, const double* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = Store::store(v[i]);
}

template <typename Store, typename T>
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
            storePlain<Store>(out + done, values, n);  // "Mean" and "Variance" are in sample units
            break;
        case kNoisePink:
            pinkDrawBlock(p, values, n);
            storeScaled<Store>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        case kNoiseHold:
            holdDrawBlock(p, values, n);
            storeScaled<Store>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        default:
            interpDrawBlock(p, values, n);
            storeScaled<Store>(out + done, values, n, p.amplitudeLinear * 2.0);
            break;
        }
        done += n;
    }
}

template <typename Store, typename T>
void fillBuffer(PlugIn& p, OwnedArray<T>& buffer, int32_t noiseType, int32_t count)
{
    // Never past the buffer; an absent buffer has size 0 and gets nothing.
    if (count > buffer.size())
        count = buffer.size();
    if (count < 1)
        return;
    fillFrom<Store>(p, noiseType, buffer.data(), count);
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
    switch (sampleCode) {
    case kNoiseCodeFloat64:
        fillBuffer<Float64Store>(p, p.noiseBufferFloat64, noiseType, count);
        break;
    case kNoiseCodeFloat32:
        fillBuffer<Float32Store>(p, p.noiseBufferFloat32, noiseType, count);
        break;
    case kNoiseCodeInt32:
        fillBuffer<Int32Store>(p, p.noiseBufferInt32, noiseType, count);
        break;
    case kNoiseCodeInt16:
        fillBuffer<Int16Store>(p, p.noiseBufferInt16, noiseType, count);
        break;
    default:
        break;
    }
}

void allocateNoiseBuffers(PlugIn& p)
{
    const int32_t sampleRate = queryHostSampleRate(p);
    PinBuffer pin = {};
    queryPinType(p, pin);
    const uint32_t flags = pin.flags;

    if (flags & kDoubleBlock) {
        // Block processing fills blockLength doubles (limited to the block's count): the
        // buffer takes the largest of the sample rate, the pin's count and blockLength,
        // so every block the host may send fits.
        int32_t size = sampleRate;
        if (pin.count > size)
            size = pin.count;
        if (p.blockLength > size)
            size = p.blockLength;
        allocateOnly(p, p.noiseBufferFloat64, size);
    } else if (flags & kSampleBlock) {
        if ((flags & 0x41u) == 0x41u)
            allocateOnly(p, p.noiseBufferFloat64, pin.count);
        if ((flags & 0x21u) == 0x21u)
            allocateOnly(p, p.noiseBufferFloat32, pin.count);
        if ((flags & 0x09u) == 0x09u)
            allocateOnly(p, p.noiseBufferInt16, pin.count);
        if ((flags & 0x05u) == 0x05u)
            allocateOnly(p, p.noiseBufferInt32, pin.count);
    }
    if (flags & kSingleValue) {
        if ((flags & 0x140u) == 0x140u)
            allocateOnly(p, p.noiseBufferFloat64, 1);
        if ((flags & 0x120u) == 0x120u)
            allocateOnly(p, p.noiseBufferFloat32, 1);
        if ((flags & 0x108u) == 0x108u)
            allocateOnly(p, p.noiseBufferInt16, 1);
        if ((flags & 0x104u) == 0x104u)
            allocateOnly(p, p.noiseBufferInt32, 1);
    }
}

void releaseNoiseBuffers(PlugIn& p)
{
    p.noiseBufferFloat64.release();
    p.noiseBufferFloat32.release();
    p.noiseBufferInt32.release();
    p.noiseBufferInt16.release();
}
