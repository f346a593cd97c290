#include "settings/setters.h"

void setProperty(PlugIn&, int32_t, void*) {}
void applyPinType(PlugIn&, PinBuffer*) {}
void setClampedReal(PlugIn&, double&, double, double, double, int32_t) {}
void setLengthSamples(PlugIn&, int32_t) {}
void setLengthSeconds(PlugIn&, double) {}
void restartOutput(PlugIn&) {}
double clampAmplitude(const PlugIn&, int32_t, double v) { return v; }
double linearFromAmplitude(const PlugIn& p) { return p.amplitude; }
double amplitudeFromLinear(const PlugIn& p) { return p.amplitudeLinear; }
