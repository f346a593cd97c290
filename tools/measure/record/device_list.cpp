// "sonivane-measure devices": what can play and record. JACK ports as the server names
// them, with their direction and latency; ALSA PCMs from the configuration's hints, with
// the channels and rates each accepts (opened without blocking, so a busy device is
// reported, not waited for).
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdio>
#include <string>

#include "backend.h"

namespace record {

namespace {

// Prints what can be played to and recorded from, and keeps no state between calls. listDevices
// runs listJack, then listAlsa, and each writes straight to stdout. The JACK part opens a
// short-lived client, walks the server's audio ports and closes the client again; without a server
// it prints one line and returns, so the ALSA part can still follow. The ALSA part walks the name
// hints and has describePcm probe a device in the directions its hint allows.
void listJack(const std::string& server)
{
    jack_status_t status;
    jack_options_t options = JackNoStartServer;
    if (!server.empty())
        options = static_cast<jack_options_t>(options | JackServerName);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_client_t* c = server.empty() ? jack_client_open("sonivane-measure", options, &status)
                                      : jack_client_open("sonivane-measure", options, &status, server.c_str());
    if (!c) {
        std::printf("JACK: no server runs%s\n", server.empty() ? "" : (" under the name " + server).c_str());
        return;
    }
    std::printf("JACK server%s%s: %u Hz, period %u frames\n", server.empty() ? "" : " ", server.c_str(),
                jack_get_sample_rate(c), jack_get_buffer_size(c));
    const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
    const std::string self = std::string(jack_get_client_name(c)) + ":";
    for (int i = 0; ports && ports[i]; ++i) {
        if (std::string(ports[i]).compare(0, self.size(), self) == 0)
            continue;
        jack_port_t* p = jack_port_by_name(c, ports[i]);
        const int flags = jack_port_flags(p);
        const bool output = flags & JackPortIsOutput;
        jack_latency_range_t range;
        // An output port carries captured sound, so its capture latency is the one that counts; an
        // input port is asked for its playback latency. The upper end of the range is printed.
        jack_port_get_latency_range(p, output ? JackCaptureLatency : JackPlaybackLatency, &range);
        // A port the server plays out (an input port) is what --playback names; a port it
        // captures from (an output port) is what --capture names.
        std::printf("  %-40s %-8s latency %u frames%s\n", ports[i], output ? "capture" : "playback", range.max,
                    (flags & JackPortIsPhysical) ? ", physical" : "");
    }
    jack_free(ports);
    jack_client_close(c);
}

// Adds one direction to the line listAlsa has begun, without a newline. The device is open only
// while its full parameter space is read; no configuration is installed.
void describePcm(const char* name, snd_pcm_stream_t stream)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name, stream, SND_PCM_NONBLOCK) < 0) {
        std::printf(" %s: unavailable (busy or absent)", stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture");
        return;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Stay zero when the parameter space cannot be read, which prints as 0..0 channels, 0..0 Hz.
    unsigned cmin = 0, cmax = 0, rmin = 0, rmax = 0;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
        snd_pcm_hw_params_get_channels_min(hw, &cmin);
        snd_pcm_hw_params_get_channels_max(hw, &cmax);
        snd_pcm_hw_params_get_rate_min(hw, &rmin, &dir);
        snd_pcm_hw_params_get_rate_max(hw, &rmax, &dir);
    }
    snd_pcm_close(pcm);
    std::printf(" %s: %u..%u channels, %u..%u Hz", stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture", cmin,
                cmax, rmin, rmax);
}

void listAlsa()
{
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) {
        std::printf("ALSA: no PCM devices\n");
        return;
    }
    std::printf("ALSA PCM devices (--device NAME):\n");
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        // ALSA gives no IOID for a PCM that works both ways, so a null here leads to a probe in
        // both directions.
        char* io = snd_device_name_get_hint(*h, "IOID");
        if (name) {
            std::string d = desc ? desc : "";
            // Descriptions can span several lines; joined, they keep one entry to one line.
            for (char& ch : d)
                if (ch == '\n')
                    ch = ' ';
            std::printf("  %s  (%s)\n   ", name, d.c_str());
            if (!io || std::string(io) == "Output")
                describePcm(name, SND_PCM_STREAM_PLAYBACK);
            if (!io || std::string(io) == "Input")
                describePcm(name, SND_PCM_STREAM_CAPTURE);
            std::printf("\n");
        }
        // The hint strings are the caller's to free, and free accepts the null of an absent one.
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
}

}  // namespace

void listDevices(const std::string& server, bool jackOnly, bool alsaOnly)
{
    if (!alsaOnly)
        listJack(server);
    if (!jackOnly)
        listAlsa();
}

}  // namespace record
