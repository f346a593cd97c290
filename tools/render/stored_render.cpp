/*
 * Finds the plug-in, sets up channels from stored settings and renders the start of the first
 * channel again in memory. renderStored drives the other functions in order: path, library,
 * channels, signal description, length, samples. A step that fails returns false or null with the
 * reason in *error, and a caller's result is assigned only after the steps before it have
 * succeeded.
 */
#include "stored_render.h"

#include <unistd.h>

#include <cstdlib>

#include "tool_limits.h"

namespace render {

namespace {

std::string installedPluginPath(const std::string& beside)
{
    const size_t slash = beside.rfind('/');
    // A path without a slash means the current folder: "/opt/bin/a.so" gives "/opt/bin", plain
    // "a.so" gives ".".
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash);
    return folder + "/../lib/sonivane/libsonivane.so";
}

}  // namespace

std::string pluginPath(const std::string& given)
{
    if (!given.empty())
        return given;
    const std::string beside = testhost::defaultPluginPath();
    // With the variable set the path is returned unchecked, so a wrong one fails at loading under
    // its own name instead of being replaced by the installed plug-in.
    if (std::getenv("SONIVANE_PLUGIN") != nullptr || access(beside.c_str(), R_OK) == 0)
        return beside;
    const std::string installed = installedPluginPath(beside);
    return access(installed.c_str(), R_OK) == 0 ? installed : beside;
}

std::string pluginLoadError(const std::string& given, const std::string& path, const std::string& why)
{
    std::string text = "cannot load the plug-in " + path + ": " + why;
    if (given.empty() && std::getenv("SONIVANE_PLUGIN") == nullptr) {
        const std::string installed = installedPluginPath(testhost::defaultPluginPath());
        if (installed != path)
            text += " (looked for it beside the program and as " + installed + "; --plugin PATH or "
                    "$SONIVANE_PLUGIN names another)";
    }
    return text;
}

bool hostSettingsOf(const RenderSettings& s, HostSettings* host, std::string* error)
{
    HostSettings h;
    h.sampleRate = s.rate;
    h.blockLength = s.block;
    h.representationBits = s.representation;
    if (!parsePinKind(s.pin, &h.pin)) {
        *error = "the stored pin \"" + s.pin + "\" is none of int16, int32, float32, float64, double";
        return false;
    }
    *host = h;
    return true;
}

std::unique_ptr<ChannelSet> channelsOf(const RenderSettings& s, testhost::Library& library, std::string* error)
{
    HostSettings host;
    if (!hostSettingsOf(s, &host, error))
        return nullptr;
    // The reference to library goes into the set, so renderStored declares library first and the
    // set is destroyed before it.
    std::unique_ptr<ChannelSet> set(new ChannelSet(host, s.channels, library));
    // Every further channel of a stored text has lines of its own, so none is
    // decorrelated again.
    if (!set->prepare(settingsPerChannel(s.sets, s.channels), {}, nullptr, error)) {
        *error = "the stored settings do not apply: " + *error;
        return nullptr;
    }
    return set->rebuilt({}, error);
}

bool renderStored(const RenderSettings& s, const std::string& plugin, int64_t frames, StoredRender* out,
                  std::string* error)
{
    if (s.samples <= 0) {
        *error = "the stored settings render no samples";
        return false;
    }
    const std::string path = pluginPath(plugin);
    std::unique_ptr<testhost::Library> library = testhost::Library::open(path, error);
    if (!library) {
        *error = pluginLoadError(plugin, path, *error);
        return false;
    }
    std::unique_ptr<ChannelSet> set = channelsOf(s, *library, error);
    if (!set)
        return false;
    StoredRender r;
    if (!describeSignal(set->panel(0), s.rate, &r.signal, error))
        return false;
    if (frames < 0)
        frames = r.signal.law != SweepLaw::None ? r.signal.passLength : s.samples;
    // The cap comes before the size check: asking for far too many frames of a 1000-sample render
    // gives 1000 and is no error.
    if (frames > s.samples)
        frames = s.samples;
    if (frames > tools::kMaxRebuiltFrames) {
        *error = "the stored settings ask for " + std::to_string(frames) + " samples of stimulus; at most " +
                 std::to_string(tools::kMaxRebuiltFrames) + " are rebuilt";
        return false;
    }
    // The fade-out is placed by s.samples, passed beside frames, not by the shorter piece
    // rendered.
    PostProcessing post;
    post.fadeIn = s.fadeIn;
    post.fadeOut = s.fadeOut;
    if (!renderFirstChannel(*set, s.samples, frames, post, &r.samples, error))
        return false;
    *out = std::move(r);
    return true;
}

}  // namespace render
