// The limits the tools accept, each stated once: the options, their help, the stored
// settings' reader and the measurement's rebuild all take them from here.
#pragma once

#include <cstdint>

namespace tools {

constexpr int32_t kMaxRate = 10000000;       // Hz
constexpr int32_t kMaxBlock = 1 << 20;       // samples of one block
constexpr int32_t kMaxChannels = 64;         // one plug-in instance each
constexpr int64_t kMaxSamples = 1ll << 40;   // frames of one render
constexpr double kMaxSeconds = 1e7;          // --duration and the fades
// The most samples of stimulus a measurement rebuilds: 512 MiB of doubles, which a
// 32-bit process can still hold beside the recording.
constexpr int64_t kMaxRebuiltFrames = 1ll << 26;

}  // namespace tools
