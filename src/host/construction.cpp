#include "host/construction.h"

#include <new>
#include <string.h>

#include "host/host_services.h"
#include "host/lifecycle.h"
#include "host/slot_tables.h"
#include "noise/random_generators.h"
#include "settings/property_table.h"
#include "synth/sample_math.h"
#include "synth/sample_store.h"

namespace {

bool buildList(PropertyIdList& list, const int32_t* ids, int32_t count)
{
    if (count == 0)
        return true;  // an empty list holds nothing
    if (!list.allocate(count))
        return false;
    memcpy(list.data(), ids, sizeof(int32_t) * static_cast<size_t>(count));
    return true;
}

template <int32_t N>
bool buildList(PropertyIdList& list, const int32_t (&ids)[N])
{
    return buildList(list, ids, N);
}

bool buildVisibilityLists(PlugIn& p)
{
    static const int32_t kCommon[] = {0, 1, 2};
    static const int32_t kNoiseType[] = {23};
    static const int32_t kWhite[] = {3, 4};
    static const int32_t kPink[] = {3, 4, 5};
    static const int32_t kGaussian[] = {6, 8, 7};
    static const int32_t kMls[] = {3, 4, 9};
    static const int32_t kHold[] = {3, 4, 6, 10};
    static const int32_t kInterp[] = {3, 4, 6, 10};
    static const int32_t kPulse[] = {3, 4, 11, 12, 14, 13};
    static const int32_t kConstant[] = {3, 4};
    static const int32_t kTone[] = {3, 4, 15, 16, 17, 24, 25};
    static const int32_t kSweep[] = {19, 18, 3, 4, 21, 20, 14, 13};
    static const int32_t kSweepTime[] = {5, 22};

    return buildList(p.commonPropertyIds, kCommon) && buildList(p.noiseTypePropertyIds, kNoiseType) &&
           buildList(p.noisePropertyIds[kNoiseWhite], kWhite) && buildList(p.noisePropertyIds[kNoisePink], kPink) &&
           buildList(p.noisePropertyIds[kNoiseGaussian], kGaussian) &&
           buildList(p.noisePropertyIds[kNoiseMls], kMls) && buildList(p.noisePropertyIds[kNoiseHold], kHold) &&
           buildList(p.noisePropertyIds[kNoiseInterp], kInterp) && buildList(p.pulsePropertyIds, kPulse) &&
           buildList(p.constantPropertyIds, kConstant) && buildList(p.tonePropertyIds, kTone) &&
           buildList(p.sweepPropertyIds, kSweep) && buildList(p.sweepDomainPropertyIds[kDomainTime], kSweepTime) &&
           buildList(p.sweepDomainPropertyIds[kDomainFrequency], nullptr, 0);
}

// Construction proper, on an object whose head is in place.
bool constructPlugIn(PlugIn& p)
{
    fillChoiceValues(p.choiceValues);

    p.blockLength = callHost(p, kHostQueryTiming, 0, 1);
    p.sampleRate = callHost(p, kHostQueryTiming, 1, 1);
    p.fullScale = hostUses32BitScale(p) ? 2147483392.0 : 32768.0;
    p.fullScaleDb = 20.0 * log10Of(1.0 / p.fullScale);

    // The defaults that depend on the host's answers; the rest are the member
    // initialisers of PlugIn.
    p.amplitude = p.fullScale * 0.5;
    p.amplitudeLinear = p.fullScale * 0.5;
    const double halfRate = p.sampleRate * 0.5;
    p.maxFrequency = halfRate > 20.0 ? halfRate : 20.0;
    // A block length below 1 would break the pulse train's invariant (distance >= 1).
    p.pulseDistance = p.blockLength < 1 ? 1 : p.blockLength;
    p.lengthSamples = truncateToInt32(10.0 * p.sampleRate);

    for (int32_t& id : p.shownPropertyIds)
        id = -1;

    initNumberGenerators(p);

    if (!buildVisibilityLists(p))
        return false;
    buildPropertyTable(p);
    return true;
}

}  // namespace

PlugIn* createPlugIn(HostCallback callback, int32_t hostValue1, int32_t hostValue2)
{
    void* memory = calloc(1, sizeof(PlugIn));
    if (!memory)
        return nullptr;
    // Every array starts absent (the member initialisers); the head is written below.
    PlugIn* p = new (memory) PlugIn();

    VoEffect& head = p->effect;
    head.slots = &kVoEffectSlots;
    head.hostCallback = callback;
    head.flag20 = 0;
    head.hostValue1 = hostValue1;
    head.reserved28 = 0;
    head.reserved32 = 0;
    head.hostValue2 = hostValue2;
    head.constant40 = 2;
    head.slots = &kPlugInSlots;

    if (!constructPlugIn(*p)) {
        tearDownPlugIn(*p);
        destroyPlugIn(p);
        return nullptr;
    }
    return p;
}

void destroyPlugIn(PlugIn* p)
{
    p->~PlugIn();
    free(p);
}
