/*
 * Maps the export options to their names, extensions and sample widths, writes the response table,
 * and works out the gain for a PCM impulse response. The parsers and lookups are pure;
 * writeResponseFrd is the one function here that touches a file, opening it with beginTable and
 * finishing it with endTable, whose result it returns.
 */
#include "response_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "csv_output.h"

namespace measure {

bool parseTextExport(const std::string& text, TextExport* out)
{
    // On unknown text *out keeps its old value.
    if (text == "frd")
        *out = TextExport::Frd;
    else if (text == "txt")
        *out = TextExport::Txt;
    else
        return false;
    return true;
}

const char* textExportExtension(TextExport kind) { return kind == TextExport::Txt ? ".txt" : ".frd"; }

bool writeResponseFrd(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error)
{
    std::FILE* f = beginTable(path, notes, "* ", "* frequency_hz magnitude_db phase_deg");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    // Points are written whatever their validity, as a row has no column for it.
    for (const ResponsePoint& p : points)
        std::fprintf(f, "%.4f %.5f %.3f\n", p.frequency, p.magnitudeDb, p.phaseDeg);
    return endTable(f, path, error);
}

bool parseIrFormat(const std::string& text, IrFormat* out)
{
    if (text == "float")
        *out = IrFormat::Float;
    else if (text == "pcm16")
        *out = IrFormat::Pcm16;
    else if (text == "pcm24")
        *out = IrFormat::Pcm24;
    else if (text == "pcm32")
        *out = IrFormat::Pcm32;
    else
        return false;
    return true;
}

const char* irFormatName(IrFormat format)
{
    // Float leaves the switch and shares the final return, so the function has a result for any
    // value.
    switch (format) {
    case IrFormat::Pcm16:
        return "16-bit PCM";
    case IrFormat::Pcm24:
        return "24-bit PCM";
    case IrFormat::Pcm32:
        return "32-bit PCM";
    case IrFormat::Float:
        break;
    }
    return "32-bit float";
}

SampleWidth irSampleWidth(IrFormat format)
{
    switch (format) {
    case IrFormat::Pcm16:
        return SampleWidth::Int16;
    case IrFormat::Pcm24:
        return SampleWidth::Int24;
    case IrFormat::Pcm32:
        return SampleWidth::Int32;
    case IrFormat::Float:
        break;
    }
    return SampleWidth::Float32;
}

double irGain(const std::vector<double>& ir, IrFormat format)
{
    if (format == IrFormat::Float)
        return 1.0;
    // NaN and infinite samples are skipped, so one of them cannot decide the gain.
    double peak = 0;
    for (double v : ir)
        if (std::isfinite(v))
            peak = std::max(peak, std::fabs(v));
    // -1 dB is 0.891 of full scale, so a peak of 0.5 gives a gain of 1.78.
    return peak > 0 ? std::pow(10.0, kIrPcmPeakDbfs / 20) / peak : 1.0;
}

}  // namespace measure
