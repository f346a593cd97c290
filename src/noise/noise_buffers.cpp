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

// One loop per source and representation, so the per-sample work is the draw and the
// store alone. Settings are read again for every value: they are plain fields.
template <typename Store, typename T>
void fillFrom(PlugIn& p, int32_t noiseType, T* out, int32_t count)
{
    switch (noiseType) {
    case kNoiseGaussian:
        for (int32_t i = 0; i < count; ++i)
            out[i] = Store::store(gaussianDraw(p.gaussianRngState, p.mean, p.variance));
        break;
    case kNoisePink:
        for (int32_t i = 0; i < count; ++i)
            out[i] = Store::store(pinkDraw(p) * (p.amplitudeLinear * 2.0));
        break;
    case kNoiseHold:
        for (int32_t i = 0; i < count; ++i)
            out[i] = Store::store(holdDraw(p) * (p.amplitudeLinear * 2.0));
        break;
    case kNoiseInterp:
        for (int32_t i = 0; i < count; ++i)
            out[i] = Store::store(interpDraw(p) * (p.amplitudeLinear * 2.0));
        break;
    default:
        break;  // not a buffered noise type: nothing written, nothing advanced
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
