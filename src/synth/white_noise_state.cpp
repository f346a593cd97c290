#include "synth/white_noise_state.h"

#if defined(_WIN32)
#include <windows.h>

// MinGW's thread_local is emulated and allocates on a thread's first access, which
// would put an allocation and a lock into the first block on the host's audio thread.
// A TLS slot holds the 32-bit state directly instead, stored XOR 1 so that a thread's
// empty slot (0) reads as the initial state 1.
static DWORD g_whiteNoiseSlot = TLS_OUT_OF_INDEXES;
// Used only where the library is linked statically (the unit tests), with no DLL
// attach to take a slot.
static uint32_t g_unattachedState = 1;

bool attachWhiteNoiseState()
{
    g_whiteNoiseSlot = TlsAlloc();
    return g_whiteNoiseSlot != TLS_OUT_OF_INDEXES;
}

void detachWhiteNoiseState()
{
    if (g_whiteNoiseSlot != TLS_OUT_OF_INDEXES)
        TlsFree(g_whiteNoiseSlot);
    g_whiteNoiseSlot = TLS_OUT_OF_INDEXES;
}

uint32_t loadWhiteNoiseState()
{
    if (g_whiteNoiseSlot == TLS_OUT_OF_INDEXES)
        return g_unattachedState;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(g_whiteNoiseSlot))) ^ 1u;
}

void storeWhiteNoiseState(uint32_t state)
{
    if (g_whiteNoiseSlot == TLS_OUT_OF_INDEXES) {
        g_unattachedState = state;
        return;
    }
    TlsSetValue(g_whiteNoiseSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(state ^ 1u)));
}

#else

// Initial-exec TLS lives in the static TLS block of every thread, so the first access
// from a thread does not allocate (a dlopen'ed library's dynamic TLS would).
static __thread uint32_t t_whiteNoiseState __attribute__((tls_model("initial-exec"))) = 1;

bool attachWhiteNoiseState() { return true; }
void detachWhiteNoiseState() {}
uint32_t loadWhiteNoiseState() { return t_whiteNoiseState; }
void storeWhiteNoiseState(uint32_t state) { t_whiteNoiseState = state; }

#endif
