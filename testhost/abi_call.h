// Calls into the plug-in through a small assembly thunk that records the machine state
// the calling convention promises to keep: the stack pointer, the callee-saved
// registers, the direction flag, MXCSR and the x87 control word and stack.
//
// The thunk also protects the host from what it finds: it restores ESP from its own
// frame, the callee-saved registers, MXCSR and the x87 state before it returns, so a
// mismatched convention is reported instead of corrupting the caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// For the hand-written naked thunks: clang instruments even a naked function under the
// sanitizers and libFuzzer's coverage, and that code writes below the caller's frame
// pointer (seen as a callee-saved register the plug-in "lost" across a host callback).
#if defined(__clang__)
#define TESTHOST_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define TESTHOST_UNINSTRUMENTED
#endif

namespace testhost {
namespace abi {

// The machine state a host calls with: where its stack stands and, when chosen, the
// floating-point words it leaves loaded (other runtimes unmask exceptions, cut the x87
// precision, flush to zero or round otherwise).
struct CallEnvironment {
    uint32_t stackOffset = 0;      // ESP mod 16 at the call instruction: 0, 4, 8 or 12
    bool loadFloatingPoint = false;  // false: the host's own words stay as they are
    uint32_t mxcsr = 0x1F80u;
    uint16_t x87ControlWord = 0x037Fu;
};

// What the thunk saw. The assembly addresses these fields by offset.
struct CallRecord {
    uint32_t espBefore;    // 0: ESP at the call, after the arguments were pushed
    uint32_t espAfter;     // 4: ESP when the callee returned
    uint32_t mxcsrBefore;  // 8
    uint32_t mxcsrAfter;   // 12
    uint16_t fpcwBefore;   // 16: x87 control word
    uint16_t fpcwAfter;    // 18
    uint32_t result;       // 20: EAX
    uint32_t eflagsAfter;  // 24
    uint32_t ebxAfter;     // 28
    uint32_t esiAfter;     // 32
    uint32_t ediAfter;     // 36
    uint8_t fpuEnv[28];    // 40: fnstenv image after the call; status word at byte 4, tags at 8
    // Set by call() from its CallEnvironment before the thunk runs.
    uint32_t stackOffset;  // 68: ESP mod 16 at the call
    uint32_t loadWords;    // 72: nonzero: load the two words below before the call
    uint32_t mxcsrLoad;    // 76
    uint16_t fpcwLoad;     // 80
    uint16_t hostFpcw;     // 82: the thunk's caller's own words, restored after the call
    uint32_t hostMxcsr;    // 84
};
static_assert(offsetof(CallRecord, espAfter) == 4, "thunk offsets");
static_assert(offsetof(CallRecord, fpcwBefore) == 16, "thunk offsets");
static_assert(offsetof(CallRecord, result) == 20, "thunk offsets");
static_assert(offsetof(CallRecord, ediAfter) == 36, "thunk offsets");
static_assert(offsetof(CallRecord, fpuEnv) == 40, "thunk offsets");
static_assert(offsetof(CallRecord, stackOffset) == 68, "thunk offsets");
static_assert(offsetof(CallRecord, mxcsrLoad) == 76, "thunk offsets");
static_assert(offsetof(CallRecord, fpcwLoad) == 80, "thunk offsets");
static_assert(offsetof(CallRecord, hostFpcw) == 82, "thunk offsets");
static_assert(offsetof(CallRecord, hostMxcsr) == 84, "thunk offsets");

// The values the thunk loads into EBX, ESI and EDI before the call.
constexpr uint32_t kEbxMark = 0xB0B0B0B1u;
constexpr uint32_t kEsiMark = 0x51515152u;
constexpr uint32_t kEdiMark = 0xD1D1D1D2u;

// How the callee is meant to take its arguments.
enum class Convention {
    stdcall,   // arguments on the stack, callee pops them all
    thiscall,  // object in ECX, the remaining arguments on the stack, callee pops them
};

// Calls fn with args pushed right to left (for thiscall, ecx carries the object and
// args the rest), with ESP and the floating-point words as environment says; the
// caller's own words are back in place when call() returns. Returns EAX; *record
// receives what the thunk saw (the "before" words are the ones the callee got).
uint32_t call(const void* fn, const uint32_t* args, size_t count, uint32_t ecx, CallRecord* record,
              const CallEnvironment& environment = CallEnvironment());

// The broken promises in record, each a sentence that begins with "after <what>".
// stackBytes is what the callee should have popped (4 per stack argument).
std::vector<std::string> problems(const CallRecord& record, const char* what, size_t stackBytes, bool checkStack,
                                  bool checkFloatingPoint);

// An argument as the 32-bit word the thunk pushes.
inline uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t word(uint32_t v) { return v; }

}  // namespace abi
}  // namespace testhost
