// The per-thread state of the white-noise sequence.
#pragma once

#include <stdint.h>

// The calling thread's state, 1 on a thread that has not drawn yet. Lock-free and
// allocation-free on every call, including a thread's first.
uint32_t loadWhiteNoiseState();
void storeWhiteNoiseState(uint32_t state);

// Windows only: the TLS slot, taken when the DLL is attached and given back when it is
// detached. Elsewhere these do nothing.
bool attachWhiteNoiseState();
void detachWhiteNoiseState();
