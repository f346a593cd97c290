// White noise from the per-thread sequence s = s * 214013 + 2531011, (s >> 16) & 0x7FFF.
#pragma once

#include "host/plugin.h"

// The next value 0..32767 of the calling thread's sequence (state starts at 1 on every
// thread, is shared by every instance on it, and is never reseeded).
int32_t whiteRandNext();

// Writes one block of white noise by kind.
void writeWhiteNoise(PlugIn& p, PinBuffer& pin);
