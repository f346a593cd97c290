// The commands that drive the sound card: "sonivane-measure devices" and
// "sonivane-measure record", and the settings a recording carries for the measurement.
#pragma once

#include <string>

namespace record {

int devicesCommand(int argc, char** argv);
int recordCommand(int argc, char** argv);

// The settings text stored in a recording made by "record" (the stimulus's settings and
// the record-* lines), or empty when the file carries none.
std::string recordingSettingsText(const std::string& path);

}  // namespace record
