// A microphone calibration file: lines of "frequency dB" (space, tab, comma or
// semicolon apart, further columns such as a phase ignored); lines that do not begin with
// a number (titles, "Sens Factor" lines, comments) are skipped; one that does but holds no
// frequency above 0 and finite level ("1000 nan") is refused with its line number. The
// response is read on a
// logarithmic frequency axis, linearly between points and held beyond the ends.
#pragma once

#include <string>
#include <vector>

namespace measure {

class Calibration {
public:
    bool load(const std::string& path, std::string* error);
    double gainDb(double f) const;
    size_t points() const { return f_.size(); }

private:
    std::vector<double> f_, db_;
};

}  // namespace measure
