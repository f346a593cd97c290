/*
 * Derives a sample width or zeroed memory from a pin's flags, taking element sizes from the
 * type-bit table; the width needs one exact kind, while clearing handles each set bit separately.
 */
#include "synth/sample_kinds.h"

#include <string.h>

namespace {

void clearElements(void* data, int32_t count, size_t width)
{
    // Zero bytes read as 0 or +0.0 in all four element types; a negative count would become a huge
    // size here.
    memset(data, 0, static_cast<size_t>(count) * width);
}

}  // namespace

int32_t sampleWidth(uint32_t flags)
{
    const uint32_t kind = flags & kKindBits;
    if (kind == kDoubleBlock)
        return 8;
    if (kind != kSampleBlock && kind != kSingleValue && kind != kHostKind2000)
        return 0;
    int32_t width = 0;
    forEachTypeBit(flags, [&](auto k) {
        // Equality with the whole field means two type bits together match no row, leaving width
        // 0.
        if ((flags & kTypeField) == k.kTypeBit)
            width = static_cast<int32_t>(sizeof(typename decltype(k)::Element));
    });
    return width;
}

void writeSilence(const PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    if (isDoubleBlock(flags))
        clearElements(pin.data, pin.count, sizeof(double));
    if (isSampleBlock(flags))
        forEachTypeBit(flags, [&](auto k) { clearElements(pin.data, pin.count, sizeof(typename decltype(k)::Element)); });
    if (isSingleValue(flags))
        forEachTypeBit(flags, [&](auto k) { clearElements(pin.data, 1, sizeof(typename decltype(k)::Element)); });
}

void clearByTypeBits(void* data, uint32_t flags, int32_t count)
{
    // With Int16 and Float32 set and count 100, this clears 200 bytes, then 400 from the same
    // start.
    forEachTypeBit(
        flags, [&](auto k) { clearElements(data, count, sizeof(typename decltype(k)::Element)); }, DoubleBlockAs::Float64);
}
