#include "plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plplot_api.h"

namespace measure {

namespace {

// Colour map 0 entries: 0 background, 1 axes and text, 2.. curves, 14 grid/masked.
const int kCurveColours[][3] = {{31, 119, 180}, {214, 39, 40},   {44, 160, 44},  {255, 127, 14}, {148, 103, 189},
                                {140, 86, 75},  {227, 119, 194}, {23, 190, 207}, {188, 189, 34}, {40, 40, 40}};
const int kCurveColourCount = 10;
const int kMasked = 14;

void drawPanel(const Plot& plot, double top, double bottom)
{
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const Curve& c : plot.curves)
        for (size_t i = 0; i < c.x.size(); ++i) {
            if (!std::isfinite(c.y[i]) || !std::isfinite(c.x[i]) || (plot.logX && c.x[i] <= 0))
                continue;
            double x = plot.logX ? std::log10(c.x[i]) : c.x[i];
            xmin = std::min(xmin, x), xmax = std::max(xmax, x);
            ymin = std::min(ymin, c.y[i]), ymax = std::max(ymax, c.y[i]);
        }
    if (!std::isfinite(xmin))
        xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    if (std::isfinite(plot.yMin))
        ymin = plot.yMin;
    if (std::isfinite(plot.yMax))
        ymax = plot.yMax;
    for (double h : plot.hLines)
        ymin = std::min(ymin, h - 3);
    if (!(ymax > ymin))
        ymax = ymin + 1;
    double pad = 0.05 * (ymax - ymin);
    if (!std::isfinite(plot.yMin))
        ymin -= pad;
    if (!std::isfinite(plot.yMax))
        ymax += pad;
    if (!(xmax > xmin))
        xmax = xmin + 1;

    c_plvpor(0.09, 0.79, bottom, top);
    c_plwind(xmin, xmax, ymin, ymax);
    c_plcol0(kMasked);
    c_plwidth(0.5);
    c_plbox(plot.logX ? "ghl" : "g", 0, 0, "g", 0, 0);
    c_plcol0(1);
    c_plwidth(1.0);
    c_plbox(plot.logX ? "bclnst" : "bcnst", 0, 0, "bcnstv", 0, 0);
    c_pllab(plot.xLabel.c_str(), plot.yLabel.c_str(), plot.title.c_str());
    if (!plot.note.empty())
        c_plmtex("t", 0.5, 1.0, 1.0, plot.note.c_str());

    int legend = 0;
    for (size_t ci = 0; ci < plot.curves.size(); ++ci) {
        const Curve& c = plot.curves[ci];
        int colour = 2 + static_cast<int>((c.colour >= 0 ? c.colour : ci) % kCurveColourCount);
        std::vector<double> xs, ys, mx, my;
        auto flush = [&]() {
            if (xs.size() > 1) {
                c_plcol0(colour);
                c_plwidth(1.6);
                c_pllsty(c.dashed ? 2 : 1);
                c_plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
                c_pllsty(1);
            } else if (xs.size() == 1) {
                c_plcol0(colour);
                c_plpoin(1, xs.data(), ys.data(), 1);
            }
            xs.clear(), ys.clear();
        };
        for (size_t i = 0; i < c.x.size(); ++i) {
            bool finite = std::isfinite(c.y[i]) && (!plot.logX || c.x[i] > 0);
            if (!finite) {
                flush();
                continue;
            }
            double x = plot.logX ? std::log10(c.x[i]) : c.x[i];
            double y = c.y[i];
            if (!c.valid.empty() && !c.valid[i]) {
                flush();
                if (y >= ymin && y <= ymax)
                    mx.push_back(x), my.push_back(y);
            } else if (y < ymin || y > ymax) {
                // Beyond the range the line breaks rather than running along the edge.
                flush();
            } else {
                xs.push_back(x), ys.push_back(y);
            }
        }
        flush();
        if (!mx.empty()) {
            c_plcol0(kMasked);
            c_plssym(0, 0.35);
            c_plpoin(static_cast<PLINT>(mx.size()), mx.data(), my.data(), 5);
        }
        if (!c.label.empty()) {
            // A curve wholly below the range (a noise floor far down) says so.
            bool below = true, anyFinite = false;
            for (double y : c.y)
                if (std::isfinite(y))
                    anyFinite = true, below = below && y < ymin;
            std::string label = c.label + (anyFinite && below ? " (below)" : "");
            c_plcol0(colour);
            c_plmtex("rv", 1.0, 1.0 - plot.legendStep * (legend + 0.5), 0.0, label.c_str());
            ++legend;
        }
    }
    bool anyMasked = false;
    for (const Curve& c : plot.curves)
        for (size_t i = 0; i < c.valid.size(); ++i)
            anyMasked = anyMasked || !c.valid[i];
    if (anyMasked) {
        c_plcol0(kMasked);
        c_plmtex("rv", 1.0, 1.0 - plot.legendStep * (legend + 0.5), 0.0, "x masked");
        ++legend;
    }
    for (double h : plot.hLines) {
        double xl[2] = {xmin, xmax}, yl[2] = {h, h};
        c_plcol0(3);
        c_pllsty(2);
        c_plline(2, xl, yl);
        c_pllsty(1);
    }
    if (!plot.hLineLabel.empty()) {
        c_plcol0(3);
        c_plmtex("rv", 1.0, 1.0 - plot.legendStep * (legend + 0.5), 0.0, plot.hLineLabel.c_str());
    }
}

bool drawOne(const std::string& device, const std::string& path, const std::vector<Plot>& panels)
{
    c_plsdev(device.c_str());
    c_plsfnam(path.c_str());
    int height = 440 * static_cast<int>(panels.size()) + 40;
    c_plspage(0, 0, 1100, height, 0, 0);
    c_plscolbg(255, 255, 255);
    c_plscol0(1, 20, 20, 20);
    for (int i = 0; i < kCurveColourCount; ++i)
        c_plscol0(2 + i, kCurveColours[i][0], kCurveColours[i][1], kCurveColours[i][2]);
    c_plscol0(kMasked, 170, 170, 170);
    c_plinit();
    c_pladv(0);
    c_plschr(0, 0.85);
    double n = static_cast<double>(panels.size());
    for (size_t i = 0; i < panels.size(); ++i) {
        double top = 1.0 - (i / n) - 0.10 / n;
        double bottom = 1.0 - ((i + 1) / n) + 0.20 / n;
        drawPanel(panels[i], top, bottom);
    }
    c_plend();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size > 0;
}

}  // namespace

bool drawPlots(const std::string& base, const std::vector<Plot>& panels, std::string* error)
{
    for (const char* kind : {"png", "svg"}) {
        std::string path = base + "." + kind;
        std::remove(path.c_str());
        if (!drawOne(std::string(kind) + "cairo", path, panels)) {
            *error = "PLplot could not draw " + path + " (is its cairo driver installed?)";
            return false;
        }
    }
    return true;
}

}  // namespace measure
