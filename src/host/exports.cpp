// The library's three exports, and on Windows its load notification. Like the slots,
// each export realigns its stack and computes in the plug-in's floating-point
// environment (host/fp_environment.h).
#include <string.h>

#include "host/abi.h"
#include "host/construction.h"
#include "host/fp_environment.h"
#include "synth/white_noise_state.h"

extern "C" {

SV_EXPORT SV_REALIGN_STACK VoEffect* SV_STDCALL LoadEffect(HostCallback callback, int32_t hostValue1,
                                                           int32_t hostValue2)
{
    FpEnvironmentScope fp;
    // Ownership passes to the host here; slot 0 (through UnLoadEffect) takes it back.
    PlugIn* p = createPlugIn(callback, hostValue1, hostValue2);
    return p ? &p->effect : nullptr;
}

SV_EXPORT SV_REALIGN_STACK int32_t SV_STDCALL UnLoadEffect(VoEffect* effect)
{
    FpEnvironmentScope fp;
    if (effect)
        effect->slots->destroy(effect, 1);
    return 1;
}

SV_EXPORT SV_REALIGN_STACK void SV_STDCALL VoZIRKDefProps(char* name, int32_t* number, DefaultProperties* record)
{
    FpEnvironmentScope fp;
    static const char kName[kPluginNameSize] = "Sonivane";
    memcpy(name, kName, sizeof kName);
    *number = 75;
    if (record) {
        record->word0 = 0;
        record->outputPins = 1;
        record->word4 = 1;
    }
}

}  // extern "C"

#if defined(_WIN32)
#include <windows.h>

// The loader's notifications do nothing but take and return the TLS slot of the
// white-noise sequence (see synth/white_noise_state.cpp).
extern "C" SV_REALIGN_STACK BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return attachWhiteNoiseState() ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH)
        detachWhiteNoiseState();
    return TRUE;
}
#endif
