/*
 * Loads one plug-in instance, calls it through the checked thunk and answers the codes it sends
 * back, noting broken rules as texts in violations_ instead of stopping. load() resets the
 * per-instance state, calls the LoadEffect export and registers the object; after that callSlot()
 * fetches a function from the object's table and callChecked() makes the call. Callbacks reach
 * answer() while such a call is still running, so both sides share changeDepth_, inBlock_, shown_
 * and the pin type. Descriptors announced there are copied as snapshots, which checkSnapshots()
 * compares with the live object after later calls.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "abi_call.h"
#include "callback_routing.h"
#include "testhost.h"

namespace testhost {

namespace {

uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The plug-in's object holds the property table; a descriptor further away than this
// from the object's start cannot be inside it.
constexpr uintptr_t kPlausibleObjectSize = 1u << 20;

// The position is the slot's index in the object's table, so the order must match SlotTable. The
// names only serve messages.
const char* const kSlotNames[26] = {
    "destroy",        "getName",        "start",          "processBlock",   "stop",
    "getPinName",     "sendCommand129", "sendCommand130", "sendCommand2",   "sendCommand3",
    "setProperty",    "getProperty",    "describePin",    "slot13",         "slot14",
    "slot15",         "slot16",         "passHiddenSettings13", "passHiddenSettings14", "setSampleRate",
    "setBlockLength", "slot21",         "setPinType",     "slot23",         "slot24",
    "announceProperties",
};

// Enough for the widest slot (23: the object and eleven words).
constexpr size_t kMaxArgs = 12;

// The returned count matters beyond the copy: callChecked() derives from it how many bytes the
// callee should pop. A word past kMaxArgs is dropped rather than written behind the array.
size_t copyArgs(std::initializer_list<uint32_t> args, uint32_t (&out)[kMaxArgs])
{
    size_t n = 0;
    for (uint32_t a : args)
        if (n < kMaxArgs)
            out[n++] = a;
    return n;
}


}  // namespace

// Formats twice: the first pass only measures, the second writes. A negative length, which is how
// vsnprintf reports an error, gives an empty string.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// ---- Host ------------------------------------------------------------------------

Host::Host(HostConfig config, Library* library) : config_(config), library_(library ? library : &sharedLibrary()) {}

// An instance that destroy() has already freed left effect_ null, so it is not unloaded a second
// time.
Host::~Host()
{
    if (effect_)
        unload();
}

void Host::violation(const std::string& what) { violations_.push_back(what); }

// Guards the slot methods, since callSlot() reads effect_ without a test. On false the violation
// is already noted and the caller only has to return.
bool Host::needInstance(const char* slot)
{
    if (effect_)
        return true;
    violation(format("%s called without a loaded instance", slot));
    return false;
}

// With kChecksDefault set, the other bits of config_.checks are ignored and the library decides:
// in process, everything but the test for null slots; otherwise everything.
uint32_t Host::checks() const
{
    if (config_.checks & kChecksDefault)
        return library_->inProcess() ? (kCheckAll & ~kCheckAllSlots) : kCheckAll;
    return config_.checks & kCheckAll;
}

// Makes the call in the configured environment and turns what the thunk saw into violations. The
// callee is expected to pop 4 bytes per word in args: three words mean 12 bytes. ecx is not part
// of that count, because it travels in the register.
uint32_t Host::callChecked(const void* fn, std::initializer_list<uint32_t> args, const char* what, uint32_t ecx)
{
    uint32_t words[kMaxArgs];
    const size_t n = copyArgs(args, words);
    abi::CallRecord record;
    const uint32_t result = abi::call(fn, words, n, ecx, &record, config_.environment);
    ++checkedCalls_;
    const uint32_t c = checks();
    if (c & (kCheckCallingConvention | kCheckFloatingPointState))
        for (const std::string& p :
             abi::problems(record, what, 4 * n, (c & kCheckCallingConvention) != 0, (c & kCheckFloatingPointState) != 0))
            violation(p);
    return result;
}

// Calls a slot by its index, with args holding the object first. Needs a loaded instance. A null
// table or slot is reported and gives 0, which a caller cannot tell from a slot that returned 0.
uint32_t Host::callSlot(int index, std::initializer_list<uint32_t> args)
{
    const SlotTable* table = effect_->slots;
    if (!table) {
        violation(format("slot %d (%s) not called: the object's slot table pointer is null", index, kSlotNames[index]));
        return 0;
    }
    // The new table is adopted after the report, so one move gives one violation and not one per
    // later call.
    if (slotTable_ && table != slotTable_) {
        violation(format("the object's slot table moved from %p to %p", static_cast<const void*>(slotTable_),
                         static_cast<const void*>(table)));
        slotTable_ = table;
    }
    const void* fn = reinterpret_cast<void* const*>(table)[index];
    if (!fn) {
        violation(format("slot %d (%s) is null; the host did not call it", index, kSlotNames[index]));
        return 0;
    }
    char what[64];
    snprintf(what, sizeof what, "slot %d (%s)", index, kSlotNames[index]);
    const uint32_t result = callChecked(fn, args, what);
    checkSnapshots(what);
    return result;
}

// Remembers the table as the reference that callSlot() compares with later. Null slots are
// gathered into a single violation.
void Host::checkSlotTable()
{
    slotTable_ = effect_->slots;
    if (!slotTable_) {
        violation("LoadEffect returned an object whose slot table pointer is null");
        return;
    }
    if (!(checks() & kCheckAllSlots))
        return;
    std::string missing;
    const void* const* slots = reinterpret_cast<const void* const*>(slotTable_);
    for (int i = 0; i < 26; ++i)
        if (!slots[i])
            missing += format("%s%d (%s)", missing.empty() ? "" : ", ", i, kSlotNames[i]);
    if (!missing.empty())
        violation("after LoadEffect, these slots are null: " + missing);
}

// Tells whether bytes bytes at p fit within the plausible size of the object; during construction
// the object is the one the callbacks named. The size is taken off the limit instead of being
// added to the address, so an address near the top of memory cannot wrap. For 8 bytes the highest
// accepted offset is 1048576 - 8 = 1048568.
bool Host::insideObject(const void* p, size_t bytes) const
{
    const VoEffect* object = effect_ ? effect_ : constructingEffect_;
    const uintptr_t base = addressOf(object);
    const uintptr_t at = addressOf(p);
    return object && p && at >= base && at - base <= kPlausibleObjectSize - bytes;
}

// Keeps a copy of the bytes as the reference for checkSnapshots(). A region already covered from
// the same address by an equal or longer copy keeps its first reference, so memory shared by
// several properties is reported once.
void Host::snapshot(const void* address, size_t bytes, const std::string& what)
{
    const uint8_t* a = static_cast<const uint8_t*>(address);
    for (const Snapshot& s : snapshots_)
        if (s.address == a && s.bytes.size() >= bytes)
            return;
    snapshots_.push_back({a, std::vector<uint8_t>(a, a + bytes), what});
}

// Follows the pointers from a descriptor to its format record and, for a list, on to the items and
// their choice values. Each pointer is tested against the object before it is read, because a wild
// one would crash the host instead of giving a violation.
void Host::snapshotDescriptor(int32_t id, const PropertyDescriptor* d)
{
    snapshot(d, sizeof *d, format("the descriptor of property %d", id));
    const void* f = d->format;
    if (!f)
        return;
    // Eight bytes are enough to read the kind; the full size is only known from the kind and is
    // tested again below.
    if (!insideObject(f, 8)) {
        violation(format("the format record of property %d at %p is not inside the object", id, f));
        return;
    }
    const int32_t kind = *static_cast<const int32_t*>(f);
    size_t size = 0;
    switch (kind) {
    case kRangeKind:
        size = sizeof(PropertyRange);
        break;
    case kListKind:
        size = sizeof(ComboList);
        break;
    case kSwitchKind:
        size = sizeof(SwitchChoices);
        break;
    case kArrayKind:
        size = sizeof(ArrayFormat);
        break;
    default:
        violation(format("the format record of property %d has kind %d, none of 1, 2, 4, 6", id, kind));
        snapshot(f, 8, format("the format record of property %d", id));
        return;
    }
    if (!insideObject(f, size)) {
        violation(format("the format record of property %d does not fit inside the object", id));
        return;
    }
    snapshot(f, size, format("the format record of property %d", id));
    if (kind != kListKind)
        return;
    const ComboList* list = static_cast<const ComboList*>(f);
    // The bound comes before the multiplication, so a garbage count cannot produce a huge or
    // wrapped byte size.
    if (list->itemCount < 0 || list->itemCount > 64) {
        violation(format("the list of property %d claims %d items", id, list->itemCount));
        return;
    }
    const size_t bytes = static_cast<size_t>(list->itemCount) * sizeof(ComboItem);
    if (list->itemCount > 0 && !insideObject(list->items, bytes)) {
        violation(format("the items of the list of property %d are not inside the object", id));
        return;
    }
    snapshot(list->items, bytes, format("the items of the list of property %d", id));
    for (int32_t k = 0; k < list->itemCount; ++k) {
        const int32_t* value = list->items[k].choiceValue;
        if (!insideObject(value, sizeof *value))
            violation(format("the choice value of item %d of property %d is not inside the object", k, id));
        else
            snapshot(value, sizeof *value, format("the choice value of item %d of property %d", k, id));
    }
}

// Compares the live bytes with the copies, so it must run only while the object still exists.
// after names the call that gets the blame.
void Host::checkSnapshots(const char* after)
{
    if (!(checks() & kCheckDescriptors))
        return;
    for (Snapshot& s : snapshots_) {
        if (memcmp(s.address, s.bytes.data(), s.bytes.size()) == 0)
            continue;
        size_t i = 0;
        // Needs no bound: memcmp has just found a difference, so the loop stops at the first
        // changed byte.
        while (s.address[i] == s.bytes[i])
            ++i;
        violation(format("after %s, byte %u of %s changed from 0x%02X to 0x%02X", after, static_cast<unsigned>(i),
                         s.what.c_str(), s.bytes[i], s.address[i]));
        s.bytes.assign(s.address, s.address + s.bytes.size());  // each change once
    }
}

// Creates an instance, unloading a previous one first. The log, the violations and the call
// counters are kept, so they add up over several loads. Returns false when LoadEffect gives null,
// and then nothing is registered.
bool Host::load(int32_t hostValue1, int32_t hostValue2)
{
    if (effect_)
        unload();
    // Reset before the call, not after it: the plug-in may announce properties from inside
    // LoadEffect, and those entries must survive.
    snapshots_.clear();
    slotTable_ = nullptr;
    pinTypeAdopted_ = false;
    started_ = false;
    changeDepth_ = 0;
    shown_.clear();
    hidden_.clear();
    std::fill(std::begin(announced_), std::end(announced_), nullptr);
    descriptorTable_ = nullptr;

    // While this is set, effect_ is still null, so answer() compares callbacks with the first
    // object they named.
    constructing_ = true;
    constructingEffect_ = nullptr;
    VoEffect* effect;
    {
        ActiveScope scope(this);
        effect = reinterpret_cast<VoEffect*>(static_cast<uintptr_t>(
            callChecked(reinterpret_cast<const void*>(library_->loadEffect),
                        {abi::word(reinterpret_cast<const void*>(&hostCallback)), abi::word(hostValue1),
                         abi::word(hostValue2)},
                        "export LoadEffect")));
    }
    constructing_ = false;
    if (!effect)
        return false;
    if (constructingEffect_ && constructingEffect_ != effect)
        violation(format("construction called the host with object %p, LoadEffect returned %p",
                         static_cast<void*>(constructingEffect_), static_cast<void*>(effect)));
    effect_ = effect;
    registerInstance(effect_, this);
    checkSlotTable();
    checkSnapshots("export LoadEffect");
    return true;
}

// Also callable without an instance; the export then gets a null object and no pair is
// unregistered.
int32_t Host::unload()
{
    VoEffect* effect = effect_;
    int32_t result;
    {
        ActiveScope scope(this);
        // effect_ stays set during the call, so callbacks from the teardown still match this
        // host's instance in answer().
        result = static_cast<int32_t>(
            callChecked(reinterpret_cast<const void*>(library_->unLoadEffect), {abi::word(effect)}, "export UnLoadEffect"));
    }
    // No checkSnapshots() here: the copies refer to memory the plug-in has just freed.
    snapshots_.clear();
    slotTable_ = nullptr;
    if (effect)
        unregisterInstance(effect, this);
    effect_ = nullptr;
    started_ = false;
    return result;
}

// Rebuilds the pin type from config_ on each request until the plug-in has supplied its own
// through host code 7. With blockLength 512 and pinCount -1 both count and word4 become 512; with
// pinCount 64, count is 64 and word4 stays 512.
void Host::refreshPinType() const
{
    if (pinTypeAdopted_)
        return;
    pinType_ = PinBuffer{};
    pinType_.flags = config_.pinFlags;
    pinType_.word2 = 1;
    pinType_.count = config_.pinCount < 0 ? config_.blockLength : config_.pinCount;
    pinType_.word4 = static_cast<uint32_t>(config_.blockLength);
}

const PinBuffer& Host::pinType() const
{
    refreshPinType();
    return pinType_;
}

// Accepts a descriptor the plug-in announces: tests id and address, then the place in the table,
// then takes the snapshot.
void Host::noteDescriptor(int32_t id, int32_t address)
{
    if (id < 0 || id >= kPropertyCount) {
        violation(format("announced property id %d outside 0..%d", id, kPropertyCount - 1));
        return;
    }
    const VoEffect* object = effect_ ? effect_ : constructingEffect_;
    // The detour through uint32_t keeps an address above 2 GiB, which arrives as a negative
    // int32_t, from being sign-extended.
    const uintptr_t at = static_cast<uint32_t>(address);
    const uintptr_t base = addressOf(object);
    if (!address || at < base || at - base >= kPlausibleObjectSize) {
        violation(format("descriptor of property %d at 0x%08lX is not inside the object at 0x%08lX", id,
                         static_cast<unsigned long>(at), static_cast<unsigned long>(base)));
        return;
    }
    const PropertyDescriptor* d = reinterpret_cast<const PropertyDescriptor*>(at);
    if (d->id != id)
        violation(format("descriptor announced for property %d carries id %d", id, d->id));
    // Descriptors lie in one array indexed by id, so stepping back id entries must give the same
    // start each time. The first one announced sets that start.
    const PropertyDescriptor* table = d - id;
    if (!descriptorTable_)
        descriptorTable_ = table;
    else if (table != descriptorTable_)
        violation(format("descriptor of property %d is not at the table's place for it", id));
    // Withdrawing leaves announced_ as it is, so showing a property again does not replace its
    // reference copy.
    if (!announced_[id])
        snapshotDescriptor(id, d);
    announced_[id] = d;
    if (std::find(shown_.begin(), shown_.end(), id) == shown_.end())
        shown_.push_back(id);
}

// Only notes the fault; the callback is answered afterwards as usual. ESP on entry is 4 below its
// value at the call, so an entry value ending in hex 8 is reported as 12.
void Host::misalignedCallback(int32_t code, uint32_t espMod16)
{
    violation(format("host code %d called with ESP %u above a multiple of 16 at the call; code built for Linux "
                     "expects 0",
                     code, espMod16));
}

// Answers one callback. Misplaced calls are reported but mostly still answered, so a test can see
// what the plug-in does next.
int32_t Host::answer(VoEffect* effect, int32_t code, int32_t a, int32_t b)
{
    // Logged before any judgement, so messages() also finds codes that broke a rule.
    log_.push_back({code, a, b});
    if (inBlock_)
        violation(format("host code %d (%d, %d) during processBlock", code, a, b));
    if (constructing_) {
        if (!effect)
            violation(format("host code %d during construction with a null object", code));
        else if (!constructingEffect_)
            constructingEffect_ = effect;
        else if (effect != constructingEffect_)
            violation(format("host code %d during construction from a second object", code));
    } else if (effect != effect_) {
        violation(format("host code %d from object %p, not this host's instance %p", code, static_cast<void*>(effect),
                         static_cast<void*>(effect_)));
    }
    // b is an address for some codes and a plain number or unused for others; only the cases that
    // expect a record use this pointer.
    void* record = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(b)));

    switch (code) {
    case kHostCommand2:
        return config_.answer2;
    case kHostCommand3:
        return config_.answer3;
    case kHostSetPinType: {
        if (!record) {
            violation("host code 7 without a record");
            return 0;
        }
        if (!insideChange())
            violation("host code 7 outside a change (131 ... 132)");
        // From here on pinType() returns this copy, and the pin settings in config_ no longer
        // count until the next load().
        memcpy(&pinType_, record, sizeof pinType_);
        pinTypeAdopted_ = true;
        if ((pinType_.word2 & 0xFFu) != 1)
            violation(format("host code 7 with a record whose word 2 starts with %u, not 1", pinType_.word2 & 0xFFu));
        return 0;
    }
    case kHostGetPinType:
        if (!record) {
            violation("host code 9 without a record");
            return 0;
        }
        memcpy(record, &pinType(), sizeof(PinBuffer));
        return 0;
    case kHostQueryTiming:
        if (a == 0)
            return config_.blockLength;
        if (a == 1)
            return config_.sampleRate;
        return 0;
    case kHostHiddenSettings13:
    case kHostHiddenSettings14:
        hidden_.push_back({a, record});
        return 0;
    case kHostQueryRepresentation:
        return config_.representation;
    case kHostAnnounceProperty:
        noteDescriptor(a, b);
        return 0;
    case kHostWithdrawProperty: {
        auto it = std::find(shown_.begin(), shown_.end(), a);
        if (it == shown_.end())
            violation(format("withdrew property %d, which is not shown", a));
        else
            shown_.erase(it);
        return 0;
    }
    case kHostPropertyChanged:
        if (a < 0 || a >= kPropertyCount)
            violation(format("reported a change of property id %d outside 0..%d", a, kPropertyCount - 1));
        return 0;
    case kHostCommand129:
        return config_.answer129;
    case kHostCommand130:
        return config_.answer130;
    // A nested begin is reported but still counted, so 131, 131, 132, 132 gives one violation and
    // ends at depth 0. A surplus 132 leaves the depth at 0.
    case kHostBeginChange:
        if (changeDepth_ > 0)
            violation("host code 131 inside an open change");
        ++changeDepth_;
        return 0;
    case kHostEndChange:
        if (changeDepth_ == 0)
            violation("host code 132 without an open change");
        else
            --changeDepth_;
        return 0;
    default:
        return 0;
    }
}

std::vector<HostMessage> Host::messages(int32_t code) const
{
    std::vector<HostMessage> out;
    for (const HostMessage& m : log_)
        if (m.code == code)
            out.push_back(m);
    return out;
}

// The pointer leads into the plug-in's object, not to a copy. A withdrawn property still has one;
// an id that is out of range or was not announced gives null.
const PropertyDescriptor* Host::descriptor(int32_t id) const
{
    return id >= 0 && id < kPropertyCount ? announced_[id] : nullptr;
}

}  // namespace testhost
