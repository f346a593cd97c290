// One render: plug-in instances driven as a multichannel host drives them (one instance
// per channel, each block of every channel in turn, on one thread), their settings
// applied by label, and their blocks shaped (fades, dither, the file's bits) and written
// to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output_target.h"
#include "property_panel.h"
#include "render_settings.h"
#include "audio_file.h"
#include "testhost.h"

namespace render {

enum class PinKind { Int16, Int32, Float32, Float64, Double };

// "int16", "int32", "float32", "float64", "double".
bool parsePinKind(const std::string& name, PinKind* out);
const char* pinKindName(PinKind kind);
// The pin-type flags the host hands the plug-in for this kind.
uint32_t pinKindFlags(PinKind kind);
// Bytes of one sample in the block buffer.
int pinKindWidth(PinKind kind);

struct HostSettings {
    int32_t sampleRate = kDefaultRate;
    int32_t blockLength = kDefaultBlock;
    int32_t representationBits = kDefaultRepresentation;  // 16 or 32: the host's integer full scale
    PinKind pin = PinKind::Double;
};

// Full scale of the host's representation.
double representationFullScale(int32_t representationBits);
// Full scale of the pin's samples: an int16 pin holds 16 bits whatever the representation.
double pinFullScale(const HostSettings& s);
bool isIntegerPin(PinKind kind);

// What the user asked of the file's samples.
enum class FileBits { Auto, Pcm16, Pcm24, Pcm32, Float, Double };

// The file's sample format. Auto: 16-bit PCM for int16 pins and for int32 pins in the
// 16-bit representation, 32-bit PCM for int32 pins in the 32-bit one, float files for
// float pins (64-bit ones as 64-bit); FLAC holds at most 24 bits. Contradictions (float
// files from integer pins, more than 24 bits in FLAC) are refused with the reason.
bool chooseLayout(const HostSettings& host, Container container, FileBits bits, FileLayout* layout, std::string* error);
// "16", "24", "32", "float" or "double".
std::string fileBitsText(const FileLayout& layout);

// The tool's own work on the plug-in's samples, after the block loop.
struct PostProcessing {
    double fadeIn = 0;   // seconds of raised-cosine fade at the start
    double fadeOut = 0;  // ... and at the end
    bool dither = kDefaultDither;  // TPDF dither where samples are reduced to 16 or 24 bits
    uint32_t ditherSeed = kDefaultDitherSeed;
};

// Levels of what a channel wrote, in units of the file's full scale.
struct ChannelLevels {
    double peak = 0;
    double energy = 0;
    int64_t count = 0;
    double peakDb() const;
    double rmsDb() const;
};

struct RenderSummary {
    int64_t samples = 0;  // frames
    int32_t sampleRate = 0;
    int32_t channels = 1;
    std::vector<ChannelLevels> levels;
    int64_t wrapped = 0;        // integer-pin samples the plug-in wrapped
    int64_t clipped = 0;        // samples clipped to the PCM range
    int64_t nonFinite = 0;      // infinities and NaNs
    int64_t overFullScale = 0;  // float-file samples beyond full scale (kept)
    bool dithered = false;
    bool interrupted = false;
    std::string layout;
    bool clean() const { return wrapped == 0 && clipped == 0 && nonFinite == 0 && !interrupted; }
};

// The instances of one render, one per channel, with their settings.
class ChannelSet {
public:
    ChannelSet(const HostSettings& settings, int32_t channels, testhost::Library& library);
    ~ChannelSet();

    // Loads every instance, lets it announce its properties, hands it the pin type and
    // applies its settings in order, each looked up among the properties shown at the
    // time. A noise channel k beyond the first with decorrelate[k] then gets a seed of
    // its own (see the README). Notices of limited values go to *notices. False with the
    // reason on the first setting that fails.
    bool prepare(const std::vector<std::vector<std::string>>& settings, const std::vector<bool>& decorrelate,
                 std::vector<std::string>* notices, std::string* error);
    // Applies one more setting to channel k (0-based) and records it.
    bool apply(int32_t k, const std::string& assignment, std::string* notice, std::string* error);

    int32_t channels() const { return static_cast<int32_t>(hosts_.size()); }
    testhost::Host& host(int32_t k) { return *hosts_[k]; }
    PropertyPanel& panel(int32_t k) { return *panels_[k]; }
    const HostSettings& settings() const { return settings_; }
    testhost::Library& library() { return library_; }
    // Every setting each channel received, in order: rebuilds the same state.
    const std::vector<std::vector<std::string>>& applied() const { return applied_; }
    // Takes over from's seeding lines, for a set rebuilt from from's settings lines.
    void keepSeeding(const ChannelSet& from) { seedLines_ = from.seedLines_; }
    // New instances built from the set lines of the settings text alone (with extra[k]
    // appended for channel k), so that the text rebuilds exactly what is rendered. Null
    // with the reason if they fail to apply, or (without extra) read back otherwise,
    // which would be a fault of the tool.
    std::unique_ptr<ChannelSet> rebuilt(const std::vector<std::string>& extra, std::string* error);
    // The set lines of the settings text (see render_settings.h).
    std::vector<std::string> settingsLines();

    void printTrace(std::FILE* out) const;
    bool printViolations(std::FILE* out) const;

private:
    HostSettings settings_;
    testhost::Library& library_;
    std::vector<std::unique_ptr<testhost::Host>> hosts_;
    std::vector<std::unique_ptr<PropertyPanel>> panels_;
    std::vector<std::vector<std::string>> applied_;
    std::vector<std::vector<std::string>> seedLines_;  // the seeding of pink noise, which the panel does not show
};

// Runs the block loop of set over samples frames (on a thread of its own, so that every
// render starts the per-thread white-noise sequence afresh) and measures the levels the
// post-processing would give, writing nothing.
bool measureLevels(ChannelSet& set, int64_t samples, const PostProcessing& post, std::vector<ChannelLevels>* levels,
                   std::string* error);

// The first frames samples of the first channel of a render of total samples, as a
// 64-bit float file of it holds them (fades applied, nothing reduced), into *out.
bool renderFirstChannel(ChannelSet& set, int64_t total, int64_t frames, const PostProcessing& post,
                        std::vector<double>* out, std::string* error);

// Renders samples frames of set into output. An interrupt ends the file early but
// properly. progressLabel non-empty draws a progress bar on stderr.
bool renderToFile(ChannelSet& set, int64_t samples, const std::string& output, const FileLayout& layout,
                  const PostProcessing& post, const std::string& comment, const std::string& progressLabel,
                  RenderSummary* summary, std::string* error);

}  // namespace render
