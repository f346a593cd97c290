// The two slot tables: VoEffect's defaults and PlugIn's overrides.
#pragma once

#include "host/abi.h"

extern const SlotTable kVoEffectSlots;
extern const SlotTable kPlugInSlots;
