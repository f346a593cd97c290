// The storing rules: every value is computed as a double; integer targets take it
// truncated toward zero, 16-bit targets the low 16 bits of that, 32-bit floats the
// nearest float. Nothing is clipped.
#pragma once

#include <stdint.h>

// Truncation toward zero, defined for every double: NaN and values outside the 32-bit
// range give INT32_MIN (what x86's cvttsd2si gives), never undefined behaviour.
inline int32_t truncateToInt32(double v)
{
    if (v > -2147483649.0 && v < 2147483648.0)
        return static_cast<int32_t>(v);
    return INT32_MIN;
}

inline int32_t storeInt32(double v) { return truncateToInt32(v); }

inline int16_t storeInt16(double v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncateToInt32(v)) & 0xFFFFu));
}

inline float storeFloat32(double v) { return static_cast<float>(v); }

inline double storeFloat64(double v) { return v; }
