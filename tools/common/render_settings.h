// The settings a file was rendered with, as text stored in the file.
//
// sonivane-render writes this text into every file it renders (the comment string of
// WAV, RF64 and FLAC files; a sidecar OUTPUT.sonivane.txt beside raw and W64 files), so
// that the exact stimulus can be rebuilt later. One "key=value" per line:
//
//   sonivane-render settings 1
//   rate=48000
//   block=512
//   representation=16
//   pin=double
//   samples=480000
//   channels=2
//   set=Signal Output=Noise          one per property as the panel shows it, in panel
//   set=Noise Type=Pink              order; lines without a channel apply to every
//   ...                              channel
//   set=2:Noise Type=Gaussian        then, for each further channel, all of its own
//   set=2:Seed=123457                lines with its number
//   ...
//   fade-in=0.01                     the tool's post-processing, in seconds
//   fade-out=0.01
//   bits=24                          16 | 24 | 32 | float | double
//   dither=tpdf                      tpdf | off
//   dither-seed=1
//   level=rms -20                    only with a level target: the target asked...
//   level-amplitude=0.0853,0.0861    ...and the "Amplitude" it set, per channel
//
// Running sonivane-render with --rate, --block, --representation, --pin, --samples,
// --channels and the set lines as --set, in order, gives exactly the plug-in's samples
// before fades, dither and the reduction to the file's bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The host's and the post-processing's defaults: sonivane-render's options start from
// them, and a settings text without the key means them.
constexpr int32_t kDefaultRate = 48000;
constexpr int32_t kDefaultBlock = 512;
constexpr int32_t kDefaultRepresentation = 16;
constexpr bool kDefaultDither = true;
constexpr uint32_t kDefaultDitherSeed = 1;

struct RenderSettings {
    int32_t rate = kDefaultRate;
    int32_t block = kDefaultBlock;
    int32_t representation = kDefaultRepresentation;
    std::string pin = "double";  // PinKind::Double
    int64_t samples = 0;
    int32_t channels = 1;
    // The --set arguments, "Label=value" or "K:Label=value", in order.
    std::vector<std::string> sets;
    double fadeIn = 0;
    double fadeOut = 0;
    std::string bits;  // "16", "24", "32", "float" or "double"
    bool dither = kDefaultDither;
    uint32_t ditherSeed = kDefaultDitherSeed;
    std::string level;  // "rms -20", "peak -1", or empty
    std::vector<double> levelAmplitude;
};

// The text, one line each, ending in a newline.
std::string formatRenderSettings(const RenderSettings& settings);

// Reads the text back. Unknown keys are skipped, so later additions do not break an
// older reader; false with the line in *error for a missing first line, a malformed line
// or a value out of its range.
bool parseRenderSettings(const std::string& text, RenderSettings* settings, std::string* error);

// A set line's channel: "K:Label=value" gives K and "Label=value"; a line without one
// gives 0 (every channel).
void splitChannel(const std::string& set, int32_t* channel, std::string* assignment);

// The set lines each of channels channels receives, in order.
std::vector<std::vector<std::string>> settingsPerChannel(const std::vector<std::string>& sets, int32_t channels);

// The sonivane-render arguments that rebuild the plug-in's samples (without the output).
std::vector<std::string> renderArguments(const RenderSettings& settings);

// Shortest decimal text that reads back as exactly v.
std::string exactNumberText(double v);

}  // namespace render
