/*
 * Writes measured points as text tables. Both writers take the same course: beginTable opens the
 * file and puts down notes and header, a loop prints one row per point, and endTable closes the
 * file and says whether the writing succeeded. Errors are not checked row by row, as the stream
 * remembers them until the end. endTable closes the handle even after an error, so it must not be
 * used afterwards.
 */
#include "csv_output.h"

#include <cmath>
#include <cstdio>

namespace measure {

namespace {

// Prints nothing for NaN or infinity. The callers write the commas themselves, so an empty cell
// keeps its column.
void number(std::FILE* f, double v, const char* format)
{
    if (std::isfinite(v))
        std::fprintf(f, format, v);
}

}  // namespace

std::FILE* beginTable(const std::string& path, const std::vector<std::string>& notes, const char* mark,
                      const std::string& header)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return nullptr;
    for (const std::string& n : notes)
        std::fprintf(f, "%s%s\n", mark, n.c_str());
    std::fprintf(f, "%s\n", header.c_str());
    return f;
}

bool endTable(std::FILE* f, const std::string& path, std::string* error)
{
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

bool writeResponseCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error)
{
    std::FILE* f = beginTable(path, notes, "# ", "frequency_hz,magnitude_db,phase_deg,group_delay_ms,noise_floor_db,snr_db,valid");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    for (const ResponsePoint& p : points) {
        std::fprintf(f, "%.4f,%.5f,%.3f,%.5f,", p.frequency, p.magnitudeDb, p.phaseDeg, p.groupDelayMs);
        number(f, p.noiseDb, "%.3f");
        std::fputc(',', f);
        number(f, p.snrDb, "%.3f");
        std::fprintf(f, ",%s\n", validityText(p.validity));
    }
    return endTable(f, path, error);
}

bool writeHarmonicCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<HarmonicPoint>& points, int maxOrder, std::string* error)
{
    std::string header = "frequency_hz,fundamental_db";
    // A maxOrder of 3 adds six columns, for h2 and h3; below 2 it adds none. The row loop must
    // keep this order and count.
    for (int k = 2; k <= maxOrder; ++k) {
        const std::string h = "h" + std::to_string(k);
        header += "," + h + "_db," + h + "_percent," + h + "_valid";
    }
    std::FILE* f = beginTable(path, notes, "# ", header + ",thd_db,thd_percent,thd_valid");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    for (const HarmonicPoint& p : points) {
        std::fprintf(f, "%.4f,%.5f", p.frequency, p.fundamentalDb);
        for (int k = 2; k <= maxOrder; ++k) {
            std::fputc(',', f);
            number(f, p.hdDb[k], "%.4f");
            std::fputc(',', f);
            // -40 dB gives 0.01 * 100 = 1 percent. NaN passes through pow, so the percent cell is
            // then empty too. hdDb and validity are indexed by the order itself and must reach
            // maxOrder.
            number(f, std::pow(10.0, p.hdDb[k] / 20) * 100, "%.6g");
            std::fprintf(f, ",%s", validityText(p.validity[k]));
        }
        std::fputc(',', f);
        number(f, p.thdDb, "%.4f");
        std::fputc(',', f);
        number(f, std::pow(10.0, p.thdDb / 20) * 100, "%.6g");
        std::fprintf(f, ",%s\n", validityText(p.thdValidity));
    }
    return endTable(f, path, error);
}

}  // namespace measure
