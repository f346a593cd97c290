/*
 * Lets text read and set the plug-in's properties by the labels a user sees. An assignment is
 * split by apply, find turns its label into the id of a property shown now, and set converts the
 * value to the property's type and stores it through host_. Then valueText reads it back, so that
 * apply can tell the caller when the plug-in kept something else. Labels and list choices are
 * matched alike: exact text first, then ignoring case, then a beginning that fits just one
 * candidate.
 */
#include "property_panel.h"

#include "render_settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace render {
namespace {

// Strips spaces and tabs only; a blank text gives an empty string.
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Texts in the records are zero-terminated inside fixed fields; never read past them.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool sameText(const std::string& a, const std::string& b, bool ignoreCase)
{
    return ignoreCase ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
}

// Each format record starts with an int32_t that tells its kind. That tag must be read before the
// pointer is cast to a record type; a property without a record gives 0.
int32_t formatKind(const PropertyDescriptor& d)
{
    if (d.format == nullptr)
        return 0;
    return static_cast<const int32_t*>(d.format)[0];
}

// Null for any other kind, so the result serves as the test as well, as in switchChoices and
// rangeOf.
const ComboList* comboList(const PropertyDescriptor& d)
{
    return formatKind(d) == kListKind ? static_cast<const ComboList*>(d.format) : nullptr;
}

const SwitchChoices* switchChoices(const PropertyDescriptor& d)
{
    return formatKind(d) == kSwitchKind ? static_cast<const SwitchChoices*>(d.format) : nullptr;
}

bool parseReal(const std::string& text, double* out)
{
    double v = 0;
    if (!parseNumber(trim(text), &v))
        return false;
    *out = v;
    return true;
}

// Parses as a real number first, so a whole value passes and 2.5 is refused. The range test has to
// come before the cast, which is undefined for values outside int32_t. NaN fails the floor
// comparison and infinity the range test.
bool parseInt(const std::string& text, int32_t* out)
{
    double v = 0;
    if (!parseNumber(trim(text), &v) || v != std::floor(v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

const PropertyRange* rangeOf(const PropertyDescriptor& d)
{
    return formatKind(d) == kRangeKind ? static_cast<const PropertyRange*>(d.format) : nullptr;
}

// Labels of the rows that panelIds moves to the end.
bool hostRow(const std::string& label) { return label == "Pin Type" || label == "Mute"; }

std::string realText(double v) { return exactNumberText(v); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Gives texts such as "int32 samples". Flags without a known type or kind are printed in hex, so
// an unexpected pin can still be identified.
std::string pinFlagsText(uint32_t flags)
{
    if ((flags & 0x2103u) == kDoubleBlock)
        return "double block";
    std::string kind = (flags & kSampleBlock) ? "samples" : (flags & kSingleValue) ? "single value" : "";
    const char* type = (flags & kInt16)     ? "int16"
                       : (flags & kInt32)   ? "int32"
                       : (flags & kFloat32) ? "float32"
                       : (flags & kFloat64) ? "float64"
                                            : nullptr;
    if (type == nullptr || kind.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "flags 0x%04x", flags);
        return text;
    }
    return std::string(type) + " " + kind;
}

// Null for an id that isn't in the shown list at this moment, even if the host has a descriptor
// for it.
const PropertyDescriptor* PropertyPanel::shownDescriptor(int32_t id) const
{
    for (int32_t shown : host_.shownIds()) {
        if (shown == id)
            return host_.descriptor(id);
    }
    return nullptr;
}

// Returns the id, or -1 with the reason in *why if why is given. Two full passes let an exact
// label win over one that differs in case, wherever it stands in the panel; among equal labels the
// first in panel order wins.
int32_t PropertyPanel::find(const std::string& label, std::string* why) const
{
    const std::vector<int32_t> ids = panelIds();
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t id : ids) {
            const PropertyDescriptor* d = host_.descriptor(id);
            if (d != nullptr && sameText(fieldText(d->label, kLabelSize), label, pass == 1))
                return id;
        }
    }
    // Last try: the text as the beginning of a longer label. With "Length [sec]" and "Length
    // [sample]" both shown, "Length" fits two and is refused, while "Length [sa" finds the second.
    // An empty label would fit everything, so it is excluded.
    std::vector<int32_t> begun;
    // Used without a null test because panelIds leaves out ids that have no descriptor;
    // shownLabels and assignments rely on this too.
    for (int32_t id : ids) {
        const std::string l = fieldText(host_.descriptor(id)->label, kLabelSize);
        if (!label.empty() && l.size() > label.size() && strncasecmp(l.c_str(), label.c_str(), label.size()) == 0)
            begun.push_back(id);
    }
    if (begun.size() == 1)
        return begun[0];
    // Names the candidates if there were several, otherwise all that is shown.
    if (why != nullptr) {
        std::string names;
        for (int32_t id : begun.empty() ? ids : begun)
            names += (names.empty() ? "" : ", ") + quoted(fieldText(host_.descriptor(id)->label, kLabelSize));
        *why = begun.empty() ? "no property " + quoted(label) + " is shown now; the shown properties are: " + names
                             : quoted(label) + " could be any of " + names + "; give more of the label";
    }
    return -1;
}

// Panel order is the shown list reversed, with the host rows last: shown A, Mute, B becomes B, A,
// Mute. The result is a copy, so a caller's loop isn't disturbed if the shown list changes.
std::vector<int32_t> PropertyPanel::panelIds() const
{
    std::vector<int32_t> ids, host;
    const std::vector<int32_t>& shown = host_.shownIds();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const PropertyDescriptor* d = host_.descriptor(*it);
        if (d == nullptr)
            continue;
        (hostRow(fieldText(d->label, kLabelSize)) ? host : ids).push_back(*it);
    }
    ids.insert(ids.end(), host.begin(), host.end());
    return ids;
}

std::vector<std::string> PropertyPanel::shownLabels() const
{
    std::vector<std::string> labels;
    for (int32_t id : panelIds())
        labels.push_back(fieldText(host_.descriptor(id)->label, kLabelSize));
    return labels;
}

// Gives the shown state in the form apply takes. The pin type is left out because set refuses it.
std::vector<std::string> PropertyPanel::assignments()
{
    std::vector<std::string> lines;
    for (int32_t id : panelIds()) {
        const PropertyDescriptor* d = host_.descriptor(id);
        if (d->valueType == kPinTypeValue)
            continue;  // chosen with --pin
        lines.push_back(fieldText(d->label, kLabelSize) + "=" + valueText(id));
    }
    return lines;
}

std::string PropertyPanel::acceptedText(int32_t id) const
{
    const PropertyDescriptor* d = host_.descriptor(id);
    if (d == nullptr)
        return std::string();
    // Lists and switches are tested before the value type, since a list is stored as an integer
    // and would otherwise be described as a plain number.
    if (const ComboList* list = comboList(*d)) {
        std::string text;
        for (int32_t i = 0; i < list->itemCount; ++i) {
            if (i > 0)
                text += " | ";
            text += fieldText(list->items[i].label, kLabelSize);
        }
        return text;
    }
    if (const SwitchChoices* sw = switchChoices(*d)) {
        return fieldText(sw->onLabel, kLabelSize) + " | " + fieldText(sw->offLabel, kLabelSize);
    }
    // The range is optional; without one the text is just "integer" or "real number".
    const PropertyRange* range = rangeOf(*d);
    const std::string limits =
        range ? " from " + realText(range->minimum) + " to " + realText(range->maximum) : std::string();
    // probedLimits recognises plain numbers by the beginnings "integer" and "real number" of these
    // texts, so rewording them would stop it from probing.
    switch (d->valueType) {
    case kIntegerValue: return "integer" + limits;
    case kRealValue: return "real number" + limits;
    case kRealArrayValue: return "up to 5 real numbers, comma-separated";
    case kPinTypeValue: return "set with --pin";
    default: return "not settable here";
    }
}

// Splits at the first "=", so a value may contain further ones but a label can't. Blanks around
// both parts are dropped.
bool PropertyPanel::apply(const std::string& assignment, std::string* error, std::string* notice)
{
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "--set needs \"Label=value\", got " + quoted(assignment);
        return false;
    }
    return apply(trim(assignment.substr(0, eq)), trim(assignment.substr(eq + 1)), error, notice);
}

// A value the plug-in limited is still a success: the result is true and *notice says what was
// kept. An empty notice means nothing to report. Without a notice pointer the read-back is
// skipped.
bool PropertyPanel::apply(const std::string& label, const std::string& value, std::string* error, std::string* notice)
{
    if (notice != nullptr)
        notice->clear();
    int32_t id = find(label, error);
    if (id < 0)
        return false;
    if (!set(id, value, error))
        return false;
    if (notice == nullptr)
        return true;
    // What the plug-in kept, against what was asked: choices and switches by label,
    // numbers by value.
    const PropertyDescriptor& d = *host_.descriptor(id);
    const std::string stored = valueText(id);
    // Numbers that differ as text are compared by value, so another spelling of the same number
    // isn't reported as limited.
    bool same = sameText(stored, value, true);
    double asked = 0, kept = 0;
    if (!same && (d.valueType == kIntegerValue || d.valueType == kRealValue) && parseReal(value, &asked) &&
        parseReal(stored, &kept))
        same = asked == kept;
    // Compares as many elements as were given: "50,25" against a stored "50,25,0,0,0" checks two
    // pairs and agrees. set has already refused more than five, so the stored text doesn't run out
    // first.
    if (!same && d.valueType == kRealArrayValue) {
        same = true;
        size_t a = 0, s = 0;
        while (same && a <= value.size()) {
            size_t ca = value.find(',', a), cs = stored.find(',', s);
            same = parseReal(value.substr(a, ca == std::string::npos ? ca : ca - a), &asked) &&
                   parseReal(stored.substr(s, cs == std::string::npos ? cs : cs - s), &kept) && asked == kept;
            if (ca == std::string::npos)
                break;
            a = ca + 1;
            s = cs == std::string::npos ? stored.size() + 1 : cs + 1;
        }
    }
    // A choice may be given by its beginning, "Log" for "Logarithmic", and a switch as on or off
    // whatever its labels are, so a different text is no sign of a limit here.
    if (!same && (comboList(d) != nullptr || d.valueType == kSwitchValue))
        same = true;  // matched a label
    if (!same)
        *notice = quoted(fieldText(d.label, kLabelSize)) + " is " + stored + ", not " + value +
                  ": the plug-in limited the value";
    return true;
}

// The id must have a descriptor, as those from find do. Nothing is stored until the whole value
// has been parsed and the property's width matches the setter, so a refusal leaves the property as
// it was.
bool PropertyPanel::set(int32_t id, const std::string& value, std::string* error)
{
    const PropertyDescriptor& d = *host_.descriptor(id);
    const std::string name = fieldText(d.label, kLabelSize);
    // Fills *error and returns false, so a refusal is a single return statement.
    auto refuse = [&](const std::string& what) {
        *error = quoted(name) + " does not accept " + quoted(value) + ": " + what;
        return false;
    };

    // Comes before the switch below because a list has the integer value type; there a label would
    // be rejected as not a number.
    if (const ComboList* list = comboList(d)) {
        if (d.valueType != kIntegerValue || d.valueSize != 4)
            return refuse("unsupported list property");
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < list->itemCount; ++i) {
                const ComboItem& item = list->items[i];
                // What is stored is the item's own choice value, not its position in the list.
                // Items without one can't be chosen.
                if (item.choiceValue != nullptr && sameText(fieldText(item.label, kLabelSize), value, pass == 1)) {
                    host_.setInt(id, *item.choiceValue);
                    return true;
                }
            }
        }
        // Accepts a beginning if exactly one choice has it. An empty value would match every label
        // and is excluded.
        const ComboItem* begun = nullptr;
        int begunCount = 0;
        for (int32_t i = 0; i < list->itemCount; ++i) {
            const std::string l = fieldText(list->items[i].label, kLabelSize);
            if (list->items[i].choiceValue != nullptr && !value.empty() &&
                strncasecmp(l.c_str(), value.c_str(), value.size()) == 0) {
                begun = &list->items[i];
                ++begunCount;
            }
        }
        if (begunCount == 1) {
            host_.setInt(id, *begun->choiceValue);
            return true;
        }
        return refuse("the choices are " + acceptedText(id));
    }

    switch (d.valueType) {
    case kIntegerValue: {
        int32_t v = 0;
        if (d.valueSize != 4)
            return refuse("unsupported integer width");
        if (!parseInt(value, &v))
            return refuse("an integer is needed");
        host_.setInt(id, v);
        return true;
    }
    case kRealValue: {
        double v = 0;
        if (d.valueSize != 8)
            return refuse("unsupported real width");
        if (!parseReal(value, &v))
            return refuse("a real number is needed");
        host_.setReal(id, v);
        return true;
    }
    case kSwitchValue: {
        const SwitchChoices* sw = switchChoices(d);
        // The property's own labels and plain on and off are both accepted, in any case.
        std::string on = sw ? fieldText(sw->onLabel, kLabelSize) : "ON";
        std::string off = sw ? fieldText(sw->offLabel, kLabelSize) : "OFF";
        int32_t v;
        if (sameText(value, on, true) || sameText(value, "on", true)) {
            v = 1;
        } else if (sameText(value, off, true) || sameText(value, "off", true)) {
            v = 0;
        } else {
            return refuse("the choices are " + on + " | " + off);
        }
        // Switches come as one byte or four; the setter has to match the width.
        if (d.valueSize == 1) {
            host_.setByte(id, static_cast<uint8_t>(v));
        } else if (d.valueSize == 4) {
            host_.setInt(id, v);
        } else {
            return refuse("unsupported switch width");
        }
        return true;
    }
    case kRealArrayValue: {
        if (d.valueSize != 40)
            return refuse("unsupported array width");
        // Starts from the stored array, so elements that aren't given keep their values: "10" on
        // 50,25,0,0,0 stores 10,25,0,0,0.
        double current[5] = {0, 0, 0, 0, 0};
        host_.getProperty(id, current);
        double v[5];
        std::memcpy(v, current, sizeof v);
        size_t start = 0;
        int n = 0;
        while (true) {
            size_t comma = value.find(',', start);
            std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Tested before v[n] is written, so a sixth number is refused instead of running past
            // the array.
            if (n == 5)
                return refuse("at most 5 numbers, comma-separated");
            if (!parseReal(part, &v[n]))
                return refuse("up to 5 real numbers, comma-separated, are needed");
            ++n;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        // Stored in one call, after every part has parsed.
        host_.setArray(id, v);
        return true;
    }
    case kPinTypeValue: return refuse("the pin type is chosen with --pin");
    default: return refuse("values of type " + std::to_string(d.valueType) + " cannot be set here");
    }
}

// Gives "?" for a missing descriptor, an unknown type or a size that doesn't fit the 64-byte
// buffer below.
std::string PropertyPanel::valueText(int32_t id)
{
    const PropertyDescriptor* d = host_.descriptor(id);
    if (d == nullptr || d->valueSize <= 0 || d->valueSize > 64)
        return "?";
    // Zeroed first, then copied out with memcpy into a variable of the real type.
    alignas(8) uint8_t raw[64] = {};
    host_.getProperty(id, raw);
    if (const ComboList* list = comboList(*d)) {
        int32_t v;
        std::memcpy(&v, raw, 4);
        // Turns the stored value back into its label; a value that no item has is shown as a
        // number.
        for (int32_t i = 0; i < list->itemCount; ++i) {
            if (list->items[i].choiceValue != nullptr && *list->items[i].choiceValue == v) {
                return fieldText(list->items[i].label, kLabelSize);
            }
        }
        return std::to_string(v);
    }
    switch (d->valueType) {
    case kIntegerValue: {
        int32_t v;
        std::memcpy(&v, raw, 4);
        return std::to_string(v);
    }
    case kRealValue: {
        double v;
        std::memcpy(&v, raw, 8);
        return realText(v);
    }
    case kSwitchValue: {
        int32_t v = 0;
        if (d->valueSize == 1) {
            v = raw[0];
        } else {
            std::memcpy(&v, raw, 4);
        }
        const SwitchChoices* sw = switchChoices(*d);
        // A switch holding anything other than 0 or 1 is shown as the number itself.
        if (v == 1)
            return sw ? fieldText(sw->onLabel, kLabelSize) : "ON";
        if (v == 0)
            return sw ? fieldText(sw->offLabel, kLabelSize) : "OFF";
        return std::to_string(v);
    }
    case kRealArrayValue: {
        double v[5];
        std::memcpy(v, raw, sizeof v);
        std::string text;
        for (int k = 0; k < 5; ++k)
            text += (k ? "," : "") + realText(v[k]);
        return text;
    }
    // Type and kind from the flags, then the count, as in "int32 samples x 2".
    case kPinTypeValue: {
        PinBuffer pin;
        std::memcpy(&pin, raw, sizeof pin);
        return pinFlagsText(pin.flags) + " x " + std::to_string(pin.count);
    }
    default: return "?";
    }
}

// *value is written only on success; runDemo relies on this, as its length stays 0 and the
// fallback applies. The label is matched as in find. For a list the result is the stored choice
// value.
bool PropertyPanel::readInt(const std::string& label, int32_t* value)
{
    int32_t id = find(label);
    if (id < 0)
        return false;
    const PropertyDescriptor* d = host_.descriptor(id);
    if (d->valueType != kIntegerValue || d->valueSize != 4)
        return false;
    int32_t v = 0;
    host_.getProperty(id, &v);
    *value = v;
    return true;
}

// The widest label sets the column width, so a first pass over the labels is needed. extra may be
// empty; otherwise its text for each id is added at the end of the row.
void PropertyPanel::print(std::FILE* out, const std::function<std::string(int32_t)>& extra)
{
    size_t width = 0;
    for (const std::string& l : shownLabels())
        width = l.size() > width ? l.size() : width;
    for (int32_t id : panelIds()) {
        // Looks the id up in the shown list again, so a property hidden since the ids were
        // collected is skipped.
        const PropertyDescriptor* d = shownDescriptor(id);
        if (d == nullptr)
            continue;
        std::string label = fieldText(d->label, kLabelSize);
        const std::string more = extra ? extra(id) : std::string();
        std::fprintf(out, "  %-*s  %-24s  [%s]%s%s\n", static_cast<int>(width), label.c_str(), valueText(id).c_str(),
                     acceptedText(id).c_str(), more.empty() ? "" : "  ", more.c_str());
    }
}

}  // namespace render
