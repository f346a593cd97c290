#include "settings/visibility.h"

void announceProperties(PlugIn&) {}
void withdrawProperties(PlugIn&) {}
