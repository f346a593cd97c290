/*
 * Words the outcome of a render for the user from a filled RenderSummary: a table of lengths and
 * levels, warnings on stderr, and one closing verdict per file.
 */
#include "render_front_end.h"


namespace render_tool {

// "a/b.wav" gives "b.wav"; a path that ends in a slash gives an empty string.
std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The column widths have to match those in printTableRow.
void printTableHeader(std::FILE* out)
{
    std::fprintf(out, "%-30s %-26s %10s %9s %10s %9s\n", "signal", "file", "samples", "seconds", "peak dBFS",
                 "RMS dBFS");
}

// The channel counts from 0 and must lie within s.levels, as it is not checked. Long names widen
// their column rather than being cut.
void printTableRow(std::FILE* out, const std::string& what, const std::string& file, const RenderSummary& s,
                   int32_t channel)
{
    // A rate of 0 shows 0 seconds instead of dividing by it.
    const double seconds = s.sampleRate > 0 ? static_cast<double>(s.samples) / s.sampleRate : 0;
    const render::ChannelLevels& l = s.levels[static_cast<size_t>(channel)];
    std::fprintf(out, "%-30s %-26s %10lld %9.3f %10.2f %9.2f%s\n", what.c_str(), file.c_str(),
                 static_cast<long long>(s.samples), seconds, l.peakDb(), l.rmsDb(),
                 s.interrupted ? "  (interrupted)" : "");
}

// The counts are tested independently, so one file can draw several lines.
void warnAboutSamples(const RenderSummary& s, const std::string& file)
{
    if (s.wrapped > 0)
        std::fprintf(stderr,
                     "sonivane-render: warning: %s: %lld samples did not fit the pin and were wrapped by the plug-in\n",
                     file.c_str(), static_cast<long long>(s.wrapped));
    if (s.clipped > 0)
        std::fprintf(stderr, "sonivane-render: warning: %s: %lld samples beyond full scale were clipped\n",
                     file.c_str(), static_cast<long long>(s.clipped));
    if (s.overFullScale > 0)
        std::fprintf(stderr,
                     "sonivane-render: warning: %s: %lld samples lie beyond full scale (kept in the float file)\n",
                     file.c_str(), static_cast<long long>(s.overFullScale));
    if (s.nonFinite > 0)
        std::fprintf(stderr, "sonivane-render: error: %s: %lld samples are not finite (infinity or NaN)\n",
                     file.c_str(), static_cast<long long>(s.nonFinite));
}

// The gravest finding decides: an interrupted render that also holds a NaN is called not usable,
// not valid and shorter.
std::string closingLine(const RenderSummary& s, const std::string& file, bool warned)
{
    if (s.nonFinite > 0)
        return file + ": not usable: it holds samples that are not finite";
    if (s.interrupted)
        return file + ": interrupted; the file is valid and shorter";
    if (!s.clean() || s.overFullScale > 0 || warned)
        return file + ": written, not clean (see the warnings above)";
    return file + ": clean";
}

}  // namespace render_tool
