// The floating-point environment the plug-in computes in, set at every entry point.
//
// Hosts call with whatever their runtime left: exceptions unmasked, x87 precision cut
// to 24 bits, flush-to-zero, another rounding direction. Every result the generators
// and settings define is the IEEE double result under round-to-nearest, and nothing
// inside may trap, so each export and slot trampoline opens an FpEnvironmentScope
// first and hands the caller's words back when it returns.
//
// Inside the scope:
// - MXCSR 0x1F80: every exception masked, round to nearest, no flush-to-zero, no
//   denormals-are-zero. All arithmetic of the plug-in is SSE2.
// - x87 control word 0x037F: every exception masked, round to nearest, 64-bit
//   precision, the word a Linux or Wine process starts with. Nothing of the plug-in
//   computes on the x87 unit: it only carries the doubles functions return (the i386
//   conventions return in st(0)) and converts 64-bit integers, loads and stores that
//   are exact at any precision; the elementary functions are the project's own SSE2
//   code. Setting the word still matters: an unmasked x87 exception would trap.
//
// On return the caller gets its MXCSR back exactly as it was, its own sticky flags
// included and the plug-in's dropped. The x87 exception flags come back clear: they
// are cleared before the caller's control word is loaded, so a flag raised inside under
// the plug-in's masks never becomes a pending exception that traps at the caller's next
// x87 instruction. A caller's own pending x87 exception is cleared on entry, so it
// cannot trap inside the plug-in either. Scopes nest (a host that calls back in).
#pragma once

#include <stdint.h>

// The two control words, saved and loaded as one.
struct FpWords {
    uint32_t mxcsr;
    uint16_t x87ControlWord;

    static FpWords current()
    {
        FpWords w;
        asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(w.mxcsr), "=m"(w.x87ControlWord) : : "memory");
        return w;
    }
    // Clears the x87 exception flags first, so that nothing becomes pending under an
    // unmasked control word. fnclex costs several times the rest of the guard, and the
    // flags are nearly always clear: it runs only when one is set.
    void load() const
    {
        uint16_t status;
        asm volatile("fnstsw %0" : "=am"(status) : : "memory");
        if (status & 0xBFu)  // the six exception flags, the stack fault and the summary bit
            asm volatile("fnclex" : : : "memory");
        asm volatile("fldcw %0\n\tldmxcsr %1" : : "m"(x87ControlWord), "m"(mxcsr) : "memory");
    }
};

// MXCSR 0x1F80 and x87 control word 0x037F, as above.
constexpr FpWords kPlugInFpWords = {0x1F80u, 0x037Fu};

// RAII: saves the caller's words, enters the plug-in's, and loads the caller's again at
// the end of the scope. The entry points call into other translation units, so no
// arithmetic moves across the scope's edges.
class FpEnvironmentScope {
public:
    FpEnvironmentScope() : caller_(FpWords::current()) { kPlugInFpWords.load(); }
    ~FpEnvironmentScope() { caller_.load(); }
    FpEnvironmentScope(const FpEnvironmentScope&) = delete;
    FpEnvironmentScope& operator=(const FpEnvironmentScope&) = delete;

private:
    const FpWords caller_;
};
