// The pictures of a measurement, drawn by PLplot's cairo driver as PNG and SVG: each
// function writes base.png and base.svg. Frequency axes are logarithmic; masked points
// are drawn apart (grey crosses) from the valid curve, which breaks where they are.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace measure {

enum class LineStyle { Solid = 1, Dashed = 3, Dotted = 2 };

struct Curve {
    std::string label;
    std::vector<double> x, y;
    std::vector<bool> valid;  // empty: all valid
    LineStyle style = LineStyle::Solid;
    int colour = -1;  // index into the palette; -1: the curve's position
};

struct Plot {
    std::string title;
    std::string xLabel, yLabel;
    bool logX = false;
    double yMin = NAN, yMax = NAN;  // NAN: from the data
    std::vector<Curve> curves;
    std::vector<double> hLines;  // dashed horizontal lines (a noise floor)
    std::string hLineLabel;
    std::string note;       // one line under the title
    double legendStep = 0;  // legend lines apart, of the panel's height; 0: the usual spacing
};

// Tick labels of a logarithmic frequency axis: 1-2-5 steps ("20", "50", "100", ..., "1k",
// "2k", ... "20k") between lo and hi Hz, as the positions and the texts.
struct AxisTick {
    double value;
    std::string text;
};
std::vector<AxisTick> frequencyTicks(double lo, double hi);

// One or more plots stacked on one page. False with the reason.
bool drawPlots(const std::string& base, const std::vector<Plot>& panels, std::string* error);

// base.png and base.svg, 1100 pixels wide and height high, drawn by draw() with PLplot
// set up (the palette of the plots, white background). False with the reason.
bool drawPicture(const std::string& base, int height, const std::function<void()>& draw, std::string* error);

}  // namespace measure
