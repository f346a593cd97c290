/*
 * Wraps the raw setProperty() and getProperty() calls in typed helpers that go through a fixed
 * 256-byte room. Setters pad the value with zeros, and getters check that the plug-in stayed
 * within the value size given by the descriptor table. The typed functions all reduce to
 * setValue() and getValue().
 */
#include <string.h>

#include "settings/property_ids.h"
#include "testhost.h"

namespace testhost {

namespace {

// Room for any property value (the largest is the 60-byte pin type).
constexpr size_t kValueRoom = 256;
constexpr uint8_t kValuePattern = 0xCD;

}  // namespace

// ---- typed property helpers --------------------------------------------------------

int32_t Host::knownValueSize(int32_t id) const
{
    // Gives -1 when there is no table yet or the id lies outside it; getValue() then treats the
    // whole room as valid.
    if (!descriptorTable_ || id < 0 || id >= kPropertyCount)
        return -1;
    return descriptorTable_[id].valueSize;
}

void Host::setValue(int32_t id, const void* value, size_t size)
{
    // The plug-in reads valueSize bytes, whatever the caller's type: zeros follow it.
    uint8_t room[kValueRoom] = {};
    memcpy(room, value, std::min(size, kValueRoom));
    setProperty(id, room);
}

// For a known 4-byte value, bytes 0 to 3 start as zero and 4 to 255 hold the pattern, so a write
// to byte 6 is reported as a violation. With an unknown size there is no tail left to check.
void Host::getValue(int32_t id, void* value, size_t size)
{
    uint8_t room[kValueRoom];
    const int32_t known = knownValueSize(id);
    const size_t valid = known >= 0 && static_cast<size_t>(known) <= kValueRoom ? static_cast<size_t>(known) : kValueRoom;
    memset(room, 0, valid);
    memset(room + valid, kValuePattern, kValueRoom - valid);
    getProperty(id, room);
    for (size_t i = valid; i < kValueRoom; ++i) {
        if (room[i] != kValuePattern) {
            violation(format("getProperty(%d) wrote byte %u, past its %u-byte value", id, static_cast<unsigned>(i),
                             static_cast<unsigned>(valid)));
            break;
        }
    }
    // Clears first, because the caller's type may be wider than the property: the bytes beyond the
    // valid size then read as zero.
    memset(value, 0, size);
    memcpy(value, room, std::min(size, valid));
}

void Host::setInt(int32_t id, int32_t v) { setValue(id, &v, sizeof v); }
void Host::setReal(int32_t id, double v) { setValue(id, &v, sizeof v); }
void Host::setByte(int32_t id, uint8_t v) { setValue(id, &v, sizeof v); }
// The array is taken by reference so that sizeof gives 40 bytes rather than the size of a pointer.
void Host::setArray(int32_t id, const double (&v)[5]) { setValue(id, v, sizeof v); }

int32_t Host::getInt(int32_t id)
{
    int32_t v;
    getValue(id, &v, sizeof v);
    return v;
}

double Host::getReal(int32_t id)
{
    double v;
    getValue(id, &v, sizeof v);
    return v;
}

uint8_t Host::getByte(int32_t id)
{
    uint8_t v;
    getValue(id, &v, sizeof v);
    return v;
}

void Host::setPinFlags(uint32_t flags, int32_t count)
{
    PinBuffer record{};
    record.flags = flags;
    record.count = count;
    record.word4 = static_cast<uint32_t>(count);
    setValue(kPropPinType, &record, sizeof record);
}

}  // namespace testhost
