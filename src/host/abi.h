// The binary interface between Sonivane and its host, as plain C records.
//
// Everything here crosses the boundary to a 32-bit Windows host, so every record
// has a fixed little-endian layout with 32-bit pointers; the static_asserts next to
// each record prove that layout on every build. The library is built only for
// 32-bit x86 (the DLL with MinGW, and an i386 Linux build for testing).
#pragma once

#include <stddef.h>
#include <stdint.h>

#if !defined(__i386__)
#error "Sonivane's wire records assume a 32-bit x86 target (build with -m32 or i686 MinGW)"
#endif

// Every export and slot of the plug-in realigns its stack on entry: hosts built by
// other compilers call with ESP aligned to 4 bytes only, and the code inside keeps
// 16-byte aligned SSE2 data on the stack (the Linux build assumes that alignment on
// every call). What the plug-in calls from there, the host's callback included, gets
// a 16-byte aligned stack.
#define SV_REALIGN_STACK __attribute__((force_align_arg_pointer))

#if defined(_WIN32)
#define SV_STDCALL __stdcall
#define SV_THISCALL __thiscall
#define SV_EXPORT __declspec(dllexport)
#else
#define SV_STDCALL __attribute__((stdcall))
#define SV_THISCALL __attribute__((thiscall))
#define SV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct VoEffect;

// The host's service function. effect is the calling object; the answer is a 32-bit
// signed value whose meaning depends on the code (see HostCode).
typedef int32_t(SV_STDCALL* HostCallback)(struct VoEffect* effect, int32_t code, int32_t a, int32_t b);

// Host command codes the plug-in sends.
enum HostCode {
    kHostCommand2 = 2,
    kHostCommand3 = 3,
    kHostSetPinType = 7,          // b: PinBuffer record the host adopts as the output pin's type
    kHostGetPinType = 9,          // b: 60-byte record the host fills with the current pin type
    kHostQueryTiming = 11,        // a 0: block length, a 1: sample rate (b is 1)
    kHostHiddenSettings13 = 13,   // a: byte count, b: address of a setting field
    kHostHiddenSettings14 = 14,
    kHostQueryRepresentation = 17, // answer 2: 32-bit integer full scale, else 16-bit
    kHostAnnounceProperty = 27,   // a: id, b: descriptor address
    kHostWithdrawProperty = 28,   // a: id
    kHostPropertyChanged = 29,    // a: id
    kHostCommand129 = 129,
    kHostCommand130 = 130,
    kHostBeginChange = 131,       // no processBlock of this object until kHostEndChange
    kHostEndChange = 132,
};

// ---------------------------------------------------------------------------
// PinBuffer: the host's descriptor of one pin's block buffer, fifteen 32-bit words.
// The same 60-byte layout is the pin-type record of host codes 7 and 9.

enum SampleFormat : uint32_t {
    kSampleBlock = 0x0001,  // count samples of the type bit's type
    kDoubleBlock = 0x0002,  // count 64-bit floats; type bits not consulted
    kSingleValue = 0x0100,  // one value of the type bit's type
    kHostKind2000 = 0x2000, // a further host kind, only seen by the width rule
    kInt32 = 0x0004,
    kInt16 = 0x0008,
    kFloat32 = 0x0020,
    kFloat64 = 0x0040,
};

struct PinBuffer {
    void* data;           // word 0: the block's samples, owned by the host; may be null
    uint32_t flags;       // word 1: SampleFormat bits
    uint32_t word2;       // word 2: first byte set to 1 by describePin and the pin-type request
    int32_t count;        // word 3: samples in the block
    uint32_t word4;       // word 4: describePin writes blockLength here
    uint32_t unused[10];  // words 5-14: not used by the plug-in
};
static_assert(sizeof(PinBuffer) == 60, "PinBuffer is fifteen words");
static_assert(offsetof(PinBuffer, data) == 0, "PinBuffer.data");
static_assert(offsetof(PinBuffer, flags) == 4, "PinBuffer.flags");
static_assert(offsetof(PinBuffer, word2) == 8, "PinBuffer word 2");
static_assert(offsetof(PinBuffer, count) == 12, "PinBuffer.count");
static_assert(offsetof(PinBuffer, word4) == 16, "PinBuffer word 4");
static_assert(offsetof(PinBuffer, unused) == 20, "PinBuffer words 5-14");

// ---------------------------------------------------------------------------
// The slot table: 26 operations the host calls by position. Slot 0 is the virtual
// destructor, called as a member function (object in ECX, callee pops flags); the
// others are stdcall with the object first. A bool result is returned in AL.
//
// Calling rules the plug-in relies on, taking no lock of its own:
// - Calls of one object never overlap: the host runs one slot of an object at a time,
//   and no slot during or after its destruction. Different objects may run at once on
//   different threads; they share nothing but the calling thread's white-noise sequence.
// - Every host service the plug-in asks for is a synchronous call back on the thread
//   that called the slot, made before the slot returns.
// - Host codes 131 and 132 bracket a pin-type change and a frequency-domain synthesis;
//   between them the host calls no processBlock of the object.
// - The object is stopped after LoadEffect and after stop, started after start.
//   processBlock comes only while it is started; every other slot comes in either state.

struct SlotTable {
    // 0: tears the object down; frees its memory when flags bit 0 is set. Returns the object.
    //    Once, last (UnLoadEffect calls it with 1), started or stopped; no slot after it.
    void*(SV_THISCALL* destroy)(struct VoEffect* self, uint32_t flags);
    // 1: copies the 12-byte name field ("Sonivane" and four zero bytes) into name.
    //    Either state; touches nothing else.
    void(SV_STDCALL* getName)(struct VoEffect* self, char* name);
    // 2: prepares generation for the current output kind: counters restarted, buffers
    //    built. Either state, also again without stop; before the first processBlock and
    //    before the first after a stop. Asks the host for the representation, rate and
    //    pin type (codes 17, 11, 9), and brackets a frequency-domain synthesis with 131/132.
    void(SV_STDCALL* start)(struct VoEffect* self);
    // 3: fills outputs[0]'s block. Only while started: never before the first start,
    //    between stop and the next start, between 131 and 132, or during another slot.
    //    Real-time: allocates nothing, locks nothing, waits for nothing, calls no host
    //    service, bounded cost per sample; writes the block's samples and leaves the
    //    PinBuffer record as handed. Returns 1. A block out of turn reads no absent array.
    int32_t(SV_STDCALL* processBlock)(struct VoEffect* self, int32_t unused1, struct PinBuffer** outputs, int32_t unused3);
    // 4: releases the shift register. Either state, also without a start; no
    //    processBlock after it until the next start.
    void(SV_STDCALL* stop)(struct VoEffect* self);
    // 5: writes "Output" for side 0, pin 1; returns true in every case. Either state.
    bool(SV_STDCALL* getPinName)(struct VoEffect* self, int32_t side, int32_t pin, char* text);
    // 6, 7: host codes 129 and 130; return the host's answer. Either state.
    int32_t(SV_STDCALL* sendCommand129)(struct VoEffect* self);
    int32_t(SV_STDCALL* sendCommand130)(struct VoEffect* self);
    // 8, 9: the base sends host codes 2 and 3; PlugIn forwards to slots 6 and 7. Either state.
    int32_t(SV_STDCALL* sendCommand2)(struct VoEffect* self, int32_t a, int32_t b);
    int32_t(SV_STDCALL* sendCommand3)(struct VoEffect* self, int32_t a, int32_t b);
    // 10: sets property id from valueSize bytes at value (the caller's memory, read during the call).
    //    Either state. May rebuild arrays processBlock reads, and tells the host what
    //    changed (codes 27-29); the pin type and a frequency-domain rebuild come in 131/132.
    void(SV_STDCALL* setProperty)(struct VoEffect* self, int32_t id, void* value, int32_t unused);
    // 11: writes property id's valueSize bytes to value; returns 0. Either state; the pin
    //    type is asked of the host (code 9).
    int32_t(SV_STDCALL* getProperty)(struct VoEffect* self, int32_t id, void* value);
    // 12: describes pin 1 (DoubleBlock of blockLength); 1 for pin 1, -1 otherwise. Either state.
    int32_t(SV_STDCALL* describePin)(struct VoEffect* self, int32_t side, int32_t pin, struct PinBuffer* record);
    // 13-16: no role here; any time.
    int32_t(SV_STDCALL* slot13)(struct VoEffect* self);
    int32_t(SV_STDCALL* slot14)(struct VoEffect* self, int32_t a);
    int32_t(SV_STDCALL* slot15)(struct VoEffect* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);
    int32_t(SV_STDCALL* slot16)(struct VoEffect* self, int32_t a, int32_t b);
    // 17, 18: hand the host the settings of the inactive output kinds (codes 13 and 14).
    //    The addresses stay valid for the object's life; the host may write there.
    //    Either state.
    void(SV_STDCALL* passHiddenSettings13)(struct VoEffect* self);
    void(SV_STDCALL* passHiddenSettings14)(struct VoEffect* self);
    // 19, 20: the host's notices of a new sample rate / block length; act for selector 1.
    //    Either state; a new rate rebuilds a frequency-domain sweep inside 131/132.
    void(SV_STDCALL* setSampleRate)(struct VoEffect* self, int32_t rate, int32_t selector);
    void(SV_STDCALL* setBlockLength)(struct VoEffect* self, int32_t length, int32_t selector);
    // 21: no role here; any time.
    void(SV_STDCALL* slot21)(struct VoEffect* self, int32_t a, int32_t b, int32_t c);
    // 22: for selector 1, applies record as the new pin type, like property 1. Returns 0.
    //    Either state; the change comes inside 131/132.
    int32_t(SV_STDCALL* setPinType)(struct VoEffect* self, int32_t selector, int32_t unused, struct PinBuffer* record);
    // 23, 24: no role here; any time.
    int32_t(SV_STDCALL* slot23)(struct VoEffect* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                                int32_t g, int32_t h, int32_t i, int32_t j, int32_t k);
    int32_t(SV_STDCALL* slot24)(struct VoEffect* self, int32_t a, int32_t b, int32_t c, int32_t d);
    // 25: announces the properties of the current output kind (host code 27 each).
    //    Either state.
    void(SV_STDCALL* announceProperties)(struct VoEffect* self);
};
static_assert(sizeof(SlotTable) == 26 * 4, "26 slots of 32-bit pointers");
static_assert(offsetof(SlotTable, processBlock) == 3 * 4, "slot 3");
static_assert(offsetof(SlotTable, setProperty) == 10 * 4, "slot 10");
static_assert(offsetof(SlotTable, describePin) == 12 * 4, "slot 12");
static_assert(offsetof(SlotTable, passHiddenSettings13) == 17 * 4, "slot 17");
static_assert(offsetof(SlotTable, setPinType) == 22 * 4, "slot 22");
static_assert(offsetof(SlotTable, announceProperties) == 25 * 4, "slot 25");

// ---------------------------------------------------------------------------
// The head every effect object starts with.

struct VoEffect {
    const struct SlotTable* slots;  // 0: PlugIn's table while the object lives
    HostCallback hostCallback;      // 4: every host service goes through it
    uint32_t reserved8[3];          // 8: not written
    uint8_t flag20;                 // 20: 0
    uint8_t pad21[3];
    int32_t hostValue1;             // 24: second argument of LoadEffect
    int32_t reserved28;             // 28: 0
    int32_t reserved32;             // 32: 0
    int32_t hostValue2;             // 36: third argument of LoadEffect
    int32_t constant40;             // 40: 2
};
static_assert(sizeof(VoEffect) == 44, "VoEffect head");
static_assert(offsetof(VoEffect, slots) == 0, "VoEffect.slots");
static_assert(offsetof(VoEffect, hostCallback) == 4, "VoEffect.hostCallback");
static_assert(offsetof(VoEffect, reserved8) == 8, "VoEffect words 8-19");
static_assert(offsetof(VoEffect, flag20) == 20, "VoEffect byte 20");
static_assert(offsetof(VoEffect, hostValue1) == 24, "VoEffect.hostValue1");
static_assert(offsetof(VoEffect, reserved28) == 28, "VoEffect word 28");
static_assert(offsetof(VoEffect, reserved32) == 32, "VoEffect word 32");
static_assert(offsetof(VoEffect, hostValue2) == 36, "VoEffect.hostValue2");
static_assert(offsetof(VoEffect, constant40) == 40, "VoEffect word 40");

// The default-properties record of VoZIRKDefProps: words 0, 1 and 4 are written.
struct DefaultProperties {
    int32_t word0;        // 0: 0
    int32_t outputPins;   // 4: 1 (word 1)
    int32_t word2;        // 8: left as the host set it
    int32_t word3;        // 12: left as the host set it
    int32_t word4;        // 16: 1
};
static_assert(sizeof(DefaultProperties) == 20, "default-properties words 0-4");
static_assert(offsetof(DefaultProperties, word0) == 0, "word 0");
static_assert(offsetof(DefaultProperties, outputPins) == 4, "word 1");
static_assert(offsetof(DefaultProperties, word2) == 8, "word 2");
static_assert(offsetof(DefaultProperties, word3) == 12, "word 3");
static_assert(offsetof(DefaultProperties, word4) == 16, "word 4");

enum { kPluginNameSize = 12, kLabelSize = 280 };

// The three exports, undecorated stdcall.
SV_EXPORT struct VoEffect* SV_STDCALL LoadEffect(HostCallback callback, int32_t hostValue1, int32_t hostValue2);
SV_EXPORT int32_t SV_STDCALL UnLoadEffect(struct VoEffect* effect);
SV_EXPORT void SV_STDCALL VoZIRKDefProps(char* name, int32_t* number, struct DefaultProperties* record);

#ifdef __cplusplus
}
#endif
