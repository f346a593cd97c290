// sonivane-render's front end: its options, the report it prints, the demonstration
// set and the one render of a command line, over the render engine (render_job.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "render_job.h"
#include "tool_limits.h"

namespace render_tool {

using render::ChannelSet;
using render::Container;
using render::FileBits;
using render::FileLayout;
using render::HostSettings;
using render::PinKind;
using render::PostProcessing;
using render::RenderSummary;

enum Exit { kOk = tools::kExitOk, kFailed = tools::kExitFailed, kUsage = tools::kExitUsage,
            kInterrupted = tools::kExitInterrupted };

struct Options {
    HostSettings host;
    int32_t channels = 1;
    bool sameNoise = false;
    std::vector<std::pair<int32_t, std::string>> assignments;  // channel (0: every one), text
    double duration = 10.0;
    int64_t samples = -1;
    bool lengthGiven = false;  // --duration or --samples
    bool haveContainer = false;
    Container container = Container::Wav;
    FileBits bits = FileBits::Auto;
    PostProcessing post;
    std::string level;  // "rms" or "peak"
    double levelDb = 0;
    bool list = false;
    bool trace = false;
    bool quiet = false;
    bool version = false;
    std::string outDir = "sonivane-signals";
    std::string inverse;
    std::string pluginPath;
    bool haveOutput = false;
    std::string output;
};

// ---- render_options.cpp
std::string usageText();
// Prints the message and the hint to --help; false.
bool usageError(const std::string& message);
// False on a usage error (already reported). *help set for --help.
bool parseArguments(int argc, char** argv, Options* o, bool* help);
// --samples, else --duration at the rate.
int64_t sampleCount(const Options& o);
// The settings each channel receives, in command-line order.
std::vector<std::vector<std::string>> channelSettings(const Options& o);

// ---- render_report.cpp
std::string baseName(const std::string& path);
void printTableHeader(std::FILE* out);
void printTableRow(std::FILE* out, const std::string& what, const std::string& file, const RenderSummary& s,
                   int32_t channel);
// Warnings about what the file holds, one line per kind of sample that did not fit.
void warnAboutSamples(const RenderSummary& s, const std::string& file);
// The summary's last line; warned: a warning about the signal was printed.
std::string closingLine(const RenderSummary& s, const std::string& file, bool warned = false);

// ---- render_one.cpp
// The settings text of one render (see render_settings.h).
std::string settingsText(const Options& o, ChannelSet& set, int64_t samples, const FileLayout& layout,
                         const std::vector<double>& levelAmplitude);
bool writeSidecar(const std::string& path, const std::string& text, std::string* error);
int runOne(const Options& o, testhost::Library& library);

// ---- demo_set.cpp
int runDemo(const Options& o, testhost::Library& library);

}  // namespace render_tool
