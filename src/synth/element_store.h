// Stores one value at element i of a host block taken as an array of one sample type.
// The block's memory is the host's and has no declared type, so every store is a
// fixed-size memcpy (one move instruction once compiled), never a typed pointer write.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "host/abi.h"
#include "synth/sample_store.h"

inline uint8_t* elementAddress(void* data, int32_t i, size_t width)
{
    return static_cast<uint8_t*>(data) + static_cast<size_t>(i) * width;
}

inline void putInt32(void* data, int32_t i, int32_t x) { memcpy(elementAddress(data, i, 4), &x, 4); }
inline void putInt16(void* data, int32_t i, int16_t x) { memcpy(elementAddress(data, i, 2), &x, 2); }
inline void putFloat32(void* data, int32_t i, float x) { memcpy(elementAddress(data, i, 4), &x, 4); }
inline void putFloat64(void* data, int32_t i, double x) { memcpy(elementAddress(data, i, 8), &x, 8); }

// The storing rules applied on the way in.
inline void storeInt32At(void* data, int32_t i, double v) { putInt32(data, i, storeInt32(v)); }
inline void storeInt16At(void* data, int32_t i, double v) { putInt16(data, i, storeInt16(v)); }
inline void storeFloat32At(void* data, int32_t i, double v) { putFloat32(data, i, storeFloat32(v)); }
inline void storeFloat64At(void* data, int32_t i, double v) { putFloat64(data, i, storeFloat64(v)); }

// One more completed pulse or pass; it stops at INT32_MAX instead of overflowing.
inline int32_t nextRepetitionCount(int32_t c) { return c == INT32_MAX ? c : c + 1; }
