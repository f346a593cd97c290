#include "settings/visibility.h"

#include <string.h>

#include "host/host_services.h"
#include "settings/property_table.h"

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

// Announces list from its last id to its first, recording each in shownPropertyIds.
// The record never grows past its 26 entries, and an id without a descriptor is skipped.
void announceList(PlugIn& p, const PropertyIdList& list, int32_t& next)
{
    for (int32_t i = list.size() - 1; i >= 0; --i) {
        const int32_t id = list[i];
        const PropertyDescriptor* descriptor = propertyDescriptor(p, id);
        if (descriptor == nullptr || next >= kShownIdCapacity)
            continue;
        callHost(p, kHostAnnounceProperty, id, static_cast<int32_t>(reinterpret_cast<uintptr_t>(descriptor)));
        p.shownPropertyIds[next++] = id;
    }
}

}  // namespace

// The lists, each from its last announced id to its first: announcement walks a list
// backwards, so the host sees e.g. "Amplitude Unit" after "Amplitude".
bool buildVisibilityLists(PlugIn& p)
{
    static const int32_t kCommon[] = {kPropMute, kPropPinType, kPropSignalOutput};
    static const int32_t kNoiseType[] = {kPropNoiseType};
    static const int32_t kWhite[] = {kPropAmplitudeUnit, kPropAmplitude};
    static const int32_t kPink[] = {kPropAmplitudeUnit, kPropAmplitude, kPropMinFrequency};
    static const int32_t kGaussian[] = {kPropSeed, kPropMean, kPropVariance};
    static const int32_t kMls[] = {kPropAmplitudeUnit, kPropAmplitude, kPropOrder};
    static const int32_t kHold[] = {kPropAmplitudeUnit, kPropAmplitude, kPropSeed, kPropPeriod};
    static const int32_t kInterp[] = {kPropAmplitudeUnit, kPropAmplitude, kPropSeed, kPropPeriod};
    static const int32_t kPulse[] = {kPropAmplitudeUnit, kPropAmplitude,   kPropInitialDelay,
                                     kPropDistance,      kPropRepetitions, kPropLoop};
    static const int32_t kConstant[] = {kPropAmplitudeUnit, kPropAmplitude};
    static const int32_t kTone[] = {kPropAmplitudeUnit,  kPropAmplitude,          kPropFrequency,       kPropInitialPhase,
                                    kPropHarmonicsIndex, kPropHarmonicsAmplitude, kPropMuteAllHarmonics};
    static const int32_t kSweep[] = {kPropDomain,        kPropSweepLaw,      kPropAmplitudeUnit, kPropAmplitude,
                                     kPropLengthSeconds, kPropLengthSamples, kPropRepetitions,   kPropLoop};
    static const int32_t kSweepTime[] = {kPropMinFrequency, kPropMaxFrequency};

    return buildList(p.commonPropertyIds, kCommon) && buildList(p.noiseTypePropertyIds, kNoiseType) &&
           buildList(p.noisePropertyIds[kNoiseWhite], kWhite) && buildList(p.noisePropertyIds[kNoisePink], kPink) &&
           buildList(p.noisePropertyIds[kNoiseGaussian], kGaussian) &&
           buildList(p.noisePropertyIds[kNoiseMls], kMls) && buildList(p.noisePropertyIds[kNoiseHold], kHold) &&
           buildList(p.noisePropertyIds[kNoiseInterp], kInterp) && buildList(p.pulsePropertyIds, kPulse) &&
           buildList(p.constantPropertyIds, kConstant) && buildList(p.tonePropertyIds, kTone) &&
           buildList(p.sweepPropertyIds, kSweep) && buildList(p.sweepDomainPropertyIds[kDomainTime], kSweepTime) &&
           buildList(p.sweepDomainPropertyIds[kDomainFrequency], nullptr, 0);
}

void announceProperties(PlugIn& p)
{
    int32_t next = 0;
    switch (p.signalOutput) {
    case kOutputNoise:
        // A noise type outside the six (only reachable by writing the field directly)
        // has no list of its own: the noise type and the common properties stay.
        if (p.noiseType >= 0 && p.noiseType < kNoiseTypeCount)
            announceList(p, p.noisePropertyIds[p.noiseType], next);
        announceList(p, p.noiseTypePropertyIds, next);
        break;
    case kOutputPulse: announceList(p, p.pulsePropertyIds, next); break;
    case kOutputConstant: announceList(p, p.constantPropertyIds, next); break;
    case kOutputPureTone: announceList(p, p.tonePropertyIds, next); break;
    case kOutputSweep:
        // Any domain but "Time" is the frequency domain, as for every other use of it.
        announceList(p, p.sweepDomainPropertyIds[p.domain == kDomainTime ? kDomainTime : kDomainFrequency], next);
        announceList(p, p.sweepPropertyIds, next);
        break;
    default: break;  // "Silence", and any kind outside the six: the common ones only
    }
    announceList(p, p.commonPropertyIds, next);
    // Normally everything behind is already empty (a withdrawal or construction came
    // first). A second announcement of a shorter set, possible when the host rewrote
    // the domain through its hidden-settings address, would otherwise leave stale ids
    // that the next withdrawal withdraws twice.
    for (int32_t i = next; i < kShownIdCapacity; ++i)
        p.shownPropertyIds[i] = -1;
}

void withdrawProperties(PlugIn& p)
{
    for (int32_t i = 0; i < kShownIdCapacity; ++i) {
        const int32_t id = p.shownPropertyIds[i];
        if (id < 0)
            break;
        callHost(p, kHostWithdrawProperty, id, 0);
        p.shownPropertyIds[i] = -1;
    }
}
