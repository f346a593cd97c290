/*
 * Keeps one host and one settings panel per channel, under the same index, and turns "Label=value"
 * lines into plug-in state and back. prepare() has to come first: it loads the instances, has them
 * announce their properties, applies the given lines and then gives further channels seeds of
 * their own. Lines go through apply(), which also records how a Gaussian seed was set.
 * settingsLines() reads the state back as lines, and rebuilt() feeds these to a new set to get a
 * second one with the same settings.
 */
#include "render_job.h"

#include <cstring>

#include "render_settings.h"

namespace render {
namespace {

const char* hostCodeName(int32_t code)
{
    switch (code) {
    case kHostCommand2: return "command 2";
    case kHostCommand3: return "command 3";
    case kHostSetPinType: return "set pin type";
    case kHostGetPinType: return "get pin type";
    case kHostQueryTiming: return "query timing";
    case kHostHiddenSettings13: return "hidden setting (13)";
    case kHostHiddenSettings14: return "hidden setting (14)";
    case kHostQueryRepresentation: return "query representation";
    case kHostAnnounceProperty: return "announce";
    case kHostWithdrawProperty: return "withdraw";
    case kHostPropertyChanged: return "changed";
    case kHostCommand129: return "command 129";
    case kHostCommand130: return "command 130";
    case kHostBeginChange: return "begin change";
    case kHostEndChange: return "end change";
    default: return "unknown code";
    }
}

}  // namespace

ChannelSet::ChannelSet(const HostSettings& settings, int32_t channels, testhost::Library& library)
    : settings_(settings), library_(library)
{
    for (int32_t k = 0; k < channels; ++k) {
        testhost::HostConfig config;
        config.blockLength = settings.blockLength;
        config.sampleRate = settings.sampleRate;
        config.representation = settings.representationBits == 32 ? 2 : 1;
        config.pinFlags = pinKindFlags(settings.pin);
        config.pinCount = settings.blockLength;
        hosts_.emplace_back(new testhost::Host(config, &library_));
        // The panel keeps a reference to its host. The host is held by pointer, so it stays in
        // place when hosts_ grows.
        panels_.emplace_back(new PropertyPanel(*hosts_.back()));
    }
    applied_.resize(static_cast<size_t>(channels));
    seedLines_.resize(static_cast<size_t>(channels));
}

ChannelSet::~ChannelSet()
{
    for (auto& h : hosts_) {
        // prepare() stops at the first channel that fails, so later hosts may never have been
        // loaded and have no effect to unload.
        if (h->effect() != nullptr)
            h->unload();
    }
}

bool ChannelSet::apply(int32_t k, const std::string& assignment, std::string* notice, std::string* error)
{
    PropertyPanel& p = *panels_[k];
    // A seed reaches the Gaussian source, which pink noise draws from, only while the
    // type is "Gaussian"; the panel of pink noise does not show it, so the route is kept.
    const int32_t noiseType = p.find("Noise Type");
    // The type and the id are both read before the line is applied, because applying it can change
    // which properties are shown.
    const bool gaussian = noiseType >= 0 && p.valueText(noiseType) == "Gaussian";
    const size_t eq = assignment.find('=');
    const int32_t id = eq == std::string::npos ? -1 : p.find(assignment.substr(0, eq));
    if (!p.apply(assignment, error, notice))
        return false;
    applied_[k].push_back(assignment);
    // Comparing ids rather than text also catches "seed=5", since find() falls back to ignoring
    // case. The value is read back from the panel instead of copied from the line, and a later
    // seed replaces the earlier one.
    if (gaussian && id >= 0 && id == p.find("Seed"))
        seedLines_[k] = {"Signal Output=Noise", "Noise Type=Gaussian", "Seed=" + p.valueText(id)};
    return true;
}

bool ChannelSet::prepare(const std::vector<std::vector<std::string>>& settings, const std::vector<bool>& decorrelate,
                         std::vector<std::string>* notices, std::string* error)
{
    for (int32_t k = 0; k < channels(); ++k) {
        testhost::Host& h = *hosts_[k];
        if (!h.load()) {
            *error = "the plug-in did not create an instance (LoadEffect returned null)";
            return false;
        }
        // A label can only be found once its property has been announced, so this must precede the
        // settings below.
        h.announceProperties();
        h.setPinFlags(pinKindFlags(settings_.pin), settings_.blockLength);
        const std::string who = channels() > 1 ? "channel " + std::to_string(k + 1) + ": " : "";
        // The order of the lines counts: one line can bring up the property that the next one
        // names. The first bad line ends the whole preparation, with the lines before it already
        // applied.
        for (const std::string& a : settings[k]) {
            std::string notice;
            if (!apply(k, a, &notice, error)) {
                *error = who + *error;
                return false;
            }
            if (!notice.empty() && notices != nullptr)
                notices->push_back(who + notice);
        }
    }
    // Instances with the same settings give the same noise. Each further channel
    // without settings of its own gets the first channel's seed moved on by a prime; pink
    // noise draws from the Gaussian source, which a seed reaches only while that type is
    // chosen, so it is seeded through it.
    int32_t seed = 123456;
    for (int32_t k = 1; k < channels(); ++k) {
        PropertyPanel& p = *panels_[k];
        // A decorrelate list shorter than the channel count means no for the rest. rebuilt()
        // passes an empty one, so the seeds it restores are not moved again.
        if (static_cast<size_t>(k) >= decorrelate.size() || !decorrelate[k] || p.find("Noise Type") < 0)
            continue;
        const std::string type = p.valueText(p.find("Noise Type"));
        int32_t first = seed;
        panels_[0]->readInt("Seed", &first);
        // The step grows with the channel: from a first seed of 123456, the second channel gets
        // 131375 and the third 139294.
        const std::string seedLine = "Seed=" + std::to_string((first + 7919 * k) & 0x7FFFFFFF);
        std::vector<std::string> lines;
        if (type == "Pink") {
            // Seed can be set only in the middle of this detour, and apply() records it there
            // because the type is Gaussian at that moment. The last line brings pink noise back.
            lines = {"Noise Type=Gaussian", seedLine, "Noise Type=Pink"};
        } else if (p.find("Seed") >= 0) {
            lines = {seedLine};
        }
        for (const std::string& a : lines) {
            std::string notice;
            if (!apply(k, a, &notice, error))
                return false;
        }
    }
    return true;
}

std::vector<std::string> ChannelSet::settingsLines()
{
    std::vector<std::string> lines;
    for (int32_t k = 0; k < channels(); ++k) {
        PropertyPanel& p = *panels_[k];
        // The first channel's lines carry no prefix, the second's start with "2:", as in
        // "2:Seed=131375".
        const std::string prefix = k == 0 ? std::string() : std::to_string(k + 1) + ":";
        const int32_t noiseType = p.find("Noise Type");
        // For pink noise the panel shows no seed, so the recorded route is written out. It comes
        // ahead of the panel's own lines, because it switches the type to Gaussian and they must
        // have the last word.
        if (noiseType >= 0 && p.valueText(noiseType) == "Pink")
            for (const std::string& a : seedLines_[k])
                lines.push_back(prefix + a);
        for (const std::string& a : p.assignments())
            lines.push_back(prefix + a);
    }
    return lines;
}

std::unique_ptr<ChannelSet> ChannelSet::rebuilt(const std::vector<std::string>& extra, std::string* error)
{
    const std::vector<std::string> lines = settingsLines();
    std::unique_ptr<ChannelSet> set(new ChannelSet(settings_, channels(), library_));
    std::vector<std::vector<std::string>> per = settingsPerChannel(lines, channels());
    // Extra lines go behind the channel's own, so they override a setting of the same label.
    for (size_t k = 0; k < per.size() && k < extra.size(); ++k)
        per[k].push_back(extra[k]);
    if (!set->prepare(per, {}, nullptr, error))
        return nullptr;
    set->keepSeeding(*this);
    // The round trip is compared only without extra lines, since those are meant to make the
    // result differ.
    if (extra.empty() && set->settingsLines() != lines) {
        *error = "the settings do not read back as they were set";
        return nullptr;
    }
    return set;
}

void ChannelSet::printTrace(std::FILE* out) const
{
    for (size_t k = 0; k < hosts_.size(); ++k) {
        if (hosts_.size() > 1)
            std::fprintf(out, "-- channel %zu\n", k + 1);
        for (const testhost::HostMessage& m : hosts_[k]->log()) {
            std::fprintf(out, "host code %3d %-20s a=%-6d b=%d", m.code, hostCodeName(m.code), m.a, m.b);
            if (m.code == kHostAnnounceProperty || m.code == kHostWithdrawProperty || m.code == kHostPropertyChanged) {
                const PropertyDescriptor* d = hosts_[k]->descriptor(m.a);
                // The precision limits the print to the label field, so a label that fills it
                // without a terminating zero is not read past its end.
                if (d != nullptr)
                    std::fprintf(out, "  \"%.*s\"", static_cast<int>(strnlen(d->label, kLabelSize)), d->label);
            }
            std::fputc('\n', out);
        }
    }
}

bool ChannelSet::printViolations(std::FILE* out) const
{
    bool any = false;
    for (const auto& h : hosts_) {
        for (const std::string& v : h->violations())
            std::fprintf(out, "warning: host contract: %s\n", v.c_str());
        // The loop goes on after a hit so that the violations of all channels are printed, not
        // just the first one's.
        any = any || !h->violations().empty();
    }
    return any;
}

}  // namespace render
