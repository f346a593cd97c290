// The settings panel a host builds from what the plug-in announces.
//
// Everything here is learned from the descriptors of host code 27 and their format
// records: labels, value types and widths, choice labels with the integers they stand
// for, the on/off labels. There is no copy of the plug-in's table on this side, so a
// label is found only while the plug-in shows it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testhost.h"

namespace render {

class PropertyPanel {
public:
    explicit PropertyPanel(testhost::Host& host) : host_(host) {}

    // Applies "Label=value" to the shown property of that label. On a bad label, value or
    // form, returns false with a sentence in *error that names the label and what is
    // accepted; nothing is sent to the plug-in then.
    bool apply(const std::string& assignment, std::string* error);
    bool apply(const std::string& label, const std::string& value, std::string* error);

    // Id of the shown property with this label (exact match first, then ignoring case),
    // or -1.
    int32_t find(const std::string& label) const;
    // Labels of the shown properties, in announcement order.
    std::vector<std::string> shownLabels() const;

    // The property's current value as the panel shows it.
    std::string valueText(int32_t id);
    // What the property accepts: its choices, "ON | OFF", "real number", ...
    std::string acceptedText(int32_t id) const;
    // Current integer value of a shown property by label; false if it is not shown or
    // not an integer.
    bool readInt(const std::string& label, int32_t* value);

    // One line per shown property: label, value, accepted values.
    void print(std::FILE* out);

private:
    const PropertyDescriptor* shownDescriptor(int32_t id) const;
    testhost::Host& host_;
};

// Text of a pin-type flag word ("double block", "int16 samples", ...).
std::string pinFlagsText(uint32_t flags);

}  // namespace render
