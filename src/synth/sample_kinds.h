// What a pin asks for, read from its flags: the kind (a block of doubles, a block of
// samples, or a single value) and the type bits, and for each type bit its element,
// storing rule and noise buffer. Every generator, the noise buffers and silence read
// the flags through these names.
//
// Precedence, the same everywhere: the type bits are taken in the order Int32, Int16,
// Float32, Float64 (forEachTypeBit's order). A block that asks for several is written
// once per bit in that order, over the same memory, so the later representations'
// bytes are what stays, and a generator that draws per pass draws in that order too.
// Buffered noise keeps a single buffer: the first type bit's in that order (its copy
// then takes whichever buffer exists, so the copy's order does not matter).
#pragma once

#include <stdint.h>

#include "host/plugin.h"
#include "noise/noise_buffers.h"
#include "synth/element_store.h"

inline bool isDoubleBlock(uint32_t flags) { return (flags & kDoubleBlock) != 0; }
inline bool isSampleBlock(uint32_t flags) { return (flags & kSampleBlock) != 0; }
inline bool isSingleValue(uint32_t flags) { return (flags & kSingleValue) != 0; }

// The kinds the width rule knows, and the whole type field it reads: a field holding
// anything but exactly one known type bit (0x10 and 0x80 included) has no width.
constexpr uint32_t kKindBits = kSampleBlock | kDoubleBlock | kSingleValue | kHostKind2000;
constexpr uint32_t kTypeField = 0x00FCu;

// The writing-by-type-bits scheme of mute, Constant, Pulse and Sweep stores a block of
// doubles as if Float64 were set: these are the bits that store the Float64 row there.
constexpr uint32_t kFloat64ByTypeBits = kFloat64 | kDoubleBlock;
enum class DoubleBlockAs { Nothing, Float64 };

// The table: one row per type bit.
struct Int32Kind {
    using Element = int32_t;
    static constexpr uint32_t kTypeBit = kInt32;
    static constexpr int32_t kNoiseCode = kNoiseCodeInt32;
    static constexpr OwnedArray<Element> PlugIn::*kNoiseBuffer = &PlugIn::noiseBufferInt32;
    static Element store(double v) { return storeInt32(v); }
    static void storeAt(void* data, int32_t i, double v) { storeInt32At(data, i, v); }
};
struct Int16Kind {
    using Element = int16_t;
    static constexpr uint32_t kTypeBit = kInt16;
    static constexpr int32_t kNoiseCode = kNoiseCodeInt16;
    static constexpr OwnedArray<Element> PlugIn::*kNoiseBuffer = &PlugIn::noiseBufferInt16;
    static Element store(double v) { return storeInt16(v); }
    static void storeAt(void* data, int32_t i, double v) { storeInt16At(data, i, v); }
};
struct Float32Kind {
    using Element = float;
    static constexpr uint32_t kTypeBit = kFloat32;
    static constexpr int32_t kNoiseCode = kNoiseCodeFloat32;
    static constexpr OwnedArray<Element> PlugIn::*kNoiseBuffer = &PlugIn::noiseBufferFloat32;
    static Element store(double v) { return storeFloat32(v); }
    static void storeAt(void* data, int32_t i, double v) { storeFloat32At(data, i, v); }
};
struct Float64Kind {
    using Element = double;
    static constexpr uint32_t kTypeBit = kFloat64;
    static constexpr int32_t kNoiseCode = kNoiseCodeFloat64;
    static constexpr OwnedArray<Element> PlugIn::*kNoiseBuffer = &PlugIn::noiseBufferFloat64;
    static Element store(double v) { return storeFloat64(v); }
    static void storeAt(void* data, int32_t i, double v) { storeFloat64At(data, i, v); }
};

constexpr uint32_t kTypeBits = kInt32 | kInt16 | kFloat32 | kFloat64;

// Calls f(Kind()) for each type bit set in flags, in the order of precedence; with
// DoubleBlockAs::Float64 a block of doubles counts as the Float64 bit.
template <typename F>
inline void forEachTypeBit(uint32_t flags, F&& f, DoubleBlockAs doubles = DoubleBlockAs::Nothing)
{
    if (flags & Int32Kind::kTypeBit)
        f(Int32Kind());
    if (flags & Int16Kind::kTypeBit)
        f(Int16Kind());
    if (flags & Float32Kind::kTypeBit)
        f(Float32Kind());
    if (flags & (doubles == DoubleBlockAs::Float64 ? kFloat64ByTypeBits : Float64Kind::kTypeBit))
        f(Float64Kind());
}

// Calls f(Kind()) for the first type bit set in flags; false when none is.
template <typename F>
inline bool firstTypeBit(uint32_t flags, F&& f)
{
    bool found = false;
    forEachTypeBit(flags, [&](auto kind) {
        if (!found)
            f(kind);
        found = true;
    });
    return found;
}

// Stores v at element i once for each type bit set.
inline void storeEachTypeBitAt(void* data, uint32_t flags, int32_t i, double v)
{
    forEachTypeBit(flags, [&](auto kind) { kind.storeAt(data, i, v); });
}

// Writing by type bits for one element, each test on its own: several type bits store
// the same element several times.
inline void storeTypeBitsAt(void* data, uint32_t flags, int32_t i, double v)
{
    forEachTypeBit(flags, [&](auto kind) { kind.storeAt(data, i, v); }, DoubleBlockAs::Float64);
}

// Bytes per sample by the width rule, or 0 where flags have no width.
int32_t sampleWidth(uint32_t flags);

// "Silence", writing by kind: count zeros for DoubleBlock and for each type bit of a
// SampleBlock, one zero value per type bit of a SingleValue.
void writeSilence(const PinBuffer& pin);

// Clears count elements by type bits, as storeTypeBitsAt stores them.
void clearByTypeBits(void* data, uint32_t flags, int32_t count);
