// Maximum-length sequence of order 3 to 20.
#pragma once

#include "host/plugin.h"

// Replaces the shift register and taps for mlsOrder cells and restarts the sequence.
void setUpMls(PlugIn& p);
void releaseMls(PlugIn& p);

// Writes one block by kind; silence when the register is absent.
void writeMls(PlugIn& p, PinBuffer& pin);
