/*
 * Turns a RenderSettings into its text and back, and works out which set lines each channel gets.
 * formatRenderSettings() and parseRenderSettings() must agree on the first line, the keys and the
 * value words, so a key changed in one must change in the other. Fractional numbers leave through
 * exactNumberText() and return through strtod, which brings back the same double. Set lines stay
 * whole, with their channel prefix, until settingsPerChannel() takes them apart with
 * splitChannel().
 */
#include "render_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool_limits.h"

namespace render {
namespace {

// The reader compares the whole line, so a change here makes texts written earlier unreadable.
const char kFirstLine[] = "sonivane-render settings 1";

// The text must be used up to its last character: "48000" passes, "48k" and "" do not. *out is
// left alone on failure.
bool wholeNumber(const std::string& text, long long lo, long long hi, long long* out)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so an older ERANGE would be taken for a
    // new one.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Takes fractions and exponents; inf, nan and numbers too large for a double, which strtod turns
// into infinity, fail the isfinite test.
bool realNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

}  // namespace

// Tries one significant digit, then two and so on, until the text reads back as v. 17 digits
// always suffice for an IEEE double, so that count needs no test. 0.01 stops at one digit, 440 at
// two with "4.4e+02".
std::string exactNumberText(double v)
{
    char text[40];
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v)
            break;
    }
    // Whole digits as digits (440, not 4.4e+02), up to where %g must use an exponent.
    const double magnitude = std::fabs(v);
    // %g switches to an exponent when the precision is below the number of digits before the
    // point, so that number becomes the minimum. For 440, log10 is about 2.64, floor plus one is
    // 3, and "%.3g" gives "440". From 1e17 on, more than 17 digits would be needed.
    if (magnitude >= 1 && magnitude < 1e17) {
        const int whole = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
        if (whole > digits)
            digits = whole;
    }
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

std::string formatRenderSettings(const RenderSettings& s)
{
    std::string t = std::string(kFirstLine) + "\n";
    auto line = [&](const std::string& key, const std::string& value) { t += key + "=" + value + "\n"; };
    // Values are written even at their defaults, so a later change of a default does not alter
    // what a stored text means.
    line("rate", std::to_string(s.rate));
    line("block", std::to_string(s.block));
    line("representation", std::to_string(s.representation));
    line("pin", s.pin);
    line("samples", std::to_string(s.samples));
    line("channels", std::to_string(s.channels));
    for (const std::string& a : s.sets)
        line("set", a);
    line("fade-in", exactNumberText(s.fadeIn));
    line("fade-out", exactNumberText(s.fadeOut));
    line("bits", s.bits);
    line("dither", s.dither ? "tpdf" : "off");
    line("dither-seed", std::to_string(s.ditherSeed));
    if (!s.level.empty()) {
        line("level", s.level);
        std::string amplitudes;
        for (double a : s.levelAmplitude)
            amplitudes += (amplitudes.empty() ? "" : ",") + exactNumberText(a);
        line("level-amplitude", amplitudes);
    }
    return t;
}

// Fills a local copy that starts from the defaults and assigns it at the very end, so a failure
// leaves *out untouched. A known key given twice takes its last value, except set, whose lines add
// up.
bool parseRenderSettings(const std::string& text, RenderSettings* out, std::string* error)
{
    RenderSettings s;
    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        // A last line without a newline runs to the end of the text; at then becomes the size and
        // ends the loop.
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // A carriage return left from CRLF line ends would become part of the value and fail the
        // number tests.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lineNumber;
        auto bad = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNumber) + " \"" + line + "\": " + why;
            return false;
        };
        if (lineNumber == 1) {
            if (line != kFirstLine)
                return bad("not a sonivane-render settings text of version 1");
            continue;
        }
        if (line.empty())
            continue;
        // Only the first '=' splits: "set=Noise Type=Pink" gives the key "set" and the value
        // "Noise Type=Pink".
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return bad("no \"key=value\"");
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        long long n = 0;
        if (key == "rate") {
            if (!wholeNumber(value, 1, tools::kMaxRate, &n))
                return bad(("the rate is 1 to " + std::to_string(tools::kMaxRate) + " Hz"));
            s.rate = static_cast<int32_t>(n);
        } else if (key == "block") {
            if (!wholeNumber(value, 1, tools::kMaxBlock, &n))
                return bad(("the block is 1 to " + std::to_string(tools::kMaxBlock) + " samples"));
            s.block = static_cast<int32_t>(n);
        } else if (key == "representation") {
            if (value != "16" && value != "32")
                return bad("the representation is 16 or 32");
            s.representation = value == "32" ? 32 : 16;
        } else if (key == "pin") {
            // Taken as it stands, like bits and level below; the word is not checked here.
            s.pin = value;
        } else if (key == "samples") {
            if (!wholeNumber(value, 0, tools::kMaxSamples, &n))
                return bad("the sample count is 0 to 2^40");
            s.samples = n;
        } else if (key == "channels") {
            if (!wholeNumber(value, 1, tools::kMaxChannels, &n))
                return bad(("the channel count is 1 to " + std::to_string(tools::kMaxChannels)));
            s.channels = static_cast<int32_t>(n);
        } else if (key == "set") {
            if (value.find('=') == std::string::npos)
                return bad("a set line is \"set=Label=value\"");
            s.sets.push_back(value);
        } else if (key == "fade-in" || key == "fade-out") {
            double v = 0;
            if (!realNumber(value, &v) || v < 0)
                return bad("a fade is a number of seconds");
            (key == "fade-in" ? s.fadeIn : s.fadeOut) = v;
        } else if (key == "bits") {
            s.bits = value;
        } else if (key == "dither") {
            if (value != "tpdf" && value != "off")
                return bad("dither is tpdf or off");
            s.dither = value == "tpdf";
        } else if (key == "dither-seed") {
            if (!wholeNumber(value, 0, 0xFFFFFFFFll, &n))
                return bad("the dither seed is 0 to 4294967295");
            s.ditherSeed = static_cast<uint32_t>(n);
        } else if (key == "level") {
            s.level = value;
        } else if (key == "level-amplitude") {
            s.levelAmplitude.clear();
            size_t from = 0;
            // With <=, a value that ends in a comma still yields its empty last piece, which
            // realNumber() refuses. In "0.0853,0.0861" the comma at 6 moves from to 7, and the
            // next round finds no comma and takes the rest.
            while (from <= value.size()) {
                size_t comma = value.find(',', from);
                double v = 0;
                if (!realNumber(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v))
                    return bad("level-amplitude is a comma-separated list of numbers");
                s.levelAmplitude.push_back(v);
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        }
    }
    if (lineNumber == 0) {
        *error = "empty settings text";
        return false;
    }
    *out = s;
    return true;
}

void splitChannel(const std::string& set, int32_t* channel, std::string* assignment)
{
    const size_t colon = set.find(':');
    const size_t eq = set.find('=');
    // A prefix is one or two digits before the first colon, with that colon ahead of any '='.
    // "2:Seed=123457" gives 2 and "Seed=123457"; "Label=1:2" and "123:Seed=1" stay whole with
    // channel 0.
    if (colon != std::string::npos && colon > 0 && colon < 3 && (eq == std::string::npos || colon < eq) &&
        set.find_first_not_of("0123456789") == colon) {
        *channel = std::atoi(set.substr(0, colon).c_str());
        *assignment = set.substr(colon + 1);
        return;
    }
    *channel = 0;
    *assignment = set;
}

// channels must not be negative, as it becomes the size of the result. Lines count channels from 1
// and the lists from 0, hence k + 1. With two channels, "A=1" goes to both lists and "2:A=3" only
// to the second, behind it.
std::vector<std::vector<std::string>> settingsPerChannel(const std::vector<std::string>& sets, int32_t channels)
{
    std::vector<std::vector<std::string>> per(static_cast<size_t>(channels));
    for (const std::string& line : sets) {
        int32_t channel = 0;
        std::string assignment;
        splitChannel(line, &channel, &assignment);
        for (int32_t k = 0; k < channels; ++k) {
            if (channel == 0 || channel == k + 1)
                per[static_cast<size_t>(k)].push_back(assignment);
        }
    }
    return per;
}

std::vector<std::string> renderArguments(const RenderSettings& s)
{
    std::vector<std::string> args = {
        "--rate",           std::to_string(s.rate),           "--block",    std::to_string(s.block),
        "--representation", std::to_string(s.representation), "--pin",      s.pin,
        "--samples",        std::to_string(s.samples),        "--channels", std::to_string(s.channels)};
    // Each line is one argument of its own, channel prefix included, so spaces in a label need no
    // quoting in an argument vector.
    for (const std::string& a : s.sets) {
        args.push_back("--set");
        args.push_back(a);
    }
    return args;
}

}  // namespace render
