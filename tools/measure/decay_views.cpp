/*
 * Turns an impulse response into a map of levels over frequency and time, and draws such maps.
 * cumulativeSpectralDecay moves the start of a long window later and later, while spectrogram
 * slides a short centred window; both transform the windowed samples, reduce the bins with
 * levelsOnGrid and finally shift the map so that its largest level is 0 dB. The drawing functions
 * depend on that shift, as their scales run from -floorDb up to about 0. Rows of levelDb go with
 * timesMs, and entries within a row with frequencies.
 */
#include "decay_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "fft.h"
#include "plots.h"
#include "plplot_api.h"
#include "response.h"
#include "synth/pi.h"

namespace measure {

namespace {

const int kPointsPerOctave = 48;

// The level in dB of each grid frequency from a spectrum of bins binHz apart: the power
// mean over the bins within 1/(2 kPointsPerOctave) octave of it (the nearest bin where
// none falls inside), so that a long window does not alias fine ripple into the grid.
std::vector<double> levelsOnGrid(const std::vector<Complex>& bins, double binHz, const std::vector<double>& grid)
{
    std::vector<double> out;
    // Half a grid step as a frequency ratio, about 1.00725. With bins 5.859 Hz apart (48000 /
    // 8192), 1000 Hz covers 992.8 to 1007.2 Hz, so a = 170 and b = 171 and two bins are averaged.
    double half = std::pow(2.0, 0.5 / kPointsPerOctave);
    for (double f : grid) {
        int64_t a = static_cast<int64_t>(std::ceil(f / half / binHz));
        int64_t b = static_cast<int64_t>(std::floor(f * half / binHz));
        // Bin 0 is the constant part and stays out of the mean; the upper limit keeps the index
        // inside the spectrum.
        a = std::max<int64_t>(a, 1);
        b = std::min<int64_t>(b, static_cast<int64_t>(bins.size()) - 1);
        double sum = 0;
        int64_t n = 0;
        for (int64_t k = a; k <= b; ++k)
            sum += std::norm(bins[k]), ++n;
        // At low frequencies the band is narrower than a bin. With the same spacing, 50 Hz gives a
        // = 9 and b = 8, an empty range, so the nearest bin, 9, is read. This also avoids dividing
        // by zero.
        if (n == 0) {
            int64_t k = std::min<int64_t>(std::llround(f / binHz), static_cast<int64_t>(bins.size()) - 1);
            sum = std::norm(bins[std::max<int64_t>(k, 0)]), n = 1;
        }
        out.push_back(toDb(sum / n));
    }
    return out;
}

// One reference serves the whole map, so the decay from row to row survives. If no finite maximum
// exists, as in a silent map, nothing is subtracted: -INFINITY less itself would be NaN.
void relativeToLargest(DecayMap* map)
{
    double top = -INFINITY;
    for (const auto& row : map->levelDb)
        for (double v : row)
            top = std::max(top, v);
    if (!std::isfinite(top))
        top = 0;
    for (auto& row : map->levelDb)
        for (double& v : row)
            v -= top;
}

// Reads zero outside the response, since windows may begin before its first sample or run past its
// last.
double sampleAt(const std::vector<double>& ir, int64_t i)
{
    return i >= 0 && i < static_cast<int64_t>(ir.size()) ? ir[i] : 0.0;
}

}  // namespace

DecayMap cumulativeSpectralDecay(const std::vector<double>& ir, int64_t peak, int32_t fs,
                                 const WaterfallSettings& s, double lo, double hi)
{
    DecayMap map;
    map.frequencies = logGrid(lo, hi, kPointsPerOctave);
    int64_t length = std::max<int64_t>(static_cast<int64_t>(s.windowMs * fs / 1000), 2);
    // The rise takes at most half the window and the fall a quarter, so the two slopes do not
    // overlap. At 48000 Hz a 10 ms window has 480 samples, of which the last 120 fall.
    int64_t rise = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(s.riseMs * fs / 1000), 1), length / 2);
    int64_t fall = std::max<int64_t>(length / 4, 1);
    // At least twice the window length, the rest filled with zeros. The floor of 8192 keeps the
    // bins of short windows closely spaced.
    RealFft fft(nextPowerOfTwo(std::max<int64_t>(2 * length, 8192)));
    std::vector<double> buf(fft.size());
    std::vector<Complex> bins;
    int slices = std::max(s.slices, 1);
    for (int k = 0; k < slices; ++k) {
        // The first and last slices lie exactly at 0 and rangeMs: four slices over 300 ms start at
        // 0, 100, 200 and 300 ms. A single slice would divide by zero and is put at 0.
        double t = slices > 1 ? s.rangeMs * k / (slices - 1) : 0;
        int64_t start = peak + static_cast<int64_t>(std::llround(t * fs / 1000));
        std::fill(buf.begin(), buf.end(), 0.0);
        // The slice start lies `rise` samples into the window, so the first slice holds
        // the peak at full gain.
        for (int64_t n = 0; n < length; ++n) {
            // Half-cosine slopes at both ends soften the cut through the response, whose hard edge
            // would spread energy over the spectrum. The flat part between them has weight 1.
            double w = 1;
            if (n < rise)
                w = 0.5 - 0.5 * std::cos(kPi * (n + 0.5) / rise);
            else if (length - 1 - n < fall)
                w = 0.5 - 0.5 * std::cos(kPi * (length - 1 - n + 0.5) / fall);
            buf[n] = w * sampleAt(ir, start - rise + n);
        }
        fft.forward(buf.data(), fft.size(), &bins);
        map.timesMs.push_back(t);
        map.levelDb.push_back(levelsOnGrid(bins, static_cast<double>(fs) / fft.size(), map.frequencies));
    }
    relativeToLargest(&map);
    return map;
}

DecayMap spectrogram(const std::vector<double>& ir, int64_t peak, int32_t fs, const SpectrogramSettings& s,
                     double lo, double hi)
{
    DecayMap map;
    map.frequencies = logGrid(lo, hi, kPointsPerOctave);
    int64_t length = std::max<int64_t>(static_cast<int64_t>(s.windowMs * fs / 1000), 2);
    RealFft fft(nextPowerOfTwo(std::max<int64_t>(2 * length, 8192)));
    std::vector<double> buf(fft.size());
    std::vector<Complex> bins;
    // A step of zero or less would keep the loop below from ending, so 1 ms replaces it.
    double step = s.stepMs > 0 ? s.stepMs : 1;
    // startMs counts backwards from the peak, so a positive value begins before it. The small
    // margin keeps the window at endMs when the repeated additions have rounded slightly above it.
    for (double t = -s.startMs; t <= s.endMs + 1e-9; t += step) {
        // Each window is centred on its time.
        int64_t centre = peak + static_cast<int64_t>(std::llround(t * fs / 1000));
        std::fill(buf.begin(), buf.end(), 0.0);
        // A Hann window. For 480 samples it spans centre - 240 to centre + 239.
        for (int64_t n = 0; n < length; ++n)
            buf[n] = (0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / length)) * sampleAt(ir, centre - length / 2 + n);
        fft.forward(buf.data(), fft.size(), &bins);
        map.timesMs.push_back(t);
        map.levelDb.push_back(levelsOnGrid(bins, static_cast<double>(fs) / fft.size(), map.frequencies));
    }
    relativeToLargest(&map);
    return map;
}

bool drawWaterfall(const std::string& base, const DecayMap& map, const std::string& title, double floorDb,
                   std::string* error)
{
    if (map.frequencies.size() < 2 || map.levelDb.empty()) {
        *error = "no frequencies to draw a waterfall of";
        return false;
    }
    double x0 = std::log10(map.frequencies.front()), x1 = std::log10(map.frequencies.back());
    size_t slices = map.levelDb.size();
    // An oblique projection: each later slice moves right by dx and up by dy, so the
    // first slice stands in front at the bottom and time runs back into the picture.
    double dx = 0.18 * (x1 - x0) / std::max<size_t>(slices - 1, 1);
    // The whole stack rises by 0.6 floorDb however many slices there are. With floorDb 50 and 31
    // slices, dy is 1 dB and ymax is 5 + 30 = 35. The divisor is held at 1 or more for a single
    // slice.
    double dy = 0.6 * floorDb / std::max<size_t>(slices - 1, 1);
    double xmax = x1 + dx * (slices - 1), ymax = 5 + dy * (slices - 1);
    return drawPicture(
        base, 700,
        [&]() {
            // The axes belong to the front slice: its frequency and level scales.
            double front = 0.10 + 0.80 * (5 + floorDb) / (ymax + floorDb);
            // front and frontRight are the front slice's share of the full picture, so one dB and
            // one octave measure the same in both viewports. Were they to differ, the axes would
            // not fit the curve of slice 0.
            double frontRight = 0.08 + 0.76 * (x1 - x0) / (xmax - x0);
            c_plvpor(0.08, frontRight, 0.10, front);
            c_plwind(x0, x1, -floorDb, 5);
            c_plcol0(1);
            // The frequency axis gets logarithmic ticks but no numbers from plbox; the loop below
            // writes the labels from frequencyTicks at their relative positions.
            c_plbox("bclst", 0, 0, "bnstv", 10, 0);
            for (const AxisTick& t : frequencyTicks(map.frequencies.front(), map.frequencies.back()))
                c_plmtex("b", 1.6, (std::log10(t.value) - x0) / (x1 - x0), 0.5, t.text.c_str());
            c_pllab("frequency [Hz]", "level re the largest [dB]", "");
            // From here on coordinates refer to the full picture, with room for the shifted
            // slices. The axes had to be drawn before this change.
            c_plvpor(0.08, 0.84, 0.10, 0.90);
            c_plwind(x0, xmax, -floorDb, ymax);
            c_plmtex("t", 1.2, 0.5, 0.5, title.c_str());
            // Runs from the last slice to the first, because the filling below hides whatever was
            // drawn earlier. The test before the decrement lets the unsigned k end at 0.
            for (size_t k = slices; k-- > 0;) {
                const std::vector<double>& row = map.levelDb[k];
                std::vector<double> xs, ys;
                for (size_t i = 0; i < row.size(); ++i) {
                    xs.push_back(std::log10(map.frequencies[i]) + dx * k);
                    // Levels below the floor are raised to it, which also turns -INFINITY into a
                    // drawable value.
                    ys.push_back(std::max(row[i], -floorDb) + dy * k);
                }
                // Hidden lines: the area under a slice is filled white before it is
                // drawn, covering the slices behind it.
                std::vector<double> px = xs, py = ys;
                // Two corners on the slice's own floor line close the curve into a polygon for the
                // fill.
                px.push_back(xs.back()), py.push_back(-floorDb + dy * k);
                px.push_back(xs.front()), py.push_back(-floorDb + dy * k);
                c_plcol0(0);
                c_plfill(static_cast<PLINT>(px.size()), px.data(), py.data());
                c_plcol0(k == 0 ? 3 : 2);
                c_plwidth(k == 0 ? 1.6 : 1.0);
                c_plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
            }
            // The slices' times last, so that no slice in front covers them.
            size_t every = std::max<size_t>(slices / 5, 1);
            c_plcol0(1);
            for (size_t k = 0; k < slices; ++k)
                if (k % every == 0 || k + 1 == slices) {
                    char label[32];
                    std::snprintf(label, sizeof label, "%.3g ms", map.timesMs[k]);
                    // The justification of 1 makes the text end at the slice's right edge, half a
                    // dB above its floor line.
                    c_plptex(x1 + dx * k, -floorDb + dy * k + 0.5, 1, 0, 1.0, label);
                }
        },
        error);
}

bool drawSpectrogram(const std::string& base, const DecayMap& map, const std::string& title, double floorDb,
                     std::string* error)
{
    if (map.frequencies.size() < 2 || map.timesMs.size() < 2) {
        *error = "no frequencies to draw a spectrogram of";
        return false;
    }
    double x0 = std::log10(map.frequencies.front()), x1 = std::log10(map.frequencies.back());
    double t0 = map.timesMs.front(), t1 = map.timesMs.back();
    // The mean spacing serves as the height of each cell. Two times or more are needed, as checked
    // above, or the divisor would be zero.
    double dt = (t1 - t0) / (map.timesMs.size() - 1);
    return drawPicture(
        base, 700,
        [&]() {
            c_plvpor(0.08, 0.84, 0.10, 0.90);
            // Half a step is added at both ends because the cells are centred on their times:
            // times 0, 1 and 2 ms need -0.5 to 2.5.
            c_plwind(x0, x1, t0 - dt / 2, t1 + dt / 2);
            for (size_t k = 0; k < map.timesMs.size(); ++k)
                for (size_t i = 0; i < map.frequencies.size(); ++i) {
                    // Cells meet halfway between neighbouring frequencies on the log axis, leaving
                    // no gaps. The first and last stop at the axis limits and so are about half as
                    // wide.
                    double xa = i == 0 ? x0 : 0.5 * (std::log10(map.frequencies[i - 1]) + std::log10(map.frequencies[i]));
                    double xb = i + 1 == map.frequencies.size()
                                    ? x1
                                    : 0.5 * (std::log10(map.frequencies[i]) + std::log10(map.frequencies[i + 1]));
                    double ya = map.timesMs[k] - dt / 2, yb = map.timesMs[k] + dt / 2;
                    double px[4] = {xa, xb, xb, xa}, py[4] = {ya, ya, yb, yb};
                    double level = std::max(map.levelDb[k][i], -floorDb);
                    // Maps -floorDb to 0 and the largest level to 1. With floorDb 40, -10 dB gives
                    // 0.75.
                    c_plcol1(1 + level / floorDb);
                    c_plfill(4, px, py);
                }
            c_plcol0(1);
            c_plbox("bclst", 0, 0, "bcnstv", 0, 0);
            for (const AxisTick& t : frequencyTicks(map.frequencies.front(), map.frequencies.back()))
                c_plmtex("b", 1.6, (std::log10(t.value) - x0) / (x1 - x0), 0.5, t.text.c_str());
            c_pllab("frequency [Hz]", "time from the peak [ms]", "");
            c_plmtex("t", 1.2, 0.5, 0.5, title.c_str());
            // The colour scale beside the map.
            c_plvpor(0.88, 0.91, 0.10, 0.90);
            c_plwind(0, 1, -floorDb, 0);
            for (int i = 0; i < 64; ++i) {
                // The scale is stacked from 64 strips, each coloured for its middle level by the
                // same mapping as the cells: the middle of strip i has 1 + level / floorDb = (i +
                // 0.5) / 64.
                double ya = -floorDb + floorDb * i / 64, yb = -floorDb + floorDb * (i + 1) / 64;
                double px[4] = {0, 1, 1, 0}, py[4] = {ya, ya, yb, yb};
                c_plcol1((i + 0.5) / 64);
                c_plfill(4, px, py);
            }
            c_plcol0(1);
            c_plbox("bc", 0, 0, "bcmstv", 0, 0);
            c_plmtex("r", 4.0, 0.5, 0.5, "dB re the largest");
        },
        error);
}

bool parseWaterfallSettings(const std::string& text, WaterfallSettings* out)
{
    // Fields are rise, range, window and an optional slice count: "0.5:200:300" leaves the preset
    // 30 slices. *out is written after all checks, so a refused text leaves it unchanged.
    double v[4] = {0, 0, 0, 30};
    int n = 0;
    size_t from = 0;
    bool end = false;
    // The tools' numbers (tools::parseNumber), colon-separated.
    while (n < 4 && !end) {
        const size_t colon = text.find(':', from);
        if (!tools::parseNumber(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from), &v[n]))
            return false;
        ++n;
        end = colon == std::string::npos;
        // After the last field colon is npos and this wraps to 0, which does no harm because end
        // stops the loop.
        from = colon + 1;
    }
    // If end is still false, text follows the fourth field. The window must be longer than its
    // rise, a range of 0 is allowed, and the slice count must be whole and from 2 to 500. The
    // negated comparisons also refuse NaN.
    if (!end || n < 3 || !(v[0] > 0) || !(v[1] >= 0) || !(v[2] > v[0]) || v[3] < 2 || v[3] > 500 ||
        v[3] != std::floor(v[3]) || v[1] > 60000 || v[2] > 60000)
        return false;
    out->riseMs = v[0], out->rangeMs = v[1], out->windowMs = v[2], out->slices = static_cast<int>(v[3]);
    return true;
}

}  // namespace measure
