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
// It also writes LIMITS.cmake with the limits the guide's text quotes (the longest
// frequency-domain sweep), probed the same way, for release_files.cmake.
//
// Usage: describe_settings OUTPUT.txt LIMITS.cmake   (loads the plug-in beside the executable)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testhost.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Used both for the hosts that are probed and for turning the longest sweep into seconds, so the
// two agree. The guide's text below names 48000 Hz in words and has to change with it.
constexpr int32_t kSampleRate = 48000;

// What each setting does and its unit: the probes tell only the limits. Every label the
// plug-in shows needs one, or the run fails, so the guide cannot leave a setting out.
struct Purpose {
    // Compared with the plug-in's label as a whole string, so case, spaces and brackets have to
    // match exactly.
    const char* label;
    const char* text;
};
const Purpose kPurposes[] = {
    {"Mute", "Silences the output (zeros) while ON; the signal goes on where it stopped when it is "
             "switched OFF again."},
    {"Pin Type", "How the output reaches the host; not a setting of the user's."},
    {"Signal Output", "Chooses the signal; the host then shows that signal's settings."},
    {"Amplitude Unit", "The unit of \"Amplitude\": \"Linear\" in sample units, \"dBFS\" in dB "
                       "relative to full scale, \"% normalize\" in percent of full scale."},
    {"Amplitude", "The signal's level, in the unit \"Amplitude Unit\" names: the height of the "
                  "pulses and of the constant, the peak of the tone's fundamental (its harmonics "
                  "add their own) and of the time-domain sweep, the bound that white, pink, MLS and "
                  "number-generator noise stay within. A frequency-domain sweep's envelope is close "
                  "to it and may pass it slightly."},
    {"Min Frequency [Hz]", "In Hz. For a time-domain sweep its start (logarithmic and linear "
                           "sweeps run from here to \"Max Frequency [Hz]\"); for pink noise the "
                           "lowest octave of its bank."},
    {"Seed", "Starts the random sequence of Gaussian noise and of the number generators; the same "
             "seed gives the same noise again. Seed 0 makes every draw 0: Gaussian noise is then the "
             "constant \"Mean\" - 6 x \"Variance\", and the number generators a constant level."},
    {"Variance", "The spread of Gaussian noise, in sample units. Despite its name it acts as the "
                 "standard deviation (it is not squared); the amplitude does not apply to Gaussian "
                 "noise."},
    {"Mean", "The offset of Gaussian noise, in sample units."},
    {"Order", "The order of the maximum-length sequence, in shift-register cells: the sequence "
              "repeats every 2^order - 1 samples."},
    {"Period", "In samples: how long the hold generator holds each random value, or over how "
               "many samples the interpolating one moves from one value to the next."},
    {"Initial Delay", "Samples of silence before the first pulse, counted from the start; taken at "
                      "the next restart of the train."},
    {"Distance", "Samples from one pulse to the next."},
    {"Loop", "ON repeats the pulses or the sweep endlessly; OFF plays \"Repetitions\" pulses or "
             "sweep passes and then silence."},
    {"Repetitions", "With \"Loop\" OFF: the number of pulses, or of sweep passes; ignored while "
                    "\"Loop\" is ON. Setting it starts the count again."},
    {"Frequency (f0) [Hz]", "The tone's fundamental frequency, in Hz."},
    {"Initial Phase [deg]", "The tone's phase at the start, in degrees."},
    {"Harmonics Index (f/f0)", "The frequencies of up to five harmonics, as multiples of "
                               "\"Frequency (f0) [Hz]\" (real numbers, not only whole ones)."},
    {"Sweep", "The sweep's law: \"Logarithmic\" (equal time per octave) or \"Linear\" (equal "
              "time per Hz)."},
    {"Domain Generation", "\"Time\" computes the sweep sample by sample; \"Frequency\" "
                          "synthesises it once through an inverse FFT over the whole band."},
    {"Length [sample]", "The length of one sweep pass, in samples."},
    {"Length [sec]", "The same length in seconds."},
    {"Max Frequency [Hz]", "The end of the time-domain sweep, in Hz."},
    {"Noise Type", "The kind of noise."},
    {"Harmonics Amplitude (% ampl/ampl0)", "The levels of the five harmonics, in percent of the "
                                           "fundamental's amplitude."},
    {"Mute All Harmonics", "ON plays the fundamental alone, whatever the harmonics' settings."},
};

// What the probes cannot tell: limits that move with another setting or with the host.
struct Note {
    const char* label;
    const char* text;
};
// main adds a note after the limits it probed, or puts it in their place for "Amplitude" and
// "Length [sec]".
const Note kNotes[] = {
    {"Amplitude", "Limits: in \"Linear\" (sample units) 0 or more; in \"dBFS\" from the smallest step of the "
                  "scale (about -90.3 dBFS with the 16-bit scale, -186.6 with the 32-bit one) to 0; "
                  "in \"% normalize\" 0 to 100. Changing the unit keeps the level and converts the "
                  "number."},
    {"Min Frequency [Hz]", "For a sweep at most \"Max Frequency [Hz]\"."},
    {"Max Frequency [Hz]", "The limits are \"Min Frequency [Hz]\" and half the sample rate."},
    {"Frequency (f0) [Hz]", "The upper limit is half the sample rate."},
    {"Length [sample]", "In the \"Frequency\" domain a length is rounded up to a power of two."},
    {"Length [sec]", "Limits: 0 or more. Setting it sets \"Length [sample]\" to the seconds times "
                     "the sample rate, with that setting's rounding and limits, and then shows the "
                     "length that results."},
    {"Pin Type", "Set by the host when it connects the output: 16-bit or 32-bit integers, 32-bit "
                 "or 64-bit floats, as blocks or single values."},
    {"Distance", "When the host changes the output's sample format, it is set to the host's block "
                 "length."},
    {"Harmonics Index (f/f0)", "Limits: each 0 or more (a negative one is stored as 0). A harmonic "
                               "of index 0, of level 0, or at or above half the sample rate is left "
                               "out."},
    {"Harmonics Amplitude (% ampl/ampl0)", "Limits: each 0 or more (a negative one is stored as "
                                           "0), with no upper limit."},
};

// Where this run happens, for the guide's requirements: "Wine 8.0 presenting itself as
// Windows 6.1 (build 7601)".
std::string testedOn()
{
#ifdef _WIN32
    // ntdll is mapped into every Windows process, so its handle can be looked up without loading
    // or releasing anything.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Has the layout of the system's version structure. The size field has to be filled in before
    // the call, which is why the initialiser sets it first.
    struct Version {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    } v = {sizeof(Version), 0, 0, 0, 0, {}};
    using RtlGetVersionFn = LONG(WINAPI*)(Version*);
    using WineVersionFn = const char*(CDECL*)();
    // RtlGetVersion gives the version whatever the program's manifest declares, unlike
    // GetVersionEx, which may report an older one.
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    // Wine's ntdll exports this function and that of Windows does not, so a null pointer means
    // that the run is not under Wine.
    auto wineVersion = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    std::string windows = "Windows";
    if (rtlGetVersion && rtlGetVersion(&v) == 0) {
        // Joins major and minor into one number: 6.1 gives 61 and 10.0 gives 100. Windows 11 still
        // calls itself 10.0, so the build number, 22000 or more, tells it from Windows 10. A
        // version with no name here is shown by its numbers.
        const ULONG n = v.major * 10 + v.minor;
        const char* name = n == 51 ? "XP" : n == 60 ? "Vista" : n == 61 ? "7" : n == 62 ? "8" : n == 63 ? "8.1"
                           : n == 100 ? (v.build >= 22000 ? "11" : "10") : nullptr;
        windows += name ? std::string(" ") + name : " " + std::to_string(v.major) + "." + std::to_string(v.minor);
        windows += " (version " + std::to_string(v.major) + "." + std::to_string(v.minor) + ", build " +
                   std::to_string(v.build) + ")";
    }
    if (wineVersion)
        return std::string("Wine ") + wineVersion() + " presenting itself as " + windows;
    return windows;
#else
    return "Linux";
#endif
}

// A label may fill its whole field without a closing zero; strnlen stops at the field's size and
// does not read past it.
std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Ten significant digits without trailing zeros: 24000.0 becomes "24000" and 0.1 stays "0.1".
std::string number(double v)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// The format block starts with its kind, and a property without one gives 0. Check the kind before
// casting d.format to a particular structure.
int32_t formatKind(const PropertyDescriptor& d) { return d.format ? static_cast<const int32_t*>(d.format)[0] : 0; }

// A fresh instance at a sample rate of 48 kHz, the 16-bit scale and the double block.
struct Instance {
    // Runs in the initialiser of host, before the members exist, so it must not read any of them.
    testhost::HostConfig config() const
    {
        testhost::HostConfig c;
        c.sampleRate = kSampleRate;
        return c;
    }
    testhost::Host host{config()};
    // Has to stay below host: members are initialised in the order they are declared, and load()
    // needs a constructed host.
    bool loaded = host.load();
};

// Looks only at what is shown at this moment, so the answer can change after a selection. Returns
// -1 when the label is not shown.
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

// Empty for a property without a list, which callers use to tell a plain number from a choice.
std::vector<Choice> choices(const PropertyDescriptor& d)
{
    std::vector<Choice> out;
    // This test has to come before the cast below, since only a list's format block is a
    // ComboList.
    if (formatKind(d) != kListKind)
        return out;
    const ComboList* list = static_cast<const ComboList*>(d.format);
    for (int32_t i = 0; i < list->itemCount; ++i)
        out.push_back({text(list->items[i].label, kLabelSize), *list->items[i].choiceValue});
    return out;
}

// One signal: the selections that lead to it.
struct Signal {
    // Applied from first to last: a later label, such as "Noise Type", may be shown only once the
    // earlier choice is made.
    std::vector<std::pair<std::string, Choice>> selections;
    // Gives, for example, "Signal Output = Sweep, Domain Generation = Frequency". main finds the
    // frequency-domain sweep by exactly this text, so a change of the separators has to be made
    // there too.
    std::string name() const
    {
        std::string n;
        for (const auto& s : selections)
            n += (n.empty() ? "" : ", ") + s.first + " = " + s.second.label;
        return n;
    }
};

// Brings a host to the given signal. When it returns false, the selections before the missing
// label have already been made, so the callers use a fresh Instance for each attempt.
bool select(testhost::Host& host, const Signal& signal)
{
    host.announceProperties();
    for (const auto& s : signal.selections) {
        // Looked up anew in each round, because the selection before it may have changed which
        // properties are shown.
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
    // Puts each choice at the index equal to its value: values 2, 0, 1 end up as 0, 1, 2. This
    // relies on the values running from 0 to one less than the number of choices, each used once.
    std::vector<Choice> sorted(list.size());
    for (const Choice& c : list)
        if (c.value >= 0 && static_cast<size_t>(c.value) < list.size())
            sorted[static_cast<size_t>(c.value)] = c;
    return sorted;
}

// Finds the signals by asking the plug-in, so a new choice there appears in the guide without a
// change here. An empty result comes with a reason in *error.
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
    // byValue returns a vector of its own, which the loop keeps alive; the temporary list from
    // choices() is gone by then.
    for (const Choice& kind : byValue(choices(*i.host.descriptor(output)))) {
        Signal base;
        base.selections.push_back({"Signal Output", kind});
        // The two selections below a kind that change what is shown.
        bool split = false;
        for (const char* sub : {"Noise Type", "Domain Generation"}) {
            // A new instance for each question, so nothing set for one kind or label affects what
            // is shown for the next.
            Instance probe;
            if (!select(probe.host, base))
                continue;
            const int32_t id = findShown(probe.host, sub);
            // Most kinds have neither label; that is no error, and the kind is then listed by
            // itself.
            if (id < 0)
                continue;
            for (const Choice& c : byValue(choices(*probe.host.descriptor(id)))) {
                Signal s = base;
                s.selections.push_back({sub, c});
                out.push_back(s);
            }
            // The kind is now covered by one signal for each sub-choice, so the bare kind must not
            // be listed as well.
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
    // The id must have a descriptor, since the pointer is not tested; main passes ids taken from
    // shownIds().
    const PropertyDescriptor& d = *host.descriptor(id);
    switch (d.valueType) {
    case kIntegerValue: {
        const int32_t v = host.getInt(id);
        // A choice is shown by its label; a number that matches none, or a property without
        // choices, is shown in digits.
        for (const Choice& c : choices(d))
            if (c.value == v)
                return c.label;
        return std::to_string(v);
    }
    case kRealValue: return number(host.getReal(id));
    case kSwitchValue: {
        // Starts at 0 because a one-byte switch fills only part of v; the mask below then reads
        // just that byte. Any value other than 0 counts as ON.
        int32_t v = 0;
        host.getProperty(id, &v);
        const bool on = d.valueSize == 1 ? (v & 0xFF) != 0 : v != 0;
        const SwitchChoices* s = static_cast<const SwitchChoices*>(d.format);
        return s ? text(on ? s->onLabel : s->offLabel, kLabelSize) : (on ? "ON" : "OFF");
    }
    case kRealArrayValue: {
        // getProperty writes straight into this buffer, so its five doubles have to match the size
        // of the plug-in's array.
        double v[5] = {};
        host.getProperty(id, v);
        std::string t;
        for (double x : v)
            t += (t.empty() ? "" : ", ") + number(x);
        return t;
    }
    // The pin type ends up here; main leaves out "On loading" when the text is empty.
    default: return std::string();
    }
}

// The limits found by setting a value far below and far above: "from 3 to 20",
// "0 or more", "any value".
std::string probedLimits(const Signal& signal, const std::string& label, int32_t valueType)
{
    double stored[2] = {};
    // The integers are exact as doubles, so the comparison below shows a real change and not a
    // rounding. The reals are finite, which keeps a setter's handling of infinity or NaN out of
    // the result.
    const double asked[2] = {valueType == kIntegerValue ? -2147483647.0 : -1e300,
                             valueType == kIntegerValue ? 2147483647.0 : 1e300};
    for (int side = 0; side < 2; ++side) {
        // Each side gets its own instance, so the value stored by the low probe cannot influence
        // the high one.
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
    // A value that comes back changed was limited on that side. A seed that stores 0 for the low
    // request and keeps the high one gives "0 or more"; an order stored as 3 and then as 20 gives
    // "from 3 to 20".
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
        // Stays empty for an integer without choices, and that alone makes it a "Whole number";
        // otherwise the labels are joined as "One of: A | B".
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

// A null result makes main stop with an error, whereas a null from noteFor just means that there
// is nothing to add.
const char* purposeFor(const std::string& label)
{
    for (const Purpose& p : kPurposes)
        if (label == p.label)
            return p.text;
    return nullptr;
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
        // The + 1 is the space before the word. With an indent of 4 and a width of 78, a line
        // holds up to 74 characters. A single word longer than that is not split but gets a line
        // to itself.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the space. After the last word this puts start beyond the end of the text,
        // which ends the loop.
        start = end + 1;
    }
    if (!line.empty())
        out += indent + line + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: describe_settings OUTPUT.txt LIMITS.cmake\n");
        return 2;
    }
    std::string error;
    // The signals are found once and in a fixed order, which also sets the order of the sections
    // and of the signals named beside a limit.
    const std::vector<Signal> all = signals(&error);
    if (all.empty()) {
        fprintf(stderr, "describe_settings: %s\n", error.c_str());
        return 1;
    }

    // Per signal its shown labels; per label its description, once.
    struct Setting {
        // Sorts the settings in the second half of the guide; it comes from the first signal that
        // shows the label.
        int32_t id;
        std::string kind, loaded;
        std::map<std::string, std::vector<std::string>> limits;  // limit text -> signals
        // Needed beside the map, which would order the limits alphabetically.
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
        // Sorted by id, which is the position in the plug-in's table.
        std::sort(shown.begin(), shown.end());
        std::string labels;
        for (int32_t id : shown) {
            const PropertyDescriptor& d = *i.host.descriptor(id);
            const std::string label = text(d.label, kLabelSize);
            labels += (labels.empty() ? "" : "; ") + label;
            // The first signal that shows a label supplies its kind and its value on loading;
            // later signals add only their limits.
            if (!settings.count(label)) {
                // The value on loading: from an instance with the selections only.
                settings[label] = Setting{id, kindText(d), valueText(i.host, id), {}, {}};
                labelOrder.push_back(label);
            }
            // A choice is described by its list of labels, so probing it would tell nothing more.
            if (d.valueType == kIntegerValue && !choices(d).empty())
                continue;
            if (d.valueType != kIntegerValue && d.valueType != kRealValue)
                continue;
            Setting& setting = settings[label];
            // The probe runs on instances of its own, so this one keeps the values it loaded with
            // for the properties still to come.
            const std::string limit = probedLimits(s, label, d.valueType);
            // Signals with the same limit text share one entry, so a limit that holds everywhere
            // is printed once and without naming signals.
            if (!setting.limits.count(limit))
                setting.order.push_back(limit);
            setting.limits[limit].push_back(s.name());
        }
        wrap(out, "", s.name() + ":");
        wrap(out, "    ", labels);
        out += "\n";
        // Asked after the values have been read, so that breaches during those calls count too.
        // One is enough to fail the run, since the guide would rest on a plug-in that misbehaved.
        for (const std::string& v : i.host.violations()) {
            fprintf(stderr, "describe_settings: the plug-in broke the host contract: %s\n", v.c_str());
            return 1;
        }
    }

    // Has to wait until all signals have been visited, because a label may be shown for the last
    // one only.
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
    // The lambda can use settings[...] without adding entries, as each label in labelOrder was put
    // into the map at the same time.
    std::sort(labelOrder.begin(), labelOrder.end(),
              [&](const std::string& a, const std::string& b) { return settings[a].id < settings[b].id; });
    for (const std::string& label : labelOrder) {
        const Setting& s = settings[label];
        out += label + "\n";
        const char* purpose = purposeFor(label);
        if (!purpose) {
            fprintf(stderr, "describe_settings: \"%s\" has no description in kPurposes\n", label.c_str());
            return 1;
        }
        std::string line = purpose;
        if (!s.kind.empty())
            line += " " + s.kind + ".";
        if (!s.loaded.empty())
            line += " On loading: " + s.loaded + ".";
        const char* note = noteFor(label);
        // The probe sees one unit only; the note gives the amplitude's limits per unit.
        const bool noteReplacesLimits = label == "Amplitude" || label == "Length [sec]";
        // Choices, switches and arrays take what they are given: no limits to tell.
        if (!noteReplacesLimits && !s.order.empty()) {
            if (s.order.size() == 1) {
                line += " Limits: " + s.order[0] + ".";
            } else {
                // Hides the list of signals of the same name within this block. The result reads
                // like "0 or more with A and B; from 0.1 to 24000 with C".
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

    // The longest frequency-domain sweep: the length stored for the largest request.
    std::string limits;
    {
        Instance i;
        // Points into the vector of signals, which is not changed after it has been built.
        const Signal* frequencySweep = nullptr;
        for (const Signal& s : all)
            if (s.name() == "Signal Output = Sweep, Domain Generation = Frequency")
                frequencySweep = &s;
        // -1 stands for both failures, no such signal and no such setting, so a single test below
        // handles them.
        const int32_t id = frequencySweep && select(i.host, *frequencySweep) ? findShown(i.host, "Length [sample]") : -1;
        if (id < 0) {
            fprintf(stderr, "describe_settings: no \"Length [sample]\" for the frequency-domain sweep\n");
            return 1;
        }
        // The largest int32_t; the plug-in stores its own limit instead, and reading it back gives
        // the longest sweep.
        i.host.setInt(id, 2147483647);
        const int32_t longest = i.host.getInt(id);
        int log2 = 0;
        // Counts up to the exponent that matches: a stored 1048576 would stop it at 20. The limit
        // of 31 is tested first because shifting a 32-bit 1 by 31 would overflow.
        while (log2 < 31 && (int32_t{1} << log2) != longest)
            ++log2;
        // Reaching 31 means that no power of two matched. The guide quotes the exponent, so
        // another length must stop the run rather than be rounded.
        if (longest <= 0 || log2 == 31) {
            fprintf(stderr, "describe_settings: the longest frequency-domain sweep, %d, is no power of two\n", longest);
            return 1;
        }
        char seconds[32];
        // One decimal is enough for the text: 1048576 samples at 48000 Hz would read "21.8".
        snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(longest) / kSampleRate);
        // Written as CMake set() commands. The numbers need no quotes, but the platform's
        // description contains spaces and would become a list without them.
        limits = "set(SONIVANE_GUIDE_RATE " + std::to_string(kSampleRate) + ")\nset(SONIVANE_FD_MAX " +
                 std::to_string(longest) + ")\nset(SONIVANE_FD_MAX_LOG2 " + std::to_string(log2) +
                 ")\nset(SONIVANE_FD_MAX_SECONDS " + seconds + ")\nset(SONIVANE_TESTED_ON \"" +
                 testedOn() + "\")\n";
    }
    // Neither output is opened before all checks have passed, so a run that fails on the plug-in's
    // contents leaves earlier files as they were. Binary mode keeps line ends as a single \n on
    // Windows too.
    FILE* l = fopen(argv[2], "wb");
    // The result of fclose counts as well, because buffered bytes may reach the disk only then and
    // a full disk would show up there.
    if (!l || fwrite(limits.data(), 1, limits.size(), l) != limits.size() || fclose(l) != 0) {
        fprintf(stderr, "describe_settings: cannot write %s\n", argv[2]);
        return 1;
    }

    FILE* f = fopen(argv[1], "wb");
    // Tested in the same way as the limits. That file is already written by now, so a failure here
    // leaves new limits beside an old or incomplete guide.
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "describe_settings: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
