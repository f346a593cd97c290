// The slot tables. Each slot is a small trampoline with the ABI's signature that turns
// the VoEffect* back into the PlugIn and calls plain C++; nothing else in the library
// knows about calling conventions.
#include "host/slot_tables.h"

#include <string.h>

#include "host/construction.h"
#include "host/lifecycle.h"
#include "host/plugin.h"
#include "settings/getters.h"
#include "settings/hidden_settings.h"
#include "settings/host_notices.h"
#include "settings/setters.h"
#include "settings/visibility.h"
#include "synth/block_process.h"

namespace {

// ---- VoEffect's defaults -------------------------------------------------------

void* SV_THISCALL baseDestroy(VoEffect* self, uint32_t flags)
{
    self->slots = &kVoEffectSlots;
    if (flags & 1u)
        free(self);
    return self;
}
void SV_STDCALL baseGetName(VoEffect*, char*) {}
void SV_STDCALL baseStart(VoEffect*) {}
int32_t SV_STDCALL baseProcessBlock(VoEffect*, int32_t, PinBuffer**, int32_t) { return 1; }
void SV_STDCALL baseStop(VoEffect*) {}
bool SV_STDCALL baseGetPinName(VoEffect*, int32_t, int32_t, char*) { return false; }
int32_t SV_STDCALL baseSendCommand129(VoEffect* self) { return self->hostCallback(self, kHostCommand129, 0, 0); }
int32_t SV_STDCALL baseSendCommand130(VoEffect* self) { return self->hostCallback(self, kHostCommand130, 0, 0); }
int32_t SV_STDCALL baseSendCommand2(VoEffect* self, int32_t a, int32_t b) { return self->hostCallback(self, kHostCommand2, a, b); }
int32_t SV_STDCALL baseSendCommand3(VoEffect* self, int32_t a, int32_t b) { return self->hostCallback(self, kHostCommand3, a, b); }
void SV_STDCALL baseSetProperty(VoEffect*, int32_t, void*, int32_t) {}
int32_t SV_STDCALL baseGetProperty(VoEffect*, int32_t, void*) { return 0; }
int32_t SV_STDCALL baseDescribePin(VoEffect*, int32_t, int32_t, PinBuffer*) { return 0; }
int32_t SV_STDCALL baseSlot13(VoEffect*) { return 0; }
int32_t SV_STDCALL baseSlot14(VoEffect*, int32_t) { return 0; }
int32_t SV_STDCALL baseSlot15(VoEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
int32_t SV_STDCALL baseSlot16(VoEffect*, int32_t, int32_t) { return 1; }
void SV_STDCALL basePassHiddenSettings13(VoEffect*) {}
void SV_STDCALL basePassHiddenSettings14(VoEffect*) {}
void SV_STDCALL baseSetSampleRate(VoEffect*, int32_t, int32_t) {}
void SV_STDCALL baseSetBlockLength(VoEffect*, int32_t, int32_t) {}
void SV_STDCALL baseSlot21(VoEffect*, int32_t, int32_t, int32_t) {}
int32_t SV_STDCALL baseSetPinType(VoEffect*, int32_t, int32_t, PinBuffer*) { return 0; }
int32_t SV_STDCALL baseSlot23(VoEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t)
{
    return 0;
}
int32_t SV_STDCALL baseSlot24(VoEffect*, int32_t, int32_t, int32_t, int32_t) { return 0; }
void SV_STDCALL baseAnnounceProperties(VoEffect*) {}

// ---- PlugIn's overrides ----------------------------------------------------------

void* SV_THISCALL plugInDestroy(VoEffect* self, uint32_t flags)
{
    // The host hands the object back here: tear the PlugIn part down with its own table
    // still in place, then do what the base destructor does.
    tearDownPlugIn(plugInOf(self));
    self->slots = &kVoEffectSlots;
    if (flags & 1u)
        destroyPlugIn(&plugInOf(self));
    return self;
}

void SV_STDCALL plugInGetName(VoEffect*, char* name)
{
    static const char kName[kPluginNameSize] = "Sonivane";  // 8 letters, 4 zero bytes
    memcpy(name, kName, sizeof kName);
}

void SV_STDCALL plugInStart(VoEffect* self) { startPlugIn(plugInOf(self)); }

int32_t SV_STDCALL plugInProcessBlock(VoEffect* self, int32_t, PinBuffer** outputs, int32_t)
{
    return processBlock(plugInOf(self), outputs);
}

void SV_STDCALL plugInStop(VoEffect* self) { stopPlugIn(plugInOf(self)); }

bool SV_STDCALL plugInGetPinName(VoEffect*, int32_t side, int32_t pin, char* text)
{
    if (side == 0 && pin == 1)
        memcpy(text, "Output", 7);
    return true;
}

int32_t SV_STDCALL plugInSendCommand2(VoEffect* self, int32_t, int32_t) { return self->slots->sendCommand129(self); }
int32_t SV_STDCALL plugInSendCommand3(VoEffect* self, int32_t, int32_t) { return self->slots->sendCommand130(self); }

void SV_STDCALL plugInSetProperty(VoEffect* self, int32_t id, void* value, int32_t)
{
    setProperty(plugInOf(self), id, value);
}

int32_t SV_STDCALL plugInGetProperty(VoEffect* self, int32_t id, void* value)
{
    return getProperty(plugInOf(self), id, value);
}

int32_t SV_STDCALL plugInDescribePin(VoEffect* self, int32_t, int32_t pin, PinBuffer* record)
{
    if (pin != 1)
        return -1;
    const PlugIn& p = plugInOf(self);
    record->flags = kDoubleBlock;
    record->word2 = (record->word2 & ~0xFFu) | 1u;
    record->count = p.blockLength;
    record->word4 = static_cast<uint32_t>(p.blockLength);
    return 1;
}

void SV_STDCALL plugInPassHiddenSettings13(VoEffect* self) { passHiddenSettings(plugInOf(self), kHostHiddenSettings13); }
void SV_STDCALL plugInPassHiddenSettings14(VoEffect* self) { passHiddenSettings(plugInOf(self), kHostHiddenSettings14); }

void SV_STDCALL plugInSetSampleRate(VoEffect* self, int32_t rate, int32_t selector)
{
    setSampleRate(plugInOf(self), rate, selector);
}

void SV_STDCALL plugInSetBlockLength(VoEffect* self, int32_t length, int32_t selector)
{
    setBlockLength(plugInOf(self), length, selector);
}

int32_t SV_STDCALL plugInSetPinType(VoEffect* self, int32_t selector, int32_t, PinBuffer* record)
{
    if (selector == 1)
        applyPinType(plugInOf(self), record);
    return 0;
}

void SV_STDCALL plugInAnnounceProperties(VoEffect* self) { announceProperties(plugInOf(self)); }

}  // namespace

const SlotTable kVoEffectSlots = {
    baseDestroy,
    baseGetName,
    baseStart,
    baseProcessBlock,
    baseStop,
    baseGetPinName,
    baseSendCommand129,
    baseSendCommand130,
    baseSendCommand2,
    baseSendCommand3,
    baseSetProperty,
    baseGetProperty,
    baseDescribePin,
    baseSlot13,
    baseSlot14,
    baseSlot15,
    baseSlot16,
    basePassHiddenSettings13,
    basePassHiddenSettings14,
    baseSetSampleRate,
    baseSetBlockLength,
    baseSlot21,
    baseSetPinType,
    baseSlot23,
    baseSlot24,
    baseAnnounceProperties,
};

const SlotTable kPlugInSlots = {
    plugInDestroy,
    plugInGetName,
    plugInStart,
    plugInProcessBlock,
    plugInStop,
    plugInGetPinName,
    baseSendCommand129,
    baseSendCommand130,
    plugInSendCommand2,
    plugInSendCommand3,
    plugInSetProperty,
    plugInGetProperty,
    plugInDescribePin,
    baseSlot13,
    baseSlot14,
    baseSlot15,
    baseSlot16,
    plugInPassHiddenSettings13,
    plugInPassHiddenSettings14,
    plugInSetSampleRate,
    plugInSetBlockLength,
    baseSlot21,
    plugInSetPinType,
    baseSlot23,
    baseSlot24,
    plugInAnnounceProperties,
};
