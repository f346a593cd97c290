// Several recordings of one system (microphone positions, seats) measured alike and
// averaged: the power average of the magnitudes (the spatial average) or the complex
// average of the responses, each aligned at its impulse response's peak.
#pragma once

#include <string>
#include <vector>

#include "measurement.h"

namespace measure {

enum class AverageKind { Power, Complex };

bool parseAverageKind(const std::string& text, AverageKind* out);  // "power", "complex"

// inputs: the same channel measured in each recording, with the same options. The
// average's points lie at the same frequencies; a point is valid only where every input
// is, else it carries the first input's reason. The impulse response is the mean of the
// peak-aligned responses (for either kind: a power average has no impulse response of its
// own). False with the reason when the inputs cannot be averaged.
bool averageChannel(const std::vector<ChannelResult>& inputs, AverageKind kind, ChannelResult* out,
                    std::string* error);

// Measures each of o.recordings (their own results under their own names, as alone), then
// writes the average of each channel under o.outBase; perRecording (if given) completes
// each recording's options. False with the reason.
bool runAveragedMeasurement(const MeasureOptions& o, const std::vector<std::string>& recordings, AverageKind kind,
                            void (*perRecording)(MeasureOptions*), std::string* error);

}  // namespace measure
