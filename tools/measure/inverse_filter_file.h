// The inverse filter of a rendered logarithmic sweep, as a file beside it: what
// sonivane-render --inverse FILE and sonivane-measure inverse write.
#pragma once

#include <string>

namespace measure {

// Rebuilds the stimulus from settingsText (see rebuildStimulus), computes its
// time-reversed inverse filter (deconvolution.h) and writes it to path as a 64-bit float
// WAV whose comment says what it inverts. False with the reason (not a logarithmic
// sweep, ...).
bool writeInverseFilter(const std::string& settingsText, const std::string& path, std::string* error,
                        const std::string& plugin = "");

}  // namespace measure
