// The pictures of a measurement, drawn by PLplot's cairo driver as PNG and SVG: each
// function writes base.png and base.svg. Frequency axes are logarithmic; masked points
// are drawn apart (grey crosses) from the valid curve, which breaks where they are.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace measure {

struct Curve {
    std::string label;
    std::vector<double> x, y;
    std::vector<bool> valid;  // empty: all valid
    int colour = -1;          // -1: by the curve's position; else the colour of that position
    bool dashed = false;
};

struct Plot {
    std::string title;
    std::string xLabel, yLabel;
    bool logX = false;
    double yMin = NAN, yMax = NAN;  // NAN: from the data
    std::vector<Curve> curves;
    std::vector<double> hLines;  // dashed horizontal lines (a noise floor)
    std::string hLineLabel;
    std::string note;          // one line under the title
    double legendStep = 0.07;  // of the panel's height between legend lines
};

// One or more plots stacked on one page. False with the reason.
bool drawPlots(const std::string& base, const std::vector<Plot>& panels, std::string* error);

}  // namespace measure
