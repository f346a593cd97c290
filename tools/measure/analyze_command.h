// sonivane-measure analyze FILE: levels, Welch spectrum with its slope, spectrum plot.
#pragma once

namespace measure {

// argv holds the arguments after "analyze". Returns the exit status.
int analyzeCommand(int argc, char** argv);

}  // namespace measure
