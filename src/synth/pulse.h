// Pulse train, writing by type bits.
#pragma once

#include "host/plugin.h"

void writePulse(PlugIn& p, PinBuffer& pin);
