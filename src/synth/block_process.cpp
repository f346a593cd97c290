#include "synth/block_process.h"

#include <string.h>

#include "noise/noise_buffers.h"
#include "synth/mls.h"
#include "synth/pulse.h"
#include "synth/sample_kinds.h"
#include "synth/sweep.h"
#include "synth/tone.h"
#include "synth/white_noise.h"

namespace {

// The block length the host may ask of a noise buffer, never past either buffer.
int32_t clampToBuffer(int32_t wanted, int32_t available)
{
    return wanted < available ? wanted : available;
}

void clearBytes(void* data, int32_t count, int32_t width)
{
    memset(data, 0, static_cast<size_t>(count) * static_cast<size_t>(width));
}

void writeConstant(PlugIn& p, const PinBuffer& pin)
{
    for (int32_t i = 0; i < pin.count; ++i)
        storeTypeBitsAt(pin.data, pin.flags, i, p.amplitudeLinear);
}

// Fills count samples of one noise buffer and copies them to the host's block.
template <typename T>
void copyNoise(PlugIn& p, OwnedArray<T>& buffer, int32_t code, int32_t count, void* data)
{
    const int32_t n = clampToBuffer(count, buffer.size());
    if (n < 1)
        return;
    fillNoiseBuffer(p, code, p.noiseType, n);
    memcpy(data, buffer.data(), static_cast<size_t>(n) * sizeof(T));
}

// "Pink", "Gaussian", "Hold Numb. Gen." and "Interp Numb. Gen.": produced into the
// noise buffer of the pin's representation and copied as bytes.
void writeBufferedNoise(PlugIn& p, const PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    const int32_t width = sampleWidth(flags);
    if (width == 0)
        return;  // no sample width: nothing can be cleared or copied
    clearBytes(pin.data, pin.count, width);

    if (isDoubleBlock(flags)) {
        // The double kind follows blockLength, limited to the host's block.
        copyNoise(p, p.*Float64Kind::kNoiseBuffer, Float64Kind::kNoiseCode, clampToBuffer(p.blockLength, pin.count),
                  pin.data);
    }
    if (isSampleBlock(flags)) {
        forEachTypeBit(flags, [&](auto k) { copyNoise(p, p.*k.kNoiseBuffer, k.kNoiseCode, pin.count, pin.data); });
    }
    if (isSingleValue(flags)) {
        forEachTypeBit(flags, [&](auto k) { copyNoise(p, p.*k.kNoiseBuffer, k.kNoiseCode, 1, pin.data); });
    }
}

void writeNoise(PlugIn& p, PinBuffer& pin)
{
    switch (p.noiseType) {
    case kNoiseWhite:
        writeWhiteNoise(p, pin);
        break;
    case kNoiseMls:
        writeMls(p, pin);
        break;
    case kNoisePink:
    case kNoiseGaussian:
    case kNoiseHold:
    case kNoiseInterp:
        writeBufferedNoise(p, pin);
        break;
    default:
        break;  // a noise type written behind the setters' back: nothing is written
    }
}

}  // namespace

int32_t processBlock(PlugIn& p, PinBuffer** outputs)
{
    if (!(static_cast<double>(p.sampleRate) > 0.0))
        return 1;
    if (!outputs || !outputs[0])
        return 1;
    PinBuffer& pin = *outputs[0];
    if (!pin.data || pin.count < 1)
        return 1;  // nothing to write, and no generator moves
    if (p.mute == 1) {
        clearByTypeBits(pin.data, pin.flags, pin.count);
        return 1;
    }

    switch (p.signalOutput) {
    case kOutputNoise:
        writeNoise(p, pin);
        break;
    case kOutputSilence:
        writeSilence(pin);
        break;
    case kOutputPureTone:
        writeTone(p, pin);
        break;
    case kOutputPulse:
        writePulse(p, pin);
        break;
    case kOutputConstant:
        writeConstant(p, pin);
        break;
    case kOutputSweep:
        writeSweep(p, pin);
        break;
    default:
        break;  // an output kind outside the list writes nothing
    }
    return 1;
}
