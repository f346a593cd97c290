/*
 * Maps a property id to one field of the plug-in and copies that field's bytes out. Most ids name
 * their field directly, but four of them (minimum frequency, period, loop, repetitions) first look
 * at the current signal output or noise type to pick between two fields. The pin type is asked of
 * the host on each read. Nothing in the plug-in's settings is assigned here.
 */
#include "settings/getters.h"

#include <string.h>

#include "host/host_services.h"

namespace {

// The host's destination memory carries no alignment promise: write it bytewise.
template <typename T>
void writeValue(void* destination, const T& v)
{
    // T is deduced from the field passed in, so the field's declared type sets the byte count, and
    // an array field is copied whole rather than as a pointer. Changing a field's type therefore
    // changes how much the host receives, and the descriptor's valueSize has to change with it.
    memcpy(destination, &v, sizeof v);
}

}  // namespace

int32_t getProperty(PlugIn& p, int32_t id, void* destination)
{
    if (destination == nullptr)
        return 0;

    switch (id) {
    case kPropMute: writeValue(destination, p.mute); break;
    case kPropPinType: {
        // The host keeps the pin type; ask it into a record of our own, then copy it whole.
        PinBuffer record;
        queryPinType(p, record);
        memcpy(destination, &record, sizeof record);
        break;
    }
    case kPropSignalOutput: writeValue(destination, p.signalOutput); break;
    case kPropAmplitudeUnit: writeValue(destination, p.amplitudeUnit); break;
    case kPropAmplitude: writeValue(destination, p.amplitude); break;
    case kPropMinFrequency:
        // Pink noise needs both tests, since noiseType keeps its value while another output is
        // selected. With output 5 the sweep's minimum is written; with output 0 and noise type 4
        // nothing is.
        if (p.signalOutput == kOutputNoise && p.noiseType == kNoisePink)
            writeValue(destination, p.pinkMinFrequency);
        else if (p.signalOutput == kOutputSweep)
            writeValue(destination, p.sweepMinFrequency);
        break;
    case kPropSeed: writeValue(destination, p.seed); break;
    case kPropVariance: writeValue(destination, p.variance); break;
    case kPropMean: writeValue(destination, p.mean); break;
    case kPropOrder: writeValue(destination, p.mlsOrder); break;
    case kPropPeriod:
        // Only the noise type decides here, so a period can be read even while the output is not
        // noise.
        if (p.noiseType == kNoiseHold)
            writeValue(destination, p.holdPeriod);
        else if (p.noiseType == kNoiseInterp)
            writeValue(destination, p.interpPeriod);
        break;
    case kPropInitialDelay: writeValue(destination, p.initialDelay); break;
    case kPropDistance: writeValue(destination, p.pulseDistance); break;
    case kPropLoop:
        // Pulse and sweep keep separate loop flags; under the other outputs the destination stays
        // untouched.
        if (p.signalOutput == kOutputPulse)
            writeValue(destination, p.pulseLoop);
        else if (p.signalOutput == kOutputSweep)
            writeValue(destination, p.sweepLoop);
        break;
    case kPropRepetitions:
        if (p.signalOutput == kOutputPulse)
            writeValue(destination, p.pulseRepetitions);
        else if (p.signalOutput == kOutputSweep)
            writeValue(destination, p.sweepRepetitions);
        break;
    case kPropFrequency: writeValue(destination, p.frequency); break;
    case kPropInitialPhase: writeValue(destination, p.initialPhase); break;
    case kPropHarmonicsIndex: writeValue(destination, p.harmonicIndex); break;
    case kPropSweepLaw: writeValue(destination, p.sweepLaw); break;
    case kPropDomain: writeValue(destination, p.domain); break;
    case kPropLengthSamples: writeValue(destination, p.lengthSamples); break;
    case kPropLengthSeconds: writeValue(destination, p.lengthSeconds); break;
    case kPropMaxFrequency: writeValue(destination, p.maxFrequency); break;
    case kPropNoiseType: writeValue(destination, p.noiseType); break;
    case kPropHarmonicsAmplitude: writeValue(destination, p.harmonicAmplitude); break;
    case kPropMuteAllHarmonics: writeValue(destination, p.muteAllHarmonics); break;
    default: break;  // no such property: the destination keeps its contents
    }
    // The result is 0 on every path, so a caller cannot tell from it whether anything was written.
    return 0;
}
