/*
 * Turns command-line text into checked numbers and steps through the argument list. Number parsing
 * is layered: optionNumber and parseNumberPair both rely on parseNumber, and outputs are written
 * only on success, so a caller's default survives a refused value. ArgumentWalk keeps one cursor
 * that next() and value() both advance, so an option's value must be taken before the following
 * next().
 */
#include "command_line.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render_settings.h"

namespace tools {

bool parseNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    for (char c : text) {
        // Decimal only: strtod would also take hexadecimal, "inf" and "nan".
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
              c == 'k' || c == 'K' || c == 'M'))
            return false;
    }
    // A suffix counts only as the last character: "1.5k" becomes "1.5" times 1000, 1500. In "4k8"
    // the k passes the loop above, but strtod stops at it and the text is refused.
    std::string digits = text;
    double scale = 1;
    const char last = digits.back();
    if (last == 'k' || last == 'K')
        scale = 1e3;
    if (last == 'M')
        scale = 1e6;
    if (scale != 1)
        digits.pop_back();
    if (digits.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(digits.c_str(), &end);
    if (end == digits.c_str() || *end != '\0')
        return false;
    v *= scale;
    // Catches overflow from either strtod ("1e999") or the scaling ("1e308k").
    if (!std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseNumberPair(const std::string& text, double* a, double* b)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    double x = 0, y = 0;
    // A second colon lands in the right half, where parseNumber refuses it.
    if (!parseNumber(text.substr(0, colon), &x) || !parseNumber(text.substr(colon + 1), &y))
        return false;
    *a = x;
    *b = y;
    return true;
}

bool optionNumber(const std::string& option, const std::string& text, double lo, double hi, bool whole, double* out,
                  std::string* error, const char* unit)
{
    double v = 0;
    // The whole-number test sees the scaled value, so "1.5k" passes as 1500.
    if (!parseNumber(text, &v) || (whole && v != std::floor(v))) {
        *error = option + " needs " + (whole ? "a whole number" : "a number") + " (decimal, k and M allowed), got \"" +
                 text + "\"";
        return false;
    }
    if (v < lo || v > hi) {
        *error = option + " is " + render::exactNumberText(lo) + " to " + render::exactNumberText(hi) + unit +
                 ", got \"" + text + "\"";
        return false;
    }
    *out = v;
    return true;
}

int usageError(const std::string& program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n(see %s --help)\n", program.c_str(), message.c_str(), program.c_str());
    return kExitUsage;
}

bool ArgumentWalk::next()
{
    if (next_ >= argc_)
        return false;
    name_ = argv_[next_++];
    attached_ = false;
    attachedValue_.clear();
    const size_t eq = name_.find('=');
    // Splits at the first '=', so "--a=b=c" gives name "--a" and value "b=c"; "--a=" attaches an
    // empty value.
    if (name_.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        attachedValue_ = name_.substr(eq + 1);
        name_.resize(eq);
        attached_ = true;
    }
    return true;
}

bool ArgumentWalk::value(std::string* out)
{
    if (attached_) {
        *out = attachedValue_;
        // The attached value is handed out once; another call takes the next argument.
        attached_ = false;
        return true;
    }
    if (next_ >= argc_)
        return false;
    *out = argv_[next_++];
    return true;
}

bool ArgumentWalk::peek(std::string* out) const
{
    // Looks only at the next argument, even while an attached value is waiting.
    if (next_ >= argc_)
        return false;
    *out = argv_[next_];
    return true;
}

}  // namespace tools
