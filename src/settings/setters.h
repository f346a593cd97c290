// Setting properties by id, with their limits, unit conversions and dependent updates.
#pragma once

#include "host/plugin.h"

// Slot 10. value points to valueSize bytes of the id's type; ids 1, 17 and 24 may write
// back into the caller's memory. An id outside 0..25 does nothing.
void setProperty(PlugIn& p, int32_t id, void* value);

// The handler of id 1 and of slot 22.
void applyPinType(PlugIn& p, PinBuffer* record);

// Shared steps, also used by the host notices (and restartOutput by start).
void setClampedReal(PlugIn& p, double& field, double low, double high, double v, int32_t id);
void setLengthSamples(PlugIn& p, int32_t n);
void setLengthSeconds(PlugIn& p, double x);
void restartOutput(PlugIn& p);

// Amplitude conversions between amplitudeUnit and sample units.
double clampAmplitude(const PlugIn& p, int32_t unit, double v);
double linearFromAmplitude(const PlugIn& p);
double amplitudeFromLinear(const PlugIn& p);
