// The pools the decoder draws values from: the edges of each setting's range, the
// values that break a careless setter, and the host's sizes, rates and flags.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "call_sequence.h"
#include "operations.h"

namespace fuzz {

// The type bits in the order a draw picks them.
constexpr uint32_t kTypeBits[4] = {0x0004, 0x0008, 0x0020, 0x0040};

int32_t pickInt(Entropy& e, int32_t id);
// Lengths in samples: powers of two, one either side of them, the 2^30 border.
int32_t pickLength(Entropy& e, const Flavour& f);
double pickReal(Entropy& e, int32_t id, const Flavour& f);
// Amplitudes: the unit decides the meaning, so the pool spans all three units.
double pickAmplitude(Entropy& e, const Flavour& f);
uint32_t pickFlags(Entropy& e);
int32_t pickCount(Entropy& e, int32_t blockLength);
int32_t pickPinCount(Entropy& e, int32_t blockLength);
int32_t pickRate(Entropy& e, const Flavour& f);
int32_t pickBlockLength(Entropy& e);
int32_t pickSelector(Entropy& e);
void putBytes(Call& c, const void* v, uint32_t size);
void fillPinRecord(Call& c, uint32_t flags, int32_t count);
Call setPropertyCall(Entropy& e, int32_t id, const Flavour& f, int32_t blockLength);
int32_t pickId(Entropy& e);
uint32_t propertyValueSize(int32_t id);

}  // namespace fuzz
