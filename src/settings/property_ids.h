// The values the host exchanges by property id: the ids themselves and the integers
// the list properties' choices stand for. Part of the interface, like the records.
#pragma once

#include <stdint.h>

enum SignalOutput : int32_t {
    kOutputNoise = 0,
    kOutputSilence = 1,
    kOutputPulse = 2,
    kOutputConstant = 3,
    kOutputPureTone = 4,
    kOutputSweep = 5,
};

enum NoiseType : int32_t {
    kNoiseWhite = 0,
    kNoisePink = 1,
    kNoiseGaussian = 2,
    kNoiseMls = 3,
    kNoiseHold = 4,
    kNoiseInterp = 5,
};

enum AmplitudeUnit : int32_t {
    kUnitLinear = 0,
    kUnitDbfs = 1,
    kUnitPercent = 2,
};

enum SweepLaw : int32_t {
    kSweepLinear = 0,
    kSweepLogarithmic = 1,
};

enum GenerationDomain : int32_t {
    kDomainTime = 0,
    kDomainFrequency = 1,
};

// Property ids, in table order.
enum PropertyId : int32_t {
    kPropMute = 0,
    kPropPinType = 1,
    kPropSignalOutput = 2,
    kPropAmplitudeUnit = 3,
    kPropAmplitude = 4,
    kPropMinFrequency = 5,
    kPropSeed = 6,
    kPropVariance = 7,
    kPropMean = 8,
    kPropOrder = 9,
    kPropPeriod = 10,
    kPropInitialDelay = 11,
    kPropDistance = 12,
    kPropLoop = 13,
    kPropRepetitions = 14,
    kPropFrequency = 15,
    kPropInitialPhase = 16,
    kPropHarmonicsIndex = 17,
    kPropSweepLaw = 18,
    kPropDomain = 19,
    kPropLengthSamples = 20,
    kPropLengthSeconds = 21,
    kPropMaxFrequency = 22,
    kPropNoiseType = 23,
    kPropHarmonicsAmplitude = 24,
    kPropMuteAllHarmonics = 25,
};
