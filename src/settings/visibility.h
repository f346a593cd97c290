// Which properties the host shows: announcement (code 27) and withdrawal (code 28).
#pragma once

#include "host/plugin.h"

void announceProperties(PlugIn& p);
void withdrawProperties(PlugIn& p);
