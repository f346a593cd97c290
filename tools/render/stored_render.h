// A render rebuilt in this process from the settings text a file carries: the same
// instances, settings and block loop as sonivane-render's, so that the samples are the
// ones it wrote before dither and the reduction to the file's bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render_job.h"
#include "render_settings.h"
#include "signal_description.h"
#include "testhost.h"

namespace render {

// The plug-in a tool loads: given (--plugin), else $SONIVANE_PLUGIN or the one beside
// the program, else where an installation puts it (../lib/sonivane/libsonivane.so).
std::string pluginPath(const std::string& given);

// "cannot load the plug-in PATH: why", naming every place looked in when none was
// given (an installation whose folder cannot be read then shows too).
std::string pluginLoadError(const std::string& given, const std::string& path, const std::string& why);

// The host settings of a settings text; false with the reason for a pin it does not name.
bool hostSettingsOf(const RenderSettings& settings, HostSettings* host, std::string* error);

// Instances with the text's set lines, prepared and read back as sonivane-render
// prepares the ones it renders.
std::unique_ptr<ChannelSet> channelsOf(const RenderSettings& settings, testhost::Library& library,
                                       std::string* error);

struct StoredRender {
    std::vector<double> samples;  // the first channel, 1.0 = full scale, fades applied
    SignalDescription signal;     // what the first channel plays
};

// The first frames samples of the first channel of the render the settings describe
// (frames < 0: one pass of a sweep, else the whole render; never beyond the render's
// length), loaded from plugin (see pluginPath). False with the reason.
bool renderStored(const RenderSettings& settings, const std::string& plugin, int64_t frames, StoredRender* out,
                  std::string* error);

}  // namespace render
