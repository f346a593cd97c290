// The PlugIn object: the whole state of one generator instance, after the VoEffect head.
//
// Every field lives here and only here. Settings are written by the setters
// (settings/), run-time state by start and block processing; every array is an
// OwnedArray, absent until its owner builds it.
#pragma once

#include "host/abi.h"
#include "host/owned_array.h"
#include "noise/frequency_sweep_arrays.h"
#include "settings/property_ids.h"
#include "settings/property_records.h"

enum { kHarmonicCount = 5, kShownIdCapacity = 26, kNoiseTypeCount = 6, kDomainCount = 2 };

// An ordered list of property ids, owned by the object.
typedef OwnedArray<int32_t> PropertyIdList;

struct PlugIn {
    VoEffect effect;  // must stay first: the host sees a VoEffect*

    // Announced by the host.
    int32_t blockLength = 0;
    int32_t sampleRate = 0;

    // Settings (property id in brackets).
    uint8_t mute = 0;                       // [0]
    int32_t signalOutput = kOutputNoise;    // [2]
    int32_t amplitudeUnit = kUnitLinear;    // [3]
    double amplitude = 0.0;                 // [4] in amplitudeUnit
    double sweepMinFrequency = 20.0;        // [5] while "Sweep"
    double pinkMinFrequency = 20.0;         // [5] while "Noise"/"Pink"
    int32_t seed = 123456;                  // [6]
    double variance = 6000.0;               // [7]
    double mean = 0.0;                      // [8]
    int32_t mlsOrder = 18;                  // [9]
    int32_t holdPeriod = 4;                 // [10] while "Hold Numb. Gen."
    int32_t interpPeriod = 4;               // [10] while "Interp Numb. Gen."
    int32_t initialDelay = 0;               // [11]
    int32_t pulseDistance = 0;              // [12]
    uint8_t pulseLoop = 1;                  // [13] while "Pulse"
    uint8_t sweepLoop = 1;                  // [13] while "Sweep"
    int32_t pulseRepetitions = 1;           // [14] while "Pulse"
    int32_t sweepRepetitions = 1;           // [14] while "Sweep"
    double frequency = 440.0;               // [15]
    double initialPhase = 0.0;              // [16] degrees
    double harmonicIndex[kHarmonicCount] = {2.0, 3.0, 4.0, 5.0, 6.0};  // [17]
    int32_t sweepLaw = kSweepLogarithmic;   // [18]
    int32_t domain = kDomainTime;           // [19]
    int32_t lengthSamples = 0;              // [20]
    double lengthSeconds = 10.0;            // [21]
    double maxFrequency = 20.0;             // [22]
    int32_t noiseType = kNoiseWhite;        // [23]
    double harmonicAmplitude[kHarmonicCount] = {0.0, 0.0, 0.0, 0.0, 0.0};  // [24]
    int32_t muteAllHarmonics = 0;           // [25]

    // Derived values.
    double fullScale = 32768.0;
    double fullScaleDb = 0.0;
    double amplitudeLinear = 0.0;  // the amplitude in sample units

    // What the host reads: descriptors and format records, at fixed addresses.
    PropertyTable propertyTable;

    // Visibility: which ids apply to which output kind, and what is shown now.
    PropertyIdList commonPropertyIds;
    PropertyIdList noiseTypePropertyIds;
    PropertyIdList noisePropertyIds[kNoiseTypeCount];  // by noiseType
    PropertyIdList pulsePropertyIds;
    PropertyIdList constantPropertyIds;
    PropertyIdList tonePropertyIds;
    PropertyIdList sweepPropertyIds;
    PropertyIdList sweepDomainPropertyIds[kDomainCount];  // by domain; [1] is empty
    int32_t shownPropertyIds[kShownIdCapacity];

    // The integers the list properties' choices point to.
    int32_t choiceValues[kChoiceCount];

    // Run-time counters, set by start. sampleIndex is 64 bits wide for the tone, which
    // counts on past 2^31 (synth/tone.h); the sweep keeps it within its pass length.
    int64_t sampleIndex = 0;
    int32_t repetitionCount = 0;
    int32_t pulsePosition = 0;
    int32_t pulsePhase = 0;

    // Maximum-length sequence.
    OwnedArray<int32_t> mlsTaps;
    OwnedArray<int32_t> mlsRegister;

    // Noise buffers: at most one exists, the one the pin type needs.
    OwnedArray<double> noiseBufferFloat64;
    OwnedArray<float> noiseBufferFloat32;
    OwnedArray<int32_t> noiseBufferInt32;
    OwnedArray<int16_t> noiseBufferInt16;

    // Number generators.
    int32_t gaussianRngState = 123456;
    int32_t holdRngState = 654321;
    int32_t interpRngState = 654321;
    double holdValue = 0.0;
    double interpPrevious = 0.0;
    double interpNext = 0.0;
    int32_t numberGenCountdown = 0;

    // Pink-noise octave bank.
    int32_t pinkOctaveCount = 0;
    OwnedArray<double> pinkOctaveValues;
    OwnedArray<int32_t> pinkOctaveCountdowns;

    // Frequency-domain sweep: its arrays and transform set-up.
    FrequencySweepArrays frequencySweep;
};
static_assert(offsetof(PlugIn, effect) == 0, "the VoEffect head starts the object");

inline PlugIn& plugInOf(VoEffect* effect) { return *reinterpret_cast<PlugIn*>(effect); }
