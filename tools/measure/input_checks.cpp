/*
 * Refuses bad samples and unusable output names, and derives the base from which output names are
 * built. The sample checks stop at the first bad value and the output check at the first bad name;
 * each then puts the reason in *error and returns false, leaving *error untouched on success. No
 * file is created or opened here: paths are only queried with stat and access.
 */
#include "input_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace measure {

namespace {

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutExtension(const std::string& path)
{
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    // The dot must follow the last slash, so "run.1/take" stays whole, and must not open the name,
    // so "in/.take" does too. Without a slash, npos + 1 wraps to 0, which protects a leading dot
    // in the same way.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot != slash + 1)
        return path.substr(0, dot);
    return path;
}

}  // namespace

bool checkSample(double v, int channel, int64_t index, int32_t sampleRate, const std::string& path,
                 std::string* error)
{
    if (std::isfinite(v) && std::fabs(v) <= kLargestSample)
        return true;
    char b[256];
    // The time comes from the zero-based index: sample 24000 at 48000 Hz prints as 0.500000 s.
    std::snprintf(b, sizeof b, "%s: channel %d, sample %lld (%.6f s) is %s", path.c_str(), channel,
                  static_cast<long long>(index), static_cast<double>(index) / sampleRate,
                  std::isnan(v)        ? "NaN"
                  : std::isinf(v)      ? "infinite"
                                       : "beyond 120 dB above full scale");
    *error = b;
    return false;
}

bool checkSamples(const Audio& audio, const std::string& path, std::string* error)
{
    for (size_t c = 0; c < audio.channels.size(); ++c) {
        const std::vector<double>& x = audio.channels[c];
        for (size_t i = 0; i < x.size(); ++i)
            if (!checkSample(x[i], static_cast<int>(c + 1), static_cast<int64_t>(i), audio.sampleRate, path, error))
                return false;
    }
    return true;
}

std::string outputBase(const std::string& out, const std::string& recording)
{
    std::string name = recording.substr(recording.rfind('/') == std::string::npos ? 0 : recording.rfind('/') + 1);
    if (out.empty())
        return withoutExtension(recording);
    struct stat st;
    // With out "res/" and recording "in/take.wav" the base is "res/take"; an existing folder given
    // as "res" yields the same.
    if (out.back() == '/' || (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return (out.back() == '/' ? out : out + "/") + withoutExtension(name);
    return out;
}

bool checkOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  std::string* error)
{
    std::set<std::pair<dev_t, ino_t>> in;
    for (const std::string& i : inputs) {
        struct stat st;
        // Empty names and files that cannot be found are skipped, so callers may pass optional
        // inputs unfiltered.
        if (!i.empty() && stat(i.c_str(), &st) == 0)
            in.insert({st.st_dev, st.st_ino});
    }
    std::set<std::string> seen;
    for (const std::string& o : outputs) {
        std::string folder = folderOf(o);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = "the output folder " + folder + " does not exist";
            return false;
        }
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            *error = "the output folder " + folder + " cannot be written";
            return false;
        }
        // An output that does not exist yet fails stat and so cannot match an input.
        if (stat(o.c_str(), &st) == 0 && in.count({st.st_dev, st.st_ino})) {
            *error = "the output " + o + " is one of the inputs: choose another output name";
            return false;
        }
        if (!seen.insert(o).second) {
            *error = "two outputs would be named " + o + ": choose another --out";
            return false;
        }
    }
    return true;
}

}  // namespace measure
