// describe_settings: the settings section of the host user's guide, read from the
// plug-in itself through testhost, so the guide cannot drift from what the host shows.
//
// For every signal (each "Signal Output", each "Noise Type" of "Noise", each
// "Domain Generation" of "Sweep") it lists the properties the plug-in announces, and for
// every property its kind, its choices, its value when the plug-in is loaded and the
// limits the plug-in applies, found by setting values far outside and reading back what
// was stored. Limits that follow another setting or the host are explained in kNotes;
// a note for a label the plug-in does not show fails the run.
//
// Usage: describe_settings OUTPUT.txt   (loads the plug-in beside the executable)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testhost.h"

namespace {

constexpr int32_t kSampleRate = 48000;

// What the probes cannot tell: limits that move with another setting or with the host.
struct Note {
    const char* label;
    const char* text;
};
const Note kNotes[] = {
    {"Amplitude", "Limits: in \"Linear\" (sample units) 0 or more; in \"dBFS\" from the smallest step of the "
                  "scale (about -90.3 dBFS with the 16-bit scale, -186.6 with the 32-bit one) to 0; "
                  "in \"% normalize\" 0 to 100. Changing the unit keeps the level and converts the "
                  "number."},
    {"Min Frequency [Hz]", "For a sweep at most \"Max Frequency [Hz]\"."},
    {"Max Frequency [Hz]", "The limits are \"Min Frequency [Hz]\" and half the sample rate."},
    {"Frequency (f0) [Hz]", "The upper limit is half the sample rate."},
    {"Length [sample]", "In the \"Frequency\" domain a length is rounded up to a power of two."},
    {"Length [sec]", "0 or more: sets \"Length [sample]\" to the seconds times the sample rate, "
                     "with its rounding and limits, and then shows the length that results."},
    {"Pin Type", "Set by the host when it connects the output: 16-bit or 32-bit integers, 32-bit "
                 "or 64-bit floats, as blocks or single values."},
    {"Harmonics Index (f/f0)", "Five multiples of f0, each 0 or more. A harmonic of index 0, of "
                               "level 0, or at or above half the sample rate is left out."},
    {"Harmonics Amplitude (% ampl/ampl0)", "Five levels in percent of the fundamental's, each 0 "
                                           "or more."},
};

std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string number(double v)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

int32_t formatKind(const PropertyDescriptor& d) { return d.format ? static_cast<const int32_t*>(d.format)[0] : 0; }

// A fresh instance at a sample rate of 48 kHz, the 16-bit scale and the double block.
struct Instance {
    testhost::HostConfig config() const
    {
        testhost::HostConfig c;
        c.sampleRate = kSampleRate;
        return c;
    }
    testhost::Host host{config()};
    bool loaded = host.load();
};

int32_t findShown(testhost::Host& host, const std::string& label)
{
    for (int32_t id : host.shownIds())
        if (const PropertyDescriptor* d = host.descriptor(id))
            if (text(d->label, kLabelSize) == label)
                return id;
    return -1;
}

struct Choice {
    std::string label;
    int32_t value;
};

std::vector<Choice> choices(const PropertyDescriptor& d)
{
    std::vector<Choice> out;
    if (formatKind(d) != kListKind)
        return out;
    const ComboList* list = static_cast<const ComboList*>(d.format);
    for (int32_t i = 0; i < list->itemCount; ++i)
        out.push_back({text(list->items[i].label, kLabelSize), *list->items[i].choiceValue});
    return out;
}

// One signal: the selections that lead to it.
struct Signal {
    std::vector<std::pair<std::string, Choice>> selections;
    std::string name() const
    {
        std::string n;
        for (const auto& s : selections)
            n += (n.empty() ? "" : ", ") + s.first + " = " + s.second.label;
        return n;
    }
};

bool select(testhost::Host& host, const Signal& signal)
{
    host.announceProperties();
    for (const auto& s : signal.selections) {
        const int32_t id = findShown(host, s.first);
        if (id < 0)
            return false;
        host.setInt(id, s.second.value);
    }
    return true;
}

// Choices by value, as the plug-in numbers them.
std::vector<Choice> byValue(std::vector<Choice> list)
{
    std::vector<Choice> sorted(list.size());
    for (const Choice& c : list)
        if (c.value >= 0 && static_cast<size_t>(c.value) < list.size())
            sorted[static_cast<size_t>(c.value)] = c;
    return sorted;
}

std::vector<Signal> signals(std::string* error)
{
    Instance i;
    if (!i.loaded) {
        *error = "the plug-in did not load";
        return {};
    }
    i.host.announceProperties();
    const int32_t output = findShown(i.host, "Signal Output");
    if (output < 0) {
        *error = "no \"Signal Output\" is shown";
        return {};
    }
    std::vector<Signal> out;
    for (const Choice& kind : byValue(choices(*i.host.descriptor(output)))) {
        Signal base;
        base.selections.push_back({"Signal Output", kind});
        // The two selections below a kind that change what is shown.
        bool split = false;
        for (const char* sub : {"Noise Type", "Domain Generation"}) {
            Instance probe;
            if (!select(probe.host, base))
                continue;
            const int32_t id = findShown(probe.host, sub);
            if (id < 0)
                continue;
            for (const Choice& c : byValue(choices(*probe.host.descriptor(id)))) {
                Signal s = base;
                s.selections.push_back({sub, c});
                out.push_back(s);
            }
            split = true;
        }
        if (!split)
            out.push_back(base);
    }
    return out;
}

// The value a property holds, as text.
std::string valueText(testhost::Host& host, int32_t id)
{
    const PropertyDescriptor& d = *host.descriptor(id);
    switch (d.valueType) {
    case kIntegerValue: {
        const int32_t v = host.getInt(id);
        for (const Choice& c : choices(d))
            if (c.value == v)
                return c.label;
        return std::to_string(v);
    }
    case kRealValue: return number(host.getReal(id));
    case kSwitchValue: {
        int32_t v = 0;
        host.getProperty(id, &v);
        const bool on = d.valueSize == 1 ? (v & 0xFF) != 0 : v != 0;
        const SwitchChoices* s = static_cast<const SwitchChoices*>(d.format);
        return s ? text(on ? s->onLabel : s->offLabel, kLabelSize) : (on ? "ON" : "OFF");
    }
    case kRealArrayValue: {
        double v[5] = {};
        host.getProperty(id, v);
        std::string t;
        for (double x : v)
            t += (t.empty() ? "" : ", ") + number(x);
        return t;
    }
    default: return std::string();
    }
}

// The limits found by setting a value far below and far above: "from 3 to 20",
// "0 or more", "any value".
std::string probedLimits(const Signal& signal, const std::string& label, int32_t valueType)
{
    double stored[2] = {};
    const double asked[2] = {valueType == kIntegerValue ? -2147483647.0 : -1e300,
                             valueType == kIntegerValue ? 2147483647.0 : 1e300};
    for (int side = 0; side < 2; ++side) {
        Instance i;
        select(i.host, signal);
        const int32_t id = findShown(i.host, label);
        if (id < 0)
            return std::string();
        if (valueType == kIntegerValue) {
            i.host.setInt(id, static_cast<int32_t>(asked[side]));
            stored[side] = i.host.getInt(id);
        } else {
            i.host.setReal(id, asked[side]);
            stored[side] = i.host.getReal(id);
        }
    }
    const bool low = stored[0] != asked[0];
    const bool high = stored[1] != asked[1];
    if (low && high)
        return "from " + number(stored[0]) + " to " + number(stored[1]);
    if (low)
        return number(stored[0]) + " or more";
    if (high)
        return "up to " + number(stored[1]);
    return "any value";
}

std::string kindText(const PropertyDescriptor& d)
{
    switch (d.valueType) {
    case kIntegerValue: {
        std::string list;
        for (const Choice& c : choices(d))
            list += (list.empty() ? "" : " | ") + c.label;
        return list.empty() ? "Whole number" : "One of: " + list;
    }
    case kRealValue: return "Number";
    case kSwitchValue: return "Switch";
    case kRealArrayValue: return "Five numbers";
    case kPinTypeValue: return "The output's sample format";
    default: return "";
    }
}

const char* noteFor(const std::string& label)
{
    for (const Note& n : kNotes)
        if (label == n.label)
            return n.text;
    return nullptr;
}

// Lines of at most width characters after indent.
void wrap(std::string& out, const std::string& indent, const std::string& words, size_t width = 78)
{
    std::string line;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos)
            end = words.size();
        const std::string word = words.substr(start, end - start);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty())
        out += indent + line + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: describe_settings OUTPUT.txt\n");
        return 2;
    }
    std::string error;
    const std::vector<Signal> all = signals(&error);
    if (all.empty()) {
        fprintf(stderr, "describe_settings: %s\n", error.c_str());
        return 1;
    }

    // Per signal its shown labels; per label its description, once.
    struct Setting {
        int32_t id;
        std::string kind, loaded;
        std::map<std::string, std::vector<std::string>> limits;  // limit text -> signals
        std::vector<std::string> order;                            // limit texts in first-seen order
    };
    std::map<std::string, Setting> settings;
    std::vector<std::string> labelOrder;  // by id
    std::string out = "Signals and the settings the host shows for each\n"
                      "-------------------------------------------------\n\n";
    for (const Signal& s : all) {
        Instance i;
        if (!select(i.host, s)) {
            fprintf(stderr, "describe_settings: cannot select %s\n", s.name().c_str());
            return 1;
        }
        // In table order, as the host lists them.
        std::vector<int32_t> shown = i.host.shownIds();
        std::sort(shown.begin(), shown.end());
        std::string labels;
        for (int32_t id : shown) {
            const PropertyDescriptor& d = *i.host.descriptor(id);
            const std::string label = text(d.label, kLabelSize);
            labels += (labels.empty() ? "" : "; ") + label;
            if (!settings.count(label)) {
                // The value on loading: from an instance with the selections only.
                settings[label] = Setting{id, kindText(d), valueText(i.host, id), {}, {}};
                labelOrder.push_back(label);
            }
            if (d.valueType == kIntegerValue && !choices(d).empty())
                continue;
            if (d.valueType != kIntegerValue && d.valueType != kRealValue)
                continue;
            Setting& setting = settings[label];
            const std::string limit = probedLimits(s, label, d.valueType);
            if (!setting.limits.count(limit))
                setting.order.push_back(limit);
            setting.limits[limit].push_back(s.name());
        }
        wrap(out, "", s.name() + ":");
        wrap(out, "    ", labels);
        out += "\n";
        for (const std::string& v : i.host.violations()) {
            fprintf(stderr, "describe_settings: the plug-in broke the host contract: %s\n", v.c_str());
            return 1;
        }
    }

    for (const Note& n : kNotes)
        if (!settings.count(n.label)) {
            fprintf(stderr, "describe_settings: a note names \"%s\", which the plug-in never shows\n", n.label);
            return 1;
        }

    out += "The settings\n"
           "------------\n\n"
           "Values are shown as the plug-in holds them when it is loaded by a host running\n"
           "at 48000 Hz with the 16-bit scale. A value outside a setting's limits is not\n"
           "refused: the plug-in stores the nearest value inside them.\n\n";
    std::sort(labelOrder.begin(), labelOrder.end(),
              [&](const std::string& a, const std::string& b) { return settings[a].id < settings[b].id; });
    for (const std::string& label : labelOrder) {
        const Setting& s = settings[label];
        out += label + "\n";
        std::string line = s.kind.empty() ? std::string() : s.kind + ".";
        if (!s.loaded.empty())
            line += " On loading: " + s.loaded + ".";
        const char* note = noteFor(label);
        // The probe sees one unit only; the note gives the amplitude's limits per unit.
        const bool noteReplacesLimits = label == "Amplitude" || label == "Length [sec]";
        if (!noteReplacesLimits) {
            if (s.order.size() == 1) {
                line += " Limits: " + s.order[0] + ".";
            } else {
                std::string all;
                for (const std::string& limit : s.order) {
                    std::string where;
                    for (const std::string& signal : s.limits.at(limit))
                        where += (where.empty() ? "" : " and ") + signal;
                    all += (all.empty() ? "" : "; ") + limit + " with " + where;
                }
                line += " Limits: " + all + ".";
            }
        }
        if (note)
            line += std::string(" ") + note;
        wrap(out, "    ", line);
        out += "\n";
    }

    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "describe_settings: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
