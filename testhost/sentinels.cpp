/*
 * Makes the fill patterns that mark a buffer as unwritten and counts the samples that still hold
 * them. typedSentinel picks a pattern by sample width, byteSentinel repeats one byte, and
 * countSentinelElements compares memory with either.
 */
#include <string.h>

#include "sample_types.h"
#include "testhost.h"

namespace testhost {

// ---- sentinels -------------------------------------------------------------------

size_t sampleWidth(uint32_t flags)
{
    if (flags & kDoubleBlock)
        return kDoubleBlockWidth;
    // The first match in the table wins, so a 4-byte and a 2-byte bit together give 4.
    for (const SampleType& t : kSampleTypes)
        if (flags & t.flag)
            return t.width;
    return kDoubleBlockWidth;
}

Sentinel typedSentinel(uint32_t flags, int phase)
{
    Sentinel s;
    const bool second = (phase & 1) != 0;
    const size_t width = sampleWidth(flags);
    if (width == 8) {
        const uint64_t v = second ? 0xFFFA5A5A5A5A5A5Aull : 0x7FF5A5A5A5A5A5A5ull;
        memcpy(s.bytes, &v, 8);
        s.width = 8;
    } else if (width == 4 && (flags & kFloat32)) {
        const uint32_t v = second ? 0xFFDA5A5Au : 0x7FA5A5A5u;
        memcpy(s.bytes, &v, 4);
        s.width = 4;
    } else {
        s.bytes[0] = second ? 0x5A : 0xA5;
        s.width = 1;
    }
    return s;
}

Sentinel byteSentinel(uint8_t value)
{
    Sentinel s;
    s.bytes[0] = value;
    s.width = 1;
    return s;
}

int32_t countSentinelElements(const void* data, size_t width, int32_t count, const Sentinel& sentinel)
{
    if (!data || width == 0 || sentinel.width == 0)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * width;
        bool same = true;
        // The pattern repeats from the buffer's start; one differing byte makes the sample count
        // as written.
        for (size_t j = 0; j < width && same; ++j)
            same = p[at + j] == sentinel.bytes[(at + j) % sentinel.width];
        found += same;
    }
    return found;
}

}  // namespace testhost
