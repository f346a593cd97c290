// The slot tables. Each slot is a small trampoline with the ABI's signature that turns
// the VoEffect* back into the PlugIn and calls plain C++; nothing else in the library
// knows about calling conventions. Each one, the defaults included, realigns its stack
// and computes in the plug-in's floating-point environment (host/fp_environment.h).
#include "host/slot_tables.h"

#include <string.h>

#include "host/construction.h"
#include "host/fp_environment.h"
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

SV_REALIGN_STACK void* SV_THISCALL baseDestroy(VoEffect* self, uint32_t flags)
{
    FpEnvironmentScope fp;
    self->slots = &kVoEffectSlots;
    // Bit 0 of flags asks for the memory too. The object came from calloc, so free matches it;
    // with the bit clear the caller keeps the block.
    if (flags & 1u)
        free(self);
    return self;
}
// Leaves the name buffer unwritten.
SV_REALIGN_STACK void SV_STDCALL baseGetName(VoEffect*, char*)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK void SV_STDCALL baseStart(VoEffect*)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseProcessBlock(VoEffect*, int32_t, PinBuffer**, int32_t)
{
    FpEnvironmentScope fp;
    // Answers 1 without touching the output buffers.
    return 1;
}
SV_REALIGN_STACK void SV_STDCALL baseStop(VoEffect*)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK bool SV_STDCALL baseGetPinName(VoEffect*, int32_t, int32_t, char*)
{
    FpEnvironmentScope fp;
    return false;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSendCommand129(VoEffect* self)
{
    FpEnvironmentScope fp;
    // Calls the host directly, not through callHost, so the plug-in's floating-point words are not
    // restored after the callback. Nothing is computed past this point, and the scope's destructor
    // loads the caller's words anyway.
    return self->hostCallback(self, kHostCommand129, 0, 0);
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSendCommand130(VoEffect* self)
{
    FpEnvironmentScope fp;
    return self->hostCallback(self, kHostCommand130, 0, 0);
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSendCommand2(VoEffect* self, int32_t a, int32_t b)
{
    FpEnvironmentScope fp;
    return self->hostCallback(self, kHostCommand2, a, b);
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSendCommand3(VoEffect* self, int32_t a, int32_t b)
{
    FpEnvironmentScope fp;
    return self->hostCallback(self, kHostCommand3, a, b);
}
SV_REALIGN_STACK void SV_STDCALL baseSetProperty(VoEffect*, int32_t, void*, int32_t)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseGetProperty(VoEffect*, int32_t, void*)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseDescribePin(VoEffect*, int32_t, int32_t, PinBuffer*)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot13(VoEffect*)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot14(VoEffect*, int32_t)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot15(VoEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    return 1;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot16(VoEffect*, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    return 1;
}
SV_REALIGN_STACK void SV_STDCALL basePassHiddenSettings13(VoEffect*)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK void SV_STDCALL basePassHiddenSettings14(VoEffect*)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK void SV_STDCALL baseSetSampleRate(VoEffect*, int32_t, int32_t)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK void SV_STDCALL baseSetBlockLength(VoEffect*, int32_t, int32_t)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK void SV_STDCALL baseSlot21(VoEffect*, int32_t, int32_t, int32_t)
{
    FpEnvironmentScope fp;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSetPinType(VoEffect*, int32_t, int32_t, PinBuffer*)
{
    FpEnvironmentScope fp;
    return 0;
}
// The unused parameters must stay in the signature. Under the i386 stdcall convention the callee
// pops its own arguments, here twelve of 4 bytes, or 48 bytes; a shorter list would leave the
// caller's stack pointer wrong.
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot23(VoEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                               int32_t, int32_t, int32_t, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK int32_t SV_STDCALL baseSlot24(VoEffect*, int32_t, int32_t, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    return 0;
}
SV_REALIGN_STACK void SV_STDCALL baseAnnounceProperties(VoEffect*)
{
    FpEnvironmentScope fp;
}

// ---- PlugIn's overrides ----------------------------------------------------------

SV_REALIGN_STACK void* SV_THISCALL plugInDestroy(VoEffect* self, uint32_t flags)
{
    FpEnvironmentScope fp;
    // The host hands the object back here: tear the PlugIn part down with its own table
    // still in place, then do what the base destructor does.
    tearDownPlugIn(plugInOf(self));
    // From here on the object answers with the defaults. If flags leaves bit 0 clear, the block
    // stays allocated with this table, and a later destroy call reaches baseDestroy, which does
    // not repeat the teardown.
    self->slots = &kVoEffectSlots;
    if (flags & 1u)
        destroyPlugIn(&plugInOf(self));
    // After a call with bit 0 set this is only the old address and must not be dereferenced.
    // UnLoadEffect ignores it.
    return self;
}

SV_REALIGN_STACK void SV_STDCALL plugInGetName(VoEffect*, char* name)
{
    FpEnvironmentScope fp;
    static const char kName[kPluginNameSize] = "Sonivane";  // 8 letters, 4 zero bytes
    // Copies the whole array, not just the letters, so name needs room for kPluginNameSize bytes
    // and its tail is zeroed.
    memcpy(name, kName, sizeof kName);
}

SV_REALIGN_STACK void SV_STDCALL plugInStart(VoEffect* self)
{
    FpEnvironmentScope fp;
    startPlugIn(plugInOf(self));
}

SV_REALIGN_STACK int32_t SV_STDCALL plugInProcessBlock(VoEffect* self, int32_t, PinBuffer** outputs, int32_t)
{
    FpEnvironmentScope fp;
    // Only the output buffers are handed on; both integer arguments are ignored, and the result of
    // processBlock goes back to the host unchanged.
    return processBlock(plugInOf(self), outputs);
}

SV_REALIGN_STACK void SV_STDCALL plugInStop(VoEffect* self)
{
    FpEnvironmentScope fp;
    stopPlugIn(plugInOf(self));
}

SV_REALIGN_STACK bool SV_STDCALL plugInGetPinName(VoEffect*, int32_t side, int32_t pin, char* text)
{
    FpEnvironmentScope fp;
    // The seven bytes are six letters and the closing zero. For any other side or pin, text keeps
    // what the host had in it.
    if (side == 0 && pin == 1)
        memcpy(text, "Output", 7);
    return true;
}

SV_REALIGN_STACK int32_t SV_STDCALL plugInSendCommand2(VoEffect* self, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    // Drops both arguments and goes through the object's own table, so the host receives
    // kHostCommand129 with 0, 0 instead of kHostCommand2. The called slot opens a second scope
    // inside this one, which is fine because scopes nest.
    return self->slots->sendCommand129(self);
}
SV_REALIGN_STACK int32_t SV_STDCALL plugInSendCommand3(VoEffect* self, int32_t, int32_t)
{
    FpEnvironmentScope fp;
    // The same redirection for command 3, ending in kHostCommand130.
    return self->slots->sendCommand130(self);
}

SV_REALIGN_STACK void SV_STDCALL plugInSetProperty(VoEffect* self, int32_t id, void* value, int32_t)
{
    FpEnvironmentScope fp;
    // The last argument is not passed on, so setProperty has only the id to tell what value points
    // to.
    setProperty(plugInOf(self), id, value);
}

SV_REALIGN_STACK int32_t SV_STDCALL plugInGetProperty(VoEffect* self, int32_t id, void* value)
{
    FpEnvironmentScope fp;
    return getProperty(plugInOf(self), id, value);
}

SV_REALIGN_STACK int32_t SV_STDCALL plugInDescribePin(VoEffect* self, int32_t, int32_t pin, PinBuffer* record)
{
    FpEnvironmentScope fp;
    // The single pin is number 1, not 0. For others the record stays untouched and the answer is
    // -1.
    if (pin != 1)
        return -1;
    const PlugIn& p = plugInOf(self);
    record->flags = kDoubleBlock;
    // Replaces the low byte only and keeps the host's upper 24 bits: 0xABCD1234 becomes
    // 0xABCD1201.
    record->word2 = (record->word2 & ~0xFFu) | 1u;
    record->count = p.blockLength;
    // The block length goes into the record twice, signed in count and unsigned here; both must
    // follow p.blockLength.
    record->word4 = static_cast<uint32_t>(p.blockLength);
    return 1;
}

SV_REALIGN_STACK void SV_STDCALL plugInPassHiddenSettings13(VoEffect* self)
{
    FpEnvironmentScope fp;
    // This slot and the next differ only in the host code they pass.
    passHiddenSettings(plugInOf(self), kHostHiddenSettings13);
}
SV_REALIGN_STACK void SV_STDCALL plugInPassHiddenSettings14(VoEffect* self)
{
    FpEnvironmentScope fp;
    passHiddenSettings(plugInOf(self), kHostHiddenSettings14);
}

SV_REALIGN_STACK void SV_STDCALL plugInSetSampleRate(VoEffect* self, int32_t rate, int32_t selector)
{
    FpEnvironmentScope fp;
    setSampleRate(plugInOf(self), rate, selector);
}

SV_REALIGN_STACK void SV_STDCALL plugInSetBlockLength(VoEffect* self, int32_t length, int32_t selector)
{
    FpEnvironmentScope fp;
    setBlockLength(plugInOf(self), length, selector);
}

SV_REALIGN_STACK int32_t SV_STDCALL plugInSetPinType(VoEffect* self, int32_t selector, int32_t, PinBuffer* record)
{
    FpEnvironmentScope fp;
    // Other selectors change nothing. The answer is 0 either way, the same as the default slot
    // gives.
    if (selector == 1)
        applyPinType(plugInOf(self), record);
    return 0;
}

SV_REALIGN_STACK void SV_STDCALL plugInAnnounceProperties(VoEffect* self)
{
    FpEnvironmentScope fp;
    announceProperties(plugInOf(self));
}

}  // namespace

// Entries are matched by position, and the position is the slot number: destroy is 0, baseSlot13
// is 13, baseAnnounceProperties is 25. Swapping two entries of equal signature still compiles but
// misroutes the host's calls. The 13 and 14 in the hidden-settings names are not positions; those
// entries sit at 17 and 18.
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

// Must keep the same order as kVoEffectSlots. Entries with a base name are shared defaults, among
// them slots 6 and 7, where plugInSendCommand2 and plugInSendCommand3 end up. createPlugIn
// installs this table before construction first calls the host, so a host that calls back in
// already reaches these slots.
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
