// The settings panel a host builds from what the plug-in announces.
//
// Everything here is learned from the descriptors of host code 27 and their format
// records: labels, value types and widths, choice labels with the integers they stand
// for, the on/off labels. There is no copy of the plug-in's table on this side, so a
// label is found only while the plug-in shows it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "testhost.h"

namespace render {

class PropertyPanel {
public:
    explicit PropertyPanel(testhost::Host& host) : host_(host) {}

    // Applies "Label=value" to the shown property of that label. On a bad label, value or
    // form, returns false with a sentence in *error that names the label and what is
    // accepted; nothing is sent to the plug-in then. The value is read back after it is
    // set: when the plug-in stored another one, *notice says so (else it is cleared).
    bool apply(const std::string& assignment, std::string* error, std::string* notice = nullptr);
    bool apply(const std::string& label, const std::string& value, std::string* error, std::string* notice = nullptr);

    // Id of the shown property with this label: the exact label, else the one label equal
    // ignoring case, else the one label it begins, ignoring case; -1 otherwise, with the
    // reason in *why when given (no such label, or the labels it could mean).
    int32_t find(const std::string& label, std::string* why = nullptr) const;
    // Labels of the shown properties, in panel order.
    std::vector<std::string> shownLabels() const;
    // The shown ids in the order the host panel lists them: each announcement goes on
    // top of the earlier ones, so the panel reads the announcements backwards, with the
    // host's own rows ("Pin Type", "Mute") at the bottom. "Signal Output" comes first.
    std::vector<int32_t> panelIds() const;
    // "Label=value" for every shown property the tool can set, in panel order, with
    // numbers written so that they read back exactly.
    std::vector<std::string> assignments();

    // The property's current value as the panel shows it.
    std::string valueText(int32_t id);
    // What the property accepts: its choices, "ON | OFF", "real number from A to B", ...
    std::string acceptedText(int32_t id) const;
    // Current integer value of a shown property by label; false if it is not shown or
    // not an integer.
    bool readInt(const std::string& label, int32_t* value);

    // One line per shown property: label, value, accepted values, and extra(id) after
    // them where it is not empty.
    void print(std::FILE* out, const std::function<std::string(int32_t)>& extra = {});

private:
    // Sends value to property id in its type; false with the reason on a bad value.
    bool set(int32_t id, const std::string& value, std::string* error);
    const PropertyDescriptor* shownDescriptor(int32_t id) const;
    testhost::Host& host_;
};

using tools::parseNumber;

// Text of a pin-type flag word ("double block", "int16 samples", ...).
std::string pinFlagsText(uint32_t flags);

}  // namespace render
