#include "plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "plplot_api.h"

namespace measure {

namespace {

// Colour map 0 entries: 0 background, 1 axes and text, 2.. curves, 14 grid/masked.
const int kCurveColours[][3] = {{31, 119, 180}, {214, 39, 40},   {44, 160, 44},  {255, 127, 14}, {148, 103, 189},
                                {140, 86, 75},  {227, 119, 194}, {23, 190, 207}, {188, 189, 34}, {40, 40, 40}};
const int kCurveColourCount = 10;
const int kMasked = 14;
const double kLegendStep = 0.085;  // legend lines apart, as a fraction of the panel's height
// Every picture is 1100 pixels wide; its text has the size it has on one panel of 440.
const int kPageWidth = 1100;
const int kOnePanelHeight = 480;
const double kTextScale = 0.85;

// The frame's right edge, as a fraction of the page's width: room to its right for the
// legend's longest name (its line starts 3.2 character heights beyond the frame). The
// width of a character is taken as two thirds of its height, generously.
double frameRight(const Plot& plot)
{
    size_t longest = plot.hLineLabel.size();
    for (const Curve& c : plot.curves)
        longest = std::max(longest, c.label.size() + 8);  // room for " (below)"
    PLFLT def = 0, height = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    c_plgchr(&def, &height);
    c_plgspa(&x0, &x1, &y0, &y1);
    if (!(x1 > x0) || !(height > 0))
        return 0.79;
    const double needed = (3.2 + static_cast<double>(longest) * 2.0 / 3.0 + 1.0) * height / (x1 - x0);
    return std::max(0.6, std::min(0.79, 1.0 - needed));
}

void drawPanel(const Plot& plot, double top, double bottom)
{
    const double legendStep = plot.legendStep > 0 ? plot.legendStep : kLegendStep;
    const double right = frameRight(plot);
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

    c_plvpor(0.09, right, bottom, top);
    c_plwind(xmin, xmax, ymin, ymax);
    c_plcol0(kMasked);
    c_plwidth(0.5);
    c_plbox(plot.logX ? "" : "g", 0, 0, "g", 0, 0);
    std::vector<AxisTick> ticks;
    if (plot.logX) {
        // PLplot labels a logarithmic axis at decades only; measurement people read it
        // at 20, 50, 100, 200 ... 20k, so the grid and the labels are drawn here.
        ticks = frequencyTicks(std::pow(10.0, xmin), std::pow(10.0, xmax));
        for (const AxisTick& t : ticks) {
            double x = std::log10(t.value), xl[2] = {x, x}, yl[2] = {ymin, ymax};
            c_plline(2, xl, yl);
        }
    }
    c_plcol0(1);
    c_plwidth(1.0);
    c_plbox(plot.logX ? "bclst" : "bcnst", 0, 0, "bcnstv", 0, 0);
    for (const AxisTick& t : ticks)
        c_plmtex("b", 1.6, (std::log10(t.value) - xmin) / (xmax - xmin), 0.5, t.text.c_str());
    c_pllab(plot.xLabel.c_str(), plot.yLabel.c_str(), "");
    // The title and the note each on a line of their own above the frame, so neither
    // can lie over a curve or the other.
    c_plmtex("t", plot.note.empty() ? 1.2 : 2.6, 0.5, 0.5, plot.title.c_str());
    if (!plot.note.empty())
        c_plmtex("t", 1.0, 0.5, 0.5, plot.note.c_str());

    int legend = 0;
    for (size_t ci = 0; ci < plot.curves.size(); ++ci) {
        const Curve& c = plot.curves[ci];
        int colour = 2 + (c.colour >= 0 ? c.colour : static_cast<int>(ci)) % kCurveColourCount;
        std::vector<double> xs, ys, mx, my;
        auto flush = [&]() {
            if (xs.size() > 1) {
                c_plcol0(colour);
                c_plwidth(c.style == LineStyle::Solid ? 1.6 : 2.0);
                c_pllsty(static_cast<PLINT>(c.style));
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
            // A short stretch of the curve's own line before its name, so that a dashed
            // curve reads as dashed in the legend too.
            double ly = 1.0 - legendStep * (legend + 0.5);
            c_plvpor(right + 0.005, right + 0.03, bottom + (top - bottom) * (ly - 0.01),
                     bottom + (top - bottom) * (ly + 0.01));
            c_plwind(0, 1, 0, 1);
            double lx[2] = {0.1, 0.9}, lyy[2] = {0.5, 0.5};
            c_plcol0(colour);
            c_plwidth(c.style == LineStyle::Solid ? 1.6 : 2.0);
            c_pllsty(static_cast<PLINT>(c.style));
            c_plline(2, lx, lyy);
            c_pllsty(1);
            c_plvpor(0.09, right, bottom, top);
            c_plwind(xmin, xmax, ymin, ymax);
            c_plcol0(colour);
            c_plmtex("rv", 3.2, ly, 0.0, label.c_str());
            ++legend;
        }
    }
    bool anyMasked = false;
    for (const Curve& c : plot.curves)
        for (size_t i = 0; i < c.valid.size(); ++i)
            anyMasked = anyMasked || !c.valid[i];
    if (anyMasked) {
        c_plcol0(kMasked);
        c_plmtex("rv", 1.0, 1.0 - legendStep * (legend + 0.5), 0.0, "x masked");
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
        c_plmtex("rv", 1.0, 1.0 - legendStep * (legend + 0.5), 0.0, plot.hLineLabel.c_str());
    }
}

void setUpPalette()
{
    c_plscolbg(255, 255, 255);
    c_plscol0(1, 20, 20, 20);
    for (int i = 0; i < kCurveColourCount; ++i)
        c_plscol0(2 + i, kCurveColours[i][0], kCurveColours[i][1], kCurveColours[i][2]);
    c_plscol0(kMasked, 170, 170, 170);
}

bool drawOne(const std::string& device, const std::string& path, int height, const std::function<void()>& draw)
{
    c_plsdev(device.c_str());
    c_plsfnam(path.c_str());
    c_plspage(0, 0, kPageWidth, height, 0, 0);
    setUpPalette();
    c_plinit();
    c_pladv(0);
    // PLplot sizes its characters by the page's width and height together: a taller
    // picture of several panels would get larger text, too wide for its frames.
    c_plschr(0, kTextScale * (kPageWidth + kOnePanelHeight) / (kPageWidth + height));
    draw();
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

std::vector<AxisTick> frequencyTicks(double lo, double hi)
{
    std::vector<AxisTick> ticks;
    if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi))
        return ticks;
    for (int decade = static_cast<int>(std::floor(std::log10(lo))); decade <= static_cast<int>(std::ceil(std::log10(hi)));
         ++decade)
        for (int m : {1, 2, 5}) {
            double f = m * std::pow(10.0, decade);
            // A hair of tolerance so that an axis running exactly to 20 kHz labels it.
            if (f < lo * (1 - 1e-9) || f > hi * (1 + 1e-9))
                continue;
            char text[32];
            if (f >= 1e6)
                std::snprintf(text, sizeof text, "%gM", f / 1e6);
            else if (f >= 1e3)
                std::snprintf(text, sizeof text, "%gk", f / 1e3);
            else
                std::snprintf(text, sizeof text, "%g", f);
            ticks.push_back({f, text});
        }
    return ticks;
}

bool drawPicture(const std::string& base, int height, const std::function<void()>& draw, std::string* error)
{
    for (const char* kind : {"png", "svg"}) {
        std::string path = base + "." + kind;
        std::remove(path.c_str());
        if (!drawOne(std::string(kind) + "cairo", path, height, draw)) {
            *error = "PLplot could not draw " + path + " (is its cairo driver installed?)";
            return false;
        }
    }
    return true;
}

bool drawPlots(const std::string& base, const std::vector<Plot>& panels, std::string* error)
{
    double n = static_cast<double>(panels.size());
    return drawPicture(
        base, 440 * static_cast<int>(panels.size()) + 40,
        [&]() {
            for (size_t i = 0; i < panels.size(); ++i) {
                double top = 1.0 - (i / n) - 0.14 / n;
                double bottom = 1.0 - ((i + 1) / n) + 0.20 / n;
                drawPanel(panels[i], top, bottom);
            }
        },
        error);
}

}  // namespace measure
