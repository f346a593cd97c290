// What the measurement checks before it analyses anything: samples that are numbers,
// output names that are not inputs, an output folder that can be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.h"

namespace measure {

// Samples beyond this magnitude (120 dB above full scale) are not a recording.
const double kLargestSample = 1048576.0;

// The first sample that is NaN, infinite or beyond kLargestSample, named by channel,
// sample and time. True when there is none.
bool checkSamples(const Audio& audio, const std::string& path, std::string* error);
// The same for one sample (channel from 1), for a recording read in pieces.
bool checkSample(double v, int channel, int64_t index, int32_t sampleRate, const std::string& path,
                 std::string* error);

// The base of the output names: `out` as given, or the recording without its extension;
// an `out` ending in '/' or naming a folder holds files named after the recording.
std::string outputBase(const std::string& out, const std::string& recording);

// Each output's folder exists and may be written; no output is one of the inputs (the
// same file, by device and inode, whatever the path says) nor another output.
bool checkOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  std::string* error);

}  // namespace measure
