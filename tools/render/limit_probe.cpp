#include "limit_probe.h"

#include <memory>

#include "render_settings.h"

namespace render {

std::string probedLimits(ChannelSet& set, int32_t k, int32_t id)
{
    const PropertyDescriptor* d = set.host(k).descriptor(id);
    // Lists and switches are integers too, but show their choices.
    const std::string accepted = set.panel(k).acceptedText(id);
    if (d == nullptr || (d->valueType != kIntegerValue && d->valueType != kRealValue) ||
        (accepted.compare(0, 7, "integer") != 0 && accepted.compare(0, 11, "real number") != 0))
        return std::string();
    const bool integer = d->valueType == kIntegerValue;
    const double asked[2] = {integer ? -2147483647.0 : -1e300, integer ? 2147483647.0 : 1e300};
    double stored[2] = {};
    for (int side = 0; side < 2; ++side) {
        ChannelSet probe(set.settings(), 1, set.library());
        std::string error;
        if (!probe.prepare({set.applied()[static_cast<size_t>(k)]}, {}, nullptr, &error))
            return std::string();
        testhost::Host& h = probe.host(0);
        if (integer) {
            h.setInt(id, static_cast<int32_t>(asked[side]));
            stored[side] = h.getInt(id);
        } else {
            h.setReal(id, asked[side]);
            stored[side] = h.getReal(id);
        }
    }
    const bool low = stored[0] != asked[0], high = stored[1] != asked[1];
    // Both ends stored as one value: the limit follows from other settings (a length in
    // seconds that would not fit in samples), which two probes cannot tell.
    if (low && high && !(stored[0] < stored[1]))
        return "the plug-in limits it by other settings";
    if (low && high)
        return "the plug-in keeps " + exactNumberText(stored[0]) + " to " + exactNumberText(stored[1]);
    if (low)
        return "the plug-in keeps " + exactNumberText(stored[0]) + " or more";
    if (high)
        return "the plug-in keeps up to " + exactNumberText(stored[1]);
    return std::string();
}

}  // namespace render
