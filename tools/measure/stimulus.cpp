#include "stimulus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "audio_file.h"

extern char** environ;

namespace measure {

namespace {

bool wholeNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The value column of "  Label   value   [kind]" in the render tool's --list output.
bool listedValue(const std::string& listing, const std::string& label, std::string* value)
{
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "  ") != 0)
            continue;
        if (line.compare(2, label.size(), label) != 0)
            continue;
        size_t p = 2 + label.size();
        if (p >= line.size() || line.compare(p, 2, "  ") != 0)
            continue;
        while (p < line.size() && line[p] == ' ')
            ++p;
        size_t e = line.find("  ", p);
        *value = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
        return true;
    }
    return false;
}

// The render tool's arguments for the settings, without an output.
std::vector<std::string> toolArguments(const std::string& tool, const RenderSettings& s)
{
    std::vector<std::string> a = render::renderArguments(s);
    a.insert(a.begin(), tool);
    return a;
}

}  // namespace

double SweepInfo::startFrequency() const
{
    // The frequency-domain law starts at 1/N Hz on its logarithmic axis.
    if (domain == SweepDomain::Frequency)
        return passLength > 0 ? 1.0 / static_cast<double>(passLength) : 0;
    return f1;
}

double SweepInfo::logSpan() const
{
    if (domain == SweepDomain::Frequency)
        return std::log(0.5 * sampleRate * static_cast<double>(passLength));
    return std::log(f2 / f1);
}

double SweepInfo::harmonicAdvance(int order) const
{
    if (law != SweepLaw::Logarithmic || order < 2)
        return 0;
    return seconds() * std::log(static_cast<double>(order)) / logSpan();
}

double SweepInfo::timeOfFrequency(double f) const
{
    double T = seconds();
    if (law == SweepLaw::Logarithmic) {
        double t = T * std::log(f / startFrequency()) / logSpan();
        // The frequency-domain sweep is shifted 5 % earlier by its synthesis.
        if (domain == SweepDomain::Frequency)
            t -= std::floor(passLength / 20.0) / sampleRate;
        return t;
    }
    if (law == SweepLaw::Linear) {
        double lo = domain == SweepDomain::Frequency ? 0.0 : f1;
        double hi = domain == SweepDomain::Frequency ? 0.5 * sampleRate : f2;
        return hi > lo ? T * (f - lo) / (hi - lo) : 0;
    }
    return 0;
}

double SweepInfo::frequencyAtTime(double t) const
{
    double T = seconds();
    if (law == SweepLaw::Logarithmic) {
        if (domain == SweepDomain::Frequency)
            t += std::floor(passLength / 20.0) / sampleRate;
        return startFrequency() * std::exp(logSpan() * t / T);
    }
    if (law == SweepLaw::Linear) {
        double lo = domain == SweepDomain::Frequency ? 0.0 : f1;
        double hi = domain == SweepDomain::Frequency ? 0.5 * sampleRate : f2;
        return lo + (hi - lo) * t / T;
    }
    return 0;
}

std::string defaultRenderTool()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "sonivane-render";
    buf[n] = '\0';
    std::string self(buf);
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "sonivane-render";
}

int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err)
{
    char outName[] = "/tmp/sonivane-measure-out-XXXXXX";
    char errName[] = "/tmp/sonivane-measure-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        if (outFd >= 0)
            close(outFd), unlink(outName);
        if (errFd >= 0)
            close(errFd), unlink(errName);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) {
        int w = 0;
        while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {}
        status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + (WIFSIGNALED(w) ? WTERMSIG(w) : 0);
    } else {
        *err = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    }
    auto slurp = [](int fd, std::string* to) {
        lseek(fd, 0, SEEK_SET);
        char b[4096];
        ssize_t n;
        while ((n = read(fd, b, sizeof b)) > 0)
            to->append(b, static_cast<size_t>(n));
        close(fd);
    };
    if (rc == 0) {
        slurp(outFd, out);
        slurp(errFd, err);
    } else {
        close(outFd);
        close(errFd);
    }
    unlink(outName);
    unlink(errName);
    return status;
}

bool querySweep(const std::string& renderTool, const RenderSettings& settings, SweepInfo* sweep, std::string* error)
{
    std::vector<std::string> a = toolArguments(renderTool, settings);
    a.push_back("--list");
    std::string out, err;
    int status = runProgram(a, &out, &err);
    if (status != 0) {
        *error = "sonivane-render could not apply the stored settings: " + (err.empty() ? out : err);
        return false;
    }
    SweepInfo s;
    s.sampleRate = settings.rate;
    std::string output, law, domain, v;
    listedValue(out, "Signal Output", &output);
    if (output != "Sweep") {
        // Another of the plug-in's signals: deconvolved as it is, as one pass.
        s.passLength = settings.samples;
        *sweep = s;
        return true;
    }
    listedValue(out, "Sweep", &law);
    listedValue(out, "Domain Generation", &domain);
    s.law = law == "Linear" ? SweepLaw::Linear : SweepLaw::Logarithmic;
    s.domain = domain == "Frequency" ? SweepDomain::Frequency : SweepDomain::Time;
    if (listedValue(out, "Min Frequency [Hz]", &v))
        s.f1 = std::atof(v.c_str());
    if (listedValue(out, "Max Frequency [Hz]", &v))
        s.f2 = std::atof(v.c_str());
    if (s.domain == SweepDomain::Frequency) {
        s.f1 = 0;
        s.f2 = 0.5 * settings.rate;
    }
    int64_t n = 0;
    if (!listedValue(out, "Length [sample]", &v) || !wholeNumber(v, 1, int64_t(1) << 40, &n)) {
        *error = "sonivane-render did not show the sweep's length";
        return false;
    }
    s.passLength = n;
    *sweep = s;
    return true;
}

bool rebuildStimulus(const std::string& renderTool, const RenderSettings& settings, const std::string& settingsText,
                     Stimulus* out, std::string* error)
{
    SweepInfo sweep;
    if (!querySweep(renderTool, settings, &sweep, error))
        return false;
    if (sweep.passLength <= 0 || settings.samples <= 0) {
        *error = "the stored settings render no samples";
        return false;
    }
    int64_t pass = std::min(sweep.passLength, settings.samples);
    char dir[] = "/tmp/sonivane-measure-XXXXXX";
    if (!mkdtemp(dir)) {
        *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return false;
    }
    std::string path = std::string(dir) + "/stimulus.wav";
    std::vector<std::string> a = toolArguments(renderTool, settings);
    a.insert(a.end(), {"--double", "--quiet"});
    if (settings.fadeIn > 0)
        a.insert(a.end(), {"--fade-in", render::exactNumberText(settings.fadeIn)});
    if (settings.fadeOut > 0)
        a.insert(a.end(), {"--fade-out", render::exactNumberText(settings.fadeOut)});
    a.push_back(path);
    std::string o, e;
    int status = runProgram(a, &o, &e);
    // Only the first pass of the first channel: a rebuild of many passes stays on disk.
    ChannelReader reader;
    bool ok = status == 0 && reader.open(path, 0, error);
    if (ok) {
        out->pass.resize(static_cast<size_t>(std::min<int64_t>(pass, reader.info().frames)));
        ok = reader.read(0, static_cast<int64_t>(out->pass.size()), out->pass.data());
        if (!ok)
            *error = "cannot read the rebuilt stimulus";
    }
    if (status != 0)
        *error = "sonivane-render failed to rebuild the stimulus: " + (e.empty() ? o : e);
    std::remove(path.c_str());
    std::remove((path + ".sonivane.txt").c_str());
    rmdir(dir);
    if (!ok)
        return false;
    out->sweep = sweep;
    out->totalSamples = settings.samples;
    out->sampleRate = settings.rate;
    out->settingsText = settingsText;
    out->source = "rebuilt by sonivane-render from the stored settings";
    return true;
}

bool loadStimulus(const std::string& path, const std::string& renderTool, bool useSamples, Stimulus* out,
                  std::string* error)
{
    std::string text;
    {
        // The settings first: a stimulus rebuilt from them needs none of the file's samples.
        ChannelReader probe;
        if (!probe.open(path, 0, error))
            return false;
        text = storedSettingsText(path, probe.info().comment);
    }
    if (!text.empty() && !useSamples) {
        RenderSettings settings;
        if (!render::parseRenderSettings(text, &settings, error))
            return false;
        if (!rebuildStimulus(renderTool, settings, text, out, error))
            return false;
        out->source += " of " + path;
        return true;
    }
    Audio audio;
    if (!readAudio(path, &audio, error))
        return false;
    out->pass = std::move(audio.channels[0]);
    out->sweep = SweepInfo();
    out->sweep.sampleRate = audio.sampleRate;
    out->sweep.passLength = static_cast<int64_t>(out->pass.size());
    out->totalSamples = out->sweep.passLength;
    out->sampleRate = audio.sampleRate;
    out->settingsText = text;
    out->source = "samples of " + path + " (" + audio.layout + ")";
    return true;
}

bool parseSweepSpec(const std::string& text, SweepInfo* sweep)
{
    size_t a = text.find(':');
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos)
        return false;
    std::string law = text.substr(0, a);
    char* end = nullptr;
    double f1 = std::strtod(text.c_str() + a + 1, &end);
    if (end != text.c_str() + b)
        return false;
    double f2 = std::strtod(text.c_str() + b + 1, &end);
    if (*end != '\0' || !(f1 > 0) || !(f2 > f1))
        return false;
    if (law == "log")
        sweep->law = SweepLaw::Logarithmic;
    else if (law == "lin")
        sweep->law = SweepLaw::Linear;
    else
        return false;
    sweep->domain = SweepDomain::Time;
    sweep->f1 = f1;
    sweep->f2 = f2;
    return true;
}

}  // namespace measure
