#include "host/construction.h"

#include <new>

#include "host/host_services.h"
#include "host/lifecycle.h"
#include "host/slot_tables.h"
#include "noise/random_generators.h"
#include "settings/property_table.h"
#include "synth/sample_math.h"
#include "settings/visibility.h"
#include "synth/sample_store.h"

namespace {

// Construction proper, on an object whose head is in place.
bool constructPlugIn(PlugIn& p)
{
    fillChoiceValues(p.choiceValues);

    p.blockLength = callHost(p, kHostQueryTiming, 0, 1);
    p.sampleRate = callHost(p, kHostQueryTiming, 1, 1);
    p.fullScale = hostUses32BitScale(p) ? kFullScale32AtConstruction : kFullScale16;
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
