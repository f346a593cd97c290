// Pure tone with up to five harmonics, writing by kind.
#pragma once

#include "host/plugin.h"

void writeTone(PlugIn& p, PinBuffer& pin);
