// The host's services, reached through the hostCallback in the object's head.
// Every call is synchronous on the calling thread; only codes 9, 11 and 17 and the
// answers of slots 6 to 9 are used, nothing else the host answers is examined.
#pragma once

#include "host/plugin.h"

int32_t callHost(PlugIn& p, int32_t code, int32_t a, int32_t b);

// Host code 29: the host may read property id again.
void notifyPropertyChanged(PlugIn& p, int32_t id);

// Host code 11 with (1, 1): the sample rate in Hz.
int32_t queryHostSampleRate(PlugIn& p);

// Host code 9: the host fills all 60 bytes of record with the output pin's type.
void queryPinType(PlugIn& p, PinBuffer& record);

// Host code 17 with (1, 0): true when the host answers 2 (the 32-bit integer scale);
// any other answer means the 16-bit scale.
bool hostUses32BitScale(PlugIn& p);

// The full scales the plug-in works to. The 32-bit one is set twice and not alike:
// construction takes 2^31 - 256, start 2^31 - 128.
constexpr double kFullScale16 = 32768.0;
constexpr double kFullScale32AtConstruction = 2147483392.0;
constexpr double kFullScale32AtStart = 2147483520.0;
