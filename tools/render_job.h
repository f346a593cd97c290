// One render: a plug-in instance driven as the host drives it, its settings applied by
// label, and its blocks written to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "property_panel.h"
#include "signal_file.h"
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
    int32_t sampleRate = 48000;
    int32_t blockLength = 512;
    int32_t representationBits = 16;  // 16 or 32: the host's integer full scale
    PinKind pin = PinKind::Double;
};

// Full scale of the host's representation, the value written as 1.0 in float files.
double representationFullScale(int32_t representationBits);

// The file's sample format for a pin kind: integer pins keep their width, float pins
// write float files (64-bit ones as 32-bit with float32). FLAC holds at most 24 bits.
bool chooseLayout(PinKind pin, Container container, bool float32, FileLayout* layout, std::string* error);

struct RenderSummary {
    int64_t samples = 0;
    int32_t sampleRate = 0;
    double peakDb = 0;  // relative to the file's full scale; -inf for silence
    double rmsDb = 0;
    bool interrupted = false;
    std::string layout;
};

// SIGINT and SIGTERM ask a running render to stop at the next block.
void installStopHandlers();
bool stopRequested();

class RenderSession {
public:
    RenderSession(const HostSettings& settings, testhost::Library& library);
    ~RenderSession();

    // Loads the instance, lets it announce its properties, hands it the pin type and
    // applies the settings in order, each looked up among the properties shown at the
    // time. False with the reason on the first that fails.
    bool prepare(const std::vector<std::string>& assignments, std::string* error);

    // Starts the instance and writes samples samples to path (a temporary name until the
    // end). An interrupt ends the file early but properly. progressLabel non-empty draws
    // a progress bar on stderr.
    bool render(int64_t samples, const std::string& path, const FileLayout& layout, const std::string& progressLabel,
                RenderSummary* summary, std::string* error);

    testhost::Host& host() { return *host_; }
    PropertyPanel& panel() { return panel_; }
    const HostSettings& settings() const { return settings_; }

    // The host's message log, one line per message.
    void printTrace(std::FILE* out) const;
    // The contract breaches the host noticed, one line each; false when there were none.
    bool printViolations(std::FILE* out) const;

private:
    HostSettings settings_;
    std::unique_ptr<testhost::Host> host_;
    PropertyPanel panel_;
};

}  // namespace render
