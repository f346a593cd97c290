/*
 * Parses a text calibration table into two parallel arrays, f_ and db_, and looks levels up in
 * them. load gathers the points in a local list and replaces the arrays once the whole file has
 * passed, so a failed load keeps the previous curve. gainDb relies on the strictly ascending
 * frequencies that load leaves behind.
 */
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace measure {

bool Calibration::load(const std::string& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the calibration file " + path;
        return false;
    }
    std::vector<std::pair<double, double>> pts;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        for (char& c : line)
            if (c == ',' || c == ';' || c == '\t')
                c = ' ';
        // Lines that do not begin with a number are headings and comments; one that does
        // is a point and must be a whole one.
        const char* s = line.c_str();
        char* end = nullptr;
        double f = std::strtod(s, &end);
        if (end == s)
            continue;
        const char* t = end;
        double db = std::strtod(t, &end);
        if (end == t || !(f > 0) || !std::isfinite(f) || !std::isfinite(db)) {
            *error = "the calibration file " + path + ", line " + std::to_string(number) + " \"" + line +
                     "\": a point is a frequency above 0 Hz and a finite level in dB";
            return false;
        }
        pts.push_back({f, db});
    }
    if (pts.empty()) {
        *error = "the calibration file " + path + " holds no \"frequency dB\" lines";
        return false;
    }
    // Pairs sort by frequency, then by level, so of several points at one frequency the lowest
    // level is kept. A repeated frequency would make the divisor in gainDb log(1) = 0.
    std::sort(pts.begin(), pts.end());
    f_.clear(), db_.clear();
    for (auto& p : pts) {
        if (!f_.empty() && p.first == f_.back())
            continue;
        f_.push_back(p.first);
        db_.push_back(p.second);
    }
    return true;
}

double Calibration::gainDb(double f) const
{
    if (f_.empty())
        return 0;
    if (f <= f_.front())
        return db_.front();
    if (f >= f_.back())
        return db_.back();
    size_t i = static_cast<size_t>(std::upper_bound(f_.begin(), f_.end(), f) - f_.begin());
    // Between 100 Hz at 0 dB and 10000 Hz at 4 dB, 1000 Hz gives w = 0.5 and so 2 dB.
    double w = std::log(f / f_[i - 1]) / std::log(f_[i] / f_[i - 1]);
    return db_[i - 1] + (db_[i] - db_[i - 1]) * w;
}

}  // namespace measure
