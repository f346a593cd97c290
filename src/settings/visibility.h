// Which properties the host shows: announcement (code 27) and withdrawal (code 28).
#pragma once

#include "host/plugin.h"

// Builds the lists of ids each signal shows (at construction). False when an
// allocation failed; the lists built so far stay for the teardown to release.
bool buildVisibilityLists(PlugIn& p);

void announceProperties(PlugIn& p);
void withdrawProperties(PlugIn& p);
