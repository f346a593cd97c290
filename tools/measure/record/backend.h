// A full-duplex stream to a sound server or a sound card: once started it runs the
// transport once per period until closed, playing silence while no run is armed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport.h"

namespace record {

struct StreamOptions {
    std::string backend;  // "jack" or "alsa"
    // JACK
    std::string server;                      // empty: $JACK_DEFAULT_SERVER or the default
    // JACK port names, or ALSA channel numbers (1-based) of the playback and the capture
    // device.
    std::vector<std::string> playbackPorts;  // the stimulus goes to each
    std::vector<std::string> capturePorts;   // one recorded channel each
    std::string referencePort;               // a further recorded channel, last
    // ALSA
    std::string playbackDevice = "default";
    std::string captureDevice = "default";
    int period = 0;   // frames; 0: the backend's choice
    int periods = 4;  // ALSA buffer, in periods
};

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the stream at rate (exactly, or refuses); false with a sentence.
    virtual bool open(const StreamOptions& options, int32_t rate, std::string* error) = 0;
    // Starts running transport; the stream plays silence until a run is armed.
    virtual bool start(Transport* transport, std::string* error) = 0;
    // Stops the stream, removes the ports or closes the devices. Safe to call twice.
    virtual void close() = 0;
    // The stream failed on its own (the server went away, the device vanished); the
    // reason, or empty.
    virtual std::string failure() const = 0;

    virtual int captureChannels() const = 0;
    virtual int period() const = 0;
    // Frames between the recording's first sample and the moment the stimulus's first
    // sample is handed to the device, fixed by the stream's buffering.
    virtual int64_t offset() const = 0;
    // The round trip the ports or the device report (playback + capture), -1 if unknown.
    virtual int64_t reportedLatency() const = 0;
    // "key=value" lines for the recording's settings (backend, ports or devices...).
    virtual std::vector<std::string> describe() const = 0;
    // The recorded channels' names, for messages.
    virtual std::vector<std::string> channelNames() const = 0;
};

std::unique_ptr<Backend> makeJackBackend();
std::unique_ptr<Backend> makeAlsaBackend();

// Whether a JACK server answers (without starting one).
bool jackServerRuns(const std::string& server);

// The listing of "sonivane-measure devices": JACK ports when a server runs, then ALSA PCMs.
void listDevices(const std::string& server, bool jackOnly, bool alsaOnly);

}  // namespace record
