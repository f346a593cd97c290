// Start, stop and teardown of an instance.
#pragma once

#include "host/plugin.h"

// Sets the full scale and the counters and builds what the current output kind needs.
void startPlugIn(PlugIn& p);

// Releases the shift register; nothing else changes.
void stopPlugIn(PlugIn& p);

// Releases everything the object owns. Works from every state; may repeat.
void tearDownPlugIn(PlugIn& p);
