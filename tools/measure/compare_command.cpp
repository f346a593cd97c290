/*
 * Puts two or more frequency response tables on the first one's frequencies and writes their
 * magnitudes and differences as CSV and, unless turned off, as plots. compareCommand parses the
 * arguments, loads the files through readResponseCsv and resamples the later ones with
 * magnitudeAt. The inputs are read and the output names checked against them before a file is
 * created. NAN stands for a frequency outside a file's range and passes through the difference
 * into empty cells. Unknown options and too few files return 2, later failures 1.
 */
#include "compare_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "plots.h"

namespace measure {

namespace {

const char kUsage[] =
    "usage: sonivane-measure compare A.fr.csv B.fr.csv [...] [--out BASE] [--no-plots]\n"
    "Overlays frequency responses written by sonivane-measure (BASE.fr.csv) in one plot,\n"
    "BASE.compare.png and .svg (default BASE: compare), and writes BASE.compare.csv: at the\n"
    "first file's frequencies, each file's magnitude and validity (the others interpolated\n"
    "linearly in dB over log frequency; empty outside their range) and each one's difference\n"
    "from the first, valid where both are.\n";

// getline yields no cell after a final comma, so that one is added by hand: "100,-3," gives three
// cells. Without it a row with an empty last column would fail the column count in
// readResponseCsv.
std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ','))
        cells.push_back(cell);
    if (!line.empty() && line.back() == ',')
        cells.push_back("");
    return cells;
}

// strtod must consume the cell to its end, so "12dB" fails. An empty cell would also leave e at
// the terminator, hence the separate test for it. *out is written even when the result is false.
bool toNumber(const std::string& text, double* out)
{
    char* e = nullptr;
    *out = std::strtod(text.c_str(), &e);
    return !text.empty() && *e == '\0';
}

// The name used in plot labels, without directory and extension. ".fr.csv" is tried before ".csv",
// or room.fr.csv would become room.fr instead of room. A name that consists of the extension alone
// is kept whole.
std::string stem(const std::string& path)
{
    std::string s = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    for (const char* ext : {".fr.csv", ".csv"})
        if (s.size() > std::strlen(ext) && s.compare(s.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return s.substr(0, s.size() - std::strlen(ext));
    return s;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "sonivane-measure compare: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Rows are appended to out, so it must come in empty; after a failure it may hold the rows read up
// to there.
bool readResponseCsv(const std::string& path, StoredResponse* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    out->path = path;
    std::string line;
    int lineNumber = 0;
    int fi = -1, mi = -1, vi = -1;
    size_t columns = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // With CRLF line ends getline leaves the \r, which would stick to the last cell and keep
        // "valid" or "ok" from matching.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells = splitCsv(line);
        // fi stays negative until the first line that is neither blank nor a comment; that line is
        // the header. Columns are found by name, so their order is free and unknown ones are
        // ignored.
        if (fi < 0) {
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == "frequency_hz")
                    fi = static_cast<int>(i);
                else if (cells[i] == "magnitude_db")
                    mi = static_cast<int>(i);
                else if (cells[i] == "valid")
                    vi = static_cast<int>(i);
            }
            if (fi < 0 || mi < 0) {
                *error = path + " line " + std::to_string(lineNumber) +
                         ": not a frequency response (no frequency_hz and magnitude_db columns)";
                return false;
            }
            columns = cells.size();
            continue;
        }
        double f = 0, m = 0;
        // Frequencies must rise strictly, since magnitudeAt searches them by bisection and divides
        // by the log of the ratio of two neighbours. Writing !(f > 0) instead of f <= 0 also
        // refuses NaN, which strtod reads as a number.
        if (cells.size() != columns || !toNumber(cells[fi], &f) || !toNumber(cells[mi], &m) || !(f > 0) ||
            !std::isfinite(m) || (!out->frequency.empty() && !(f > out->frequency.back()))) {
            *error = path + " line " + std::to_string(lineNumber) + ": malformed row \"" + line.substr(0, 80) + "\"";
            return false;
        }
        out->frequency.push_back(f);
        out->magnitudeDb.push_back(m);
        // A file without a "valid" column counts as valid throughout.
        out->validity.push_back(vi >= 0 ? cells[vi] : "ok");
    }
    if (out->frequency.empty()) {
        *error = path + ": no frequency response rows";
        return false;
    }
    return true;
}

double magnitudeAt(const StoredResponse& r, double f, bool* valid)
{
    *valid = false;
    const std::vector<double>& x = r.frequency;
    // The relative margin of 1e-9 keeps a frequency that differs from an end point by mere
    // rounding inside the range.
    if (x.empty() || f < x.front() * (1 - 1e-9) || f > x.back() * (1 + 1e-9))
        return NAN;
    size_t hi = std::lower_bound(x.begin(), x.end(), f) - x.begin();
    // Within that margin f may lie above the last point, and lower_bound then returns the end.
    if (hi >= x.size())
        hi = x.size() - 1;
    // On a point, its own level and validity count, so an invalid neighbour does not affect it. hi
    // == 0 has to return here because no earlier point exists to interpolate from.
    if (hi == 0 || std::fabs(x[hi] - f) <= 1e-9 * f) {
        *valid = r.validity[hi] == "ok";
        return r.magnitudeDb[hi];
    }
    size_t lo = hi - 1;
    // With -6 dB at 100 Hz and -12 dB at 400 Hz, 200 Hz gives t = log 2 / log 4 = 0.5 and so -9
    // dB.
    double t = std::log(f / x[lo]) / std::log(x[hi] / x[lo]);
    *valid = r.validity[lo] == "ok" && r.validity[hi] == "ok";
    return r.magnitudeDb[lo] + t * (r.magnitudeDb[hi] - r.magnitudeDb[lo]);
}

int compareCommand(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string out = "compare";
    bool plots = true;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a.compare(0, 6, "--out=") == 0) {
            out = a.substr(6);
        } else if (a == "--no-plots" || a == "--no-plot") {
            plots = false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // An --out with nothing after it also ends here. A lone "-" does not: it is taken as a
            // file name.
            std::fprintf(stderr, "sonivane-measure compare: unknown option %s\n(see sonivane-measure compare --help)\n",
                         a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() < 2) {
        std::fprintf(stderr, "sonivane-measure compare: needs two or more BASE.fr.csv files\n"
                             "(see sonivane-measure compare --help)\n");
        return 2;
    }
    if (out.empty())
        return fail("--out needs a name");
    std::vector<StoredResponse> rs(files.size());
    std::string error;
    for (size_t i = 0; i < files.size(); ++i)
        if (!readResponseCsv(files[i], &rs[i], &error))
            return fail(error);
    // This has to come before fopen, since mode "w" empties an existing file at once.
    for (const std::string& f : files)
        for (const char* ext : {".compare.csv", ".compare.png", ".compare.svg"})
            if (f == out + ext)
                return fail("the output " + out + ext + " would overwrite an input");

    const StoredResponse& first = rs[0];
    size_t n = first.frequency.size();
    std::vector<std::vector<double>> mag(rs.size()), diff(rs.size());
    std::vector<std::vector<bool>> ok(rs.size()), diffOk(rs.size());
    for (size_t k = 0; k < rs.size(); ++k)
        for (size_t i = 0; i < n; ++i) {
            bool v = false;
            // The first file needs no interpolation. The comma expression sets v before yielding
            // the magnitude, so ok[k] below stores the right flag.
            double m = k == 0 ? (v = first.validity[i] == "ok", first.magnitudeDb[i])
                              : magnitudeAt(rs[k], first.frequency[i], &v);
            mag[k].push_back(m), ok[k].push_back(v);
            diff[k].push_back(m - first.magnitudeDb[i]);
            diffOk[k].push_back(v && first.validity[i] == "ok" && std::isfinite(m));
        }

    std::string csv = out + ".compare.csv";
    std::FILE* f = std::fopen(csv.c_str(), "w");
    if (!f)
        return fail("cannot create " + csv);
    std::fprintf(f, "# sonivane-measure compare: magnitudes at the frequencies of input 1; the others "
                    "interpolated linearly in dB over log frequency, empty outside their range\n");
    for (size_t k = 0; k < rs.size(); ++k)
        std::fprintf(f, "# input %zu: %s\n", k + 1, files[k].c_str());
    std::fprintf(f, "# diff_K_db: input K less input 1; diff_valid_K: ok where both are valid\n");
    std::fprintf(f, "frequency_hz");
    for (size_t k = 0; k < rs.size(); ++k)
        std::fprintf(f, ",magnitude_db_%zu,valid_%zu", k + 1, k + 1);
    for (size_t k = 1; k < rs.size(); ++k)
        std::fprintf(f, ",diff_%zu_db,diff_valid_%zu", k + 1, k + 1);
    std::fprintf(f, "\n");
    for (size_t i = 0; i < n; ++i) {
        std::fprintf(f, "%.4f", first.frequency[i]);
        for (size_t k = 0; k < rs.size(); ++k) {
            // Input 1 keeps the validity text of its file. The others may be blended from two
            // points with different reasons, so they are reduced to ok or invalid.
            if (std::isfinite(mag[k][i]))
                std::fprintf(f, ",%.5f,%s", mag[k][i], k == 0 ? first.validity[i].c_str() : ok[k][i] ? "ok" : "invalid");
            else
                std::fprintf(f, ",,missing");
        }
        for (size_t k = 1; k < rs.size(); ++k) {
            if (std::isfinite(diff[k][i]))
                std::fprintf(f, ",%.5f,%s", diff[k][i], diffOk[k][i] ? "ok" : "invalid");
            else
                std::fprintf(f, ",,missing");
        }
        std::fprintf(f, "\n");
    }
    // The error flag must be read while the stream is open. fclose flushes what is still buffered
    // and can fail itself, for instance on a full disk.
    bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written)
        return fail("cannot write " + csv);

    if (plots) {
        Plot m, d;
        m.title = "Frequency responses compared";
        m.xLabel = d.xLabel = "frequency [Hz]";
        m.yLabel = "magnitude [dB, as each file states]";
        m.logX = d.logX = true;
        d.title = "Difference from " + stem(files[0]);
        d.yLabel = "difference [dB]";
        for (size_t k = 0; k < rs.size(); ++k) {
            Curve c;
            c.label = stem(files[k]);
            c.x = first.frequency, c.y = mag[k], c.valid = ok[k];
            m.curves.push_back(c);
            if (k > 0) {
                Curve dc;
                dc.label = stem(files[k]);
                // The first file has no curve in this plot, so the colour is set to the file's
                // index among the curves of the other plot.
                dc.colour = static_cast<int>(k);
                dc.x = first.frequency, dc.y = diff[k], dc.valid = diffOk[k];
                d.curves.push_back(dc);
            }
        }
        // The CSV is closed by now and stays in place if drawing fails.
        if (!drawPlots(out + ".compare", {m, d}, &error))
            return fail(error);
    }
    std::printf("compared %zu responses at %zu frequencies; written: %s", rs.size(), n, csv.c_str());
    if (plots)
        std::printf(" %s.compare.png %s.compare.svg", out.c_str(), out.c_str());
    std::printf("\n");
    return 0;
}

}  // namespace measure
