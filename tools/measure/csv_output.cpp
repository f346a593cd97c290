#include "csv_output.h"

#include <cmath>
#include <cstdio>

namespace measure {

namespace {

void notesTo(std::FILE* f, const std::vector<std::string>& notes)
{
    for (const std::string& n : notes)
        std::fprintf(f, "# %s\n", n.c_str());
}

void number(std::FILE* f, double v, const char* format)
{
    if (std::isfinite(v))
        std::fprintf(f, format, v);
}

bool finish(std::FILE* f, const std::string& path, std::string* error)
{
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

}  // namespace

bool writeResponseCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    notesTo(f, notes);
    std::fprintf(f, "frequency_hz,magnitude_db,phase_deg,group_delay_ms,noise_floor_db,snr_db,valid\n");
    for (const ResponsePoint& p : points) {
        std::fprintf(f, "%.4f,%.5f,%.3f,%.5f,", p.frequency, p.magnitudeDb, p.phaseDeg, p.groupDelayMs);
        number(f, p.noiseDb, "%.3f");
        std::fputc(',', f);
        number(f, p.snrDb, "%.3f");
        std::fprintf(f, ",%s\n", validityText(p.validity));
    }
    return finish(f, path, error);
}

bool writeHarmonicCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<HarmonicPoint>& points, int maxOrder, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    notesTo(f, notes);
    std::fprintf(f, "frequency_hz,fundamental_db");
    for (int k = 2; k <= maxOrder; ++k)
        std::fprintf(f, ",h%d_db,h%d_percent,h%d_valid", k, k, k);
    std::fprintf(f, ",thd_db,thd_percent,thd_valid\n");
    for (const HarmonicPoint& p : points) {
        std::fprintf(f, "%.4f,%.5f", p.frequency, p.fundamentalDb);
        for (int k = 2; k <= maxOrder; ++k) {
            std::fputc(',', f);
            number(f, p.hdDb[k], "%.4f");
            std::fputc(',', f);
            number(f, std::pow(10.0, p.hdDb[k] / 20) * 100, "%.6g");
            std::fprintf(f, ",%s", validityText(p.validity[k]));
        }
        std::fputc(',', f);
        number(f, p.thdDb, "%.4f");
        std::fputc(',', f);
        number(f, std::pow(10.0, p.thdDb / 20) * 100, "%.6g");
        std::fprintf(f, ",%s\n", validityText(p.thdValidity));
    }
    return finish(f, path, error);
}

}  // namespace measure
