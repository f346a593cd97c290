#include "host/host_services.h"

#include <string.h>

#include "host/fp_environment.h"

int32_t callHost(PlugIn& p, int32_t code, int32_t a, int32_t b)
{
    // The host's code may change the floating-point words; the plug-in goes on in the
    // ones it had, and the entry point's scope hands the caller's back at the end.
    const FpWords own = FpWords::current();
    const int32_t answer = p.effect.hostCallback(&p.effect, code, a, b);
    own.load();
    return answer;
}

void notifyPropertyChanged(PlugIn& p, int32_t id)
{
    callHost(p, kHostPropertyChanged, id, 0);
}

int32_t queryHostSampleRate(PlugIn& p)
{
    return callHost(p, kHostQueryTiming, 1, 1);
}

void queryPinType(PlugIn& p, PinBuffer& record)
{
    // A host that fills less than the whole record leaves zeros, never stack garbage.
    memset(&record, 0, sizeof record);
    callHost(p, kHostGetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&record)));
}

bool hostUses32BitScale(PlugIn& p)
{
    return callHost(p, kHostQueryRepresentation, 1, 0) == 2;
}
