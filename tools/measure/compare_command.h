// sonivane-measure compare: several frequency responses (BASE.fr.csv files) overlaid in
// one plot and side by side in one CSV, with each one's difference from the first.
#pragma once

#include <string>
#include <vector>

namespace measure {

// A frequency response as written by the measurement: its points, magnitudes and
// validity ("ok" or the reason). False with the reason (file and line).
struct StoredResponse {
    std::string path;
    std::vector<double> frequency, magnitudeDb;
    std::vector<std::string> validity;
};
bool readResponseCsv(const std::string& path, StoredResponse* out, std::string* error);

// The magnitude of r at frequency f, linear in dB over log frequency between its points;
// NAN outside its range. valid: both neighbours valid.
double magnitudeAt(const StoredResponse& r, double f, bool* valid);

// argv: the arguments after "compare". The exit status.
int compareCommand(int argc, char** argv);

}  // namespace measure
