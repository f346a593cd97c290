// The limits the plug-in applies to a number, found as a host finds them: a fresh
// instance with the same settings is given a value far below and one far above, and what
// it stored is read back. The descriptor's own range is only the record's format.
#pragma once

#include <cstdint>
#include <string>

#include "render_job.h"

namespace render {

// "the plug-in keeps 0.1 to 24000", "... 1 or more", "... up to 0", or empty for a
// property that is not a number or where nothing is limited. k is the channel.
std::string probedLimits(ChannelSet& set, int32_t k, int32_t id);

}  // namespace render
