// The one command-line convention of sonivane-render, sonivane-measure and
// sonivane-test-system: "--name value" or "--name=value"; numbers in decimal with an
// optional k (thousand) or M (million) suffix, never hexadecimal, inf, nan or a unit
// word ("-80dB", "480samples"); exit 2 for a usage error, 1 for a failure.
#pragma once

#include <string>

namespace tools {

enum Exit { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

// A number as the tools read it (see above).
bool parseNumber(const std::string& text, double* out);
// "A:B", each a number as above ("20:20k").
bool parseNumberPair(const std::string& text, double* a, double* b);

// text as a number of option from lo to hi (whole: no fraction); false with a sentence
// that names the option and what it takes in *error.
bool optionNumber(const std::string& option, const std::string& text, double lo, double hi, bool whole, double* out,
                  std::string* error, const char* unit = "");

// "PROGRAM: message" and the hint to --help on stderr; returns kExitUsage.
int usageError(const std::string& program, const std::string& message);

// The arguments one by one, with the value of "--name=value" split from its name.
class ArgumentWalk {
public:
    ArgumentWalk(int argc, char** argv, int first) : argc_(argc), argv_(argv), next_(first) {}

    // Moves to the next argument; false after the last.
    bool next();
    // The argument, without an attached "=value".
    const std::string& name() const { return name_; }
    // It begins with '-' and is more than "-" (standard input or output).
    bool isOption() const { return name_.size() > 1 && name_[0] == '-'; }
    // An option that takes no value got one attached ("--quiet=1").
    bool valueAttached() const { return attached_; }
    // The option's value: the attached one, else the next argument. False when there is none.
    bool value(std::string* out);
    // The next argument, without moving to it; false after the last.
    bool peek(std::string* out) const;

private:
    int argc_;
    char** argv_;
    int next_;
    std::string name_;
    std::string attachedValue_;
    bool attached_ = false;
};

}  // namespace tools
