/*
 * Plays the host for one 32-bit plug-in object: loads it, calls its slots, answers its callbacks
 * and records broken rules as violations. Most slot methods go through needInstance, ActiveScope
 * and callSlot to callChecked, which makes the call and examines how it behaved. Callbacks come
 * back through hostCallback to answer, on the host named by t_active or else by the registry.
 * Announced descriptors are copied and compared after later calls. load must succeed before the
 * slot methods do anything, and rendering builds on processBlock with a guarded, sentinel-filled
 * buffer.
 */
#include "testhost.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "abi_call.h"
#include "realtime_guard.h"
#include "settings/property_ids.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace testhost {

namespace {

uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The plug-in's object holds the property table; a descriptor further away than this
// from the object's start cannot be inside it.
constexpr uintptr_t kPlausibleObjectSize = 1u << 20;

// Room for any property value (the largest is the 60-byte pin type).
constexpr size_t kValueRoom = 256;
constexpr uint8_t kValuePattern = 0xCD;

// ---- which host a callback belongs to -------------------------------------------

// The host whose slot call is running on this thread. It answers the callbacks that
// arrive before LoadEffect has returned the object, and calls made through it.
thread_local Host* t_active = nullptr;

// Makes a host the current one on this thread for the length of a call. The former host is put
// back at the end, so a call through a second host, made while the first is still inside its own,
// gives later callbacks back to the first.
class ActiveScope {
public:
    explicit ActiveScope(Host* host) : previous_(t_active) { t_active = host; }
    ~ActiveScope() { t_active = previous_; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    Host* previous_;
};

// Instances by object, for callbacks that arrive outside a call made through Host.
// Only those: an object address names no host for long. A host unregisters its object
// after UnLoadEffect has freed it, and in that gap another thread's LoadEffect may get
// the same address back from the allocator (the Windows process heap does that at once)
// and register it too; so entries are pairs, removed pair by pair, and the newest wins.
// The lock is held while such a callback is answered, so no host is destroyed under it.
std::mutex g_registryLock;
// Callers must hold g_registryLock while they use the reference. The vector is not destroyed, so a
// static host torn down late at exit can still unregister.
std::vector<std::pair<VoEffect*, Host*>>& registry()
{
    static std::vector<std::pair<VoEffect*, Host*>>* instances = new std::vector<std::pair<VoEffect*, Host*>>();
    return *instances;
}

void registerInstance(VoEffect* effect, Host* host)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    registry().emplace_back(effect, host);
}

void unregisterInstance(VoEffect* effect, Host* host)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& r = registry();
    // Removes this exact pair: if another host has registered the same address meanwhile, its
    // entry stays and keeps answering.
    r.erase(std::remove(r.begin(), r.end(), std::make_pair(effect, host)), r.end());
}

// Searches from the newest entry back, so with (A, first) and (A, second) registered the second
// host answers for A. The lock is not recursive and stays held through answer, so answer must not
// load or unload a host. An unknown object gets 0 and a line on stderr, there being no host to
// hold a violation.
int32_t answerUnattached(VoEffect* effect, int32_t code, int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    const auto& r = registry();
    for (auto e = r.rbegin(); e != r.rend(); ++e)
        if (e->first == effect)
            return e->second->answer(effect, code, a, b);
    fprintf(stderr, "testhost: host code %d from object %p that no host knows\n", code, static_cast<void*>(effect));
    return 0;
}

// The callback's body, behind the entry below: ESP as the plug-in called it comes as
// the last argument.
extern "C" int32_t hostCallbackBody(VoEffect* effect, int32_t code, int32_t a, int32_t b, uint32_t espAtEntry)
    __asm__("testhost_host_callback_body");
extern "C" __attribute__((used)) int32_t hostCallbackBody(VoEffect* effect, int32_t code, int32_t a, int32_t b,
                                                          uint32_t espAtEntry)
{
    // The host's own bookkeeping is not the block's doing.
    realtime::Suspend notInBlock;
    // A callback on a thread that is inside a call through a host is that call's (the
    // host judges the object it names); only the others are looked up by object.
    Host* host = t_active;
    if (!host)
        return answerUnattached(effect, code, a, b);
#if !defined(_WIN32)
    // On entry ESP points at the return address, 4 bytes below its value at the call. An entry
    // value ending in hex C is therefore aligned, (12 + 4) % 16 = 0, while one ending in 0 is
    // reported as 4 above.
    if ((espAtEntry + 4u) % 16u != 0)
        host->misalignedCallback(code, (espAtEntry + 4u) % 16u);
#else
    (void)espAtEntry;  // the Windows conventions promise 4 bytes only
#endif
    return host->answer(effect, code, a, b);
}

// The callback the plug-in gets (stdcall: effect, code, a, b). It notes ESP as it
// arrived, realigns the stack to 16 bytes whatever the caller left, so the host's own
// code is safe from a misaligned call, and hands both to the body (cdecl).
extern "C" __attribute__((naked, used)) TESTHOST_UNINSTRUMENTED int32_t SV_STDCALL hostCallback(VoEffect*, int32_t, int32_t, int32_t)
{
    // EAX keeps the arrival ESP before the first push changes it. With EBP saved, the caller's
    // words sit at 8 (effect), 12, 16 and 20 (b) from EBP and are pushed last to first, as cdecl
    // wants. The 12 bytes of padding plus five words make 32. Restoring ESP from EBP drops padding
    // and arguments together, and ret $16 pops the caller's four words, as stdcall requires; the
    // body's result stays in EAX.
    asm volatile("  movl %esp, %eax\n"
                 "  pushl %ebp\n"
                 "  movl %esp, %ebp\n"
                 "  andl $-16, %esp\n"
                 "  subl $12, %esp\n"  // five argument words below: ESP a multiple of 16 at the call
                 "  pushl %eax\n"
                 "  pushl 20(%ebp)\n"
                 "  pushl 16(%ebp)\n"
                 "  pushl 12(%ebp)\n"
                 "  pushl 8(%ebp)\n"
                 "  call testhost_host_callback_body\n"
                 "  movl %ebp, %esp\n"
                 "  popl %ebp\n"
                 "  ret $16\n");
}

size_t elementWidth(uint32_t flags) { return sampleWidth(flags); }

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

// Copies the words into the fixed array and returns how many went in. A wider call needs a larger
// kMaxArgs first, since words past the twelfth are not copied.
size_t copyArgs(std::initializer_list<uint32_t> args, uint32_t (&out)[kMaxArgs])
{
    size_t n = 0;
    for (uint32_t a : args)
        if (n < kMaxArgs)
            out[n++] = a;
    return n;
}

}  // namespace

// ---- sentinels -------------------------------------------------------------------

size_t sampleWidth(uint32_t flags)
{
    // Wider types are tested first, so flags with both a 4-byte and the 2-byte bit give 4. A
    // double block is 8 bytes whatever type bits come with it, and flags without a known type also
    // count as 8.
    if (flags & (kDoubleBlock | kFloat64))
        return 8;
    if (flags & (kInt32 | kFloat32))
        return 4;
    if (flags & kInt16)
        return 2;
    return 8;
}

Sentinel typedSentinel(uint32_t flags, int phase)
{
    Sentinel s;
    const bool second = (phase & 1) != 0;
    const size_t width = sampleWidth(flags);
    if (width == 8) {
        // Both values are NaNs when read as doubles, so ordinary rendered samples do not equal
        // them.
        const uint64_t v = second ? 0xFFFA5A5A5A5A5A5Aull : 0x7FF5A5A5A5A5A5A5ull;
        memcpy(s.bytes, &v, 8);
        s.width = 8;
    } else if (width == 4 && (flags & kFloat32)) {
        const uint32_t v = second ? 0xFFDA5A5Au : 0x7FA5A5A5u;
        memcpy(s.bytes, &v, 4);
        s.width = 4;
    } else {
        // One byte is repeated through the sample here; a 2-byte sample then reads 0xA5A5 in phase
        // 0 and 0x5A5A in phase 1.
        s.bytes[0] = second ? 0x5A : 0xA5;
        s.width = 1;
    }
    return s;
}

Sentinel byteSentinel(uint8_t value)
{
    Sentinel s;
    s.bytes[0] = value;
    s.width = 1;
    return s;
}

// Counts the samples that still hold the fill pattern in full. Null data, a zero width or an empty
// sentinel gives 0, which also avoids a modulo by zero.
int32_t countSentinelElements(const void* data, size_t width, int32_t count, const Sentinel& sentinel)
{
    if (!data || width == 0 || sentinel.width == 0)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * width;
        bool same = true;
        // The byte offset from the buffer's start picks the pattern byte: with width 4 and a
        // 4-byte sentinel, sample 2 starts at offset 8 and so at pattern byte 0.
        for (size_t j = 0; j < width && same; ++j)
            same = p[at + j] == sentinel.bytes[(at + j) % sentinel.width];
        found += same;
    }
    return found;
}

// ---- Library ---------------------------------------------------------------------

std::unique_ptr<Library> Library::open(const std::string& path, std::string* error)
{
    // The object exists before the handle is stored in it, so the early return for a missing
    // export closes the module again through the destructor.
    std::unique_ptr<Library> lib(new Library());
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        if (error)
            *error = format("LoadLibrary(%s) failed with error %lu", path.c_str(), GetLastError());
        return nullptr;
    }
    lib->handle_ = module;
    auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
#else
    // RTLD_NOW resolves the plug-in's functions here, so an unresolved one fails the open with a
    // message instead of stopping a later call. RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = format("dlopen(%s) failed: %s", path.c_str(), dlerror());
        return nullptr;
    }
    lib->handle_ = handle;
    auto find = [&](const char* name) { return dlsym(handle, name); };
#endif
    void* load = find("LoadEffect");
    void* unload = find("UnLoadEffect");
    void* defaults = find("VoZIRKDefProps");
    if (!load || !unload || !defaults) {
        if (error)
            *error = format("%s lacks an export: LoadEffect %p, UnLoadEffect %p, VoZIRKDefProps %p", path.c_str(), load,
                            unload, defaults);
        return nullptr;
    }
    lib->loadEffect = reinterpret_cast<decltype(lib->loadEffect)>(load);
    lib->unLoadEffect = reinterpret_cast<decltype(lib->unLoadEffect)>(unload);
    lib->defaultProperties = reinterpret_cast<decltype(lib->defaultProperties)>(defaults);
    return lib;
}

// Wraps entry points the program already has. No handle is stored, so the destructor has nothing
// to close.
std::unique_ptr<Library> Library::fromExports(decltype(&LoadEffect) load, decltype(&UnLoadEffect) unload,
                                             decltype(&VoZIRKDefProps) defaults)
{
    std::unique_ptr<Library> lib(new Library());
    lib->loadEffect = load;
    lib->unLoadEffect = unload;
    lib->defaultProperties = defaults;
    return lib;
}

Library::~Library()
{
    if (!handle_)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

// Measures first, then prints: the first vsnprintf consumes args, so the second pass needs its own
// copy. A failed or empty result gives an empty string. The extra byte in the second call is for
// the terminator, which lands on the string's own; without it the last character would be cut.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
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

// Describes one block in a zeroed record, with the count in both count and word4. A negative count
// is kept in count and wraps in word4, -1 becoming 0xFFFFFFFF.
PinBuffer blockRecord(void* data, uint32_t flags, int32_t count)
{
    PinBuffer pin{};
    pin.data = data;
    pin.flags = flags;
    pin.word2 = 1;
    pin.count = count;
    pin.word4 = static_cast<uint32_t>(count);
    return pin;
}

// A non-empty SONIVANE_PLUGIN wins; otherwise the library is expected beside the running program,
// so a program at /opt/t/run looks in /opt/t/.
std::string defaultPluginPath()
{
    if (const char* over = getenv("SONIVANE_PLUGIN"))
        if (*over)
            return over;
#if defined(_WIN32)
    char self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    const size_t cut = path.find_last_of("\\/");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "sonivane.dll";
#else
    char self[4096] = {};
    // readlink does not terminate its result, so n bounds the string. If it fails, the path falls
    // back to ./, whose slash makes dlopen open that file instead of searching the library path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    const size_t cut = path.find_last_of('/');
    return (cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1)) + "libsonivane.so";
#endif
}

Library& sharedLibrary()
{
    // Kept open until the process ends: objects of static hosts may outlive main.
    static Library* shared = [] {
        std::string error;
        const std::string path = defaultPluginPath();
        // release gives up ownership, so no destructor closes the module. A failed load ends the
        // process, as there is no library to return a reference to.
        Library* lib = Library::open(path, &error).release();
        if (!lib) {
            fprintf(stderr, "testhost: cannot load the plug-in: %s\n", error.c_str());
            abort();
        }
        return lib;
    }();
    return *shared;
}

// ---- GuardedBuffer -----------------------------------------------------------------

// The content sits between two runs of pattern bytes. Moving to inaccessible guard
// pages only changes resize() and release(); guardsIntact() then has nothing to find.

GuardedBuffer::GuardedBuffer() { resize(0); }

GuardedBuffer::~GuardedBuffer() { release(); }

void GuardedBuffer::release()
{
    free(block_);
    block_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void GuardedBuffer::resize(size_t bytes)
{
    // The same size keeps the block and its old content, so callers that want known bytes must
    // fill it; a new size starts filled with zeros.
    if (block_ && bytes == size_)
        return;
    release();
    // A size that wraps with the guards added is as impossible as a failed allocation.
    block_ = bytes > SIZE_MAX - 2 * kGuardBytes ? nullptr : static_cast<uint8_t*>(malloc(bytes + 2 * kGuardBytes));
    if (!block_) {
        fprintf(stderr, "testhost: cannot allocate a buffer of %u bytes\n", static_cast<unsigned>(bytes));
        abort();
    }
    data_ = block_ + kGuardBytes;
    size_ = bytes;
    fill(0);
}

// Renews both guard runs along with the content, so damage from an earlier block does not show up
// again after the next fill.
void GuardedBuffer::fill(uint8_t value)
{
    memset(block_, kGuardPattern, kGuardBytes);
    memset(data_, value, size_);
    memset(data_ + size_, kGuardPattern, kGuardBytes);
}

bool GuardedBuffer::guardsIntact() const { return damage().empty(); }

// Describes writes into the guards, or returns an empty text. Both loops start at the far end of
// their guard and stop at the first changed byte, so the report tells how far the write reached:
// with bytes 0 to 3 past the end changed, it names byte 3. A stray write of the pattern's own
// value is not seen. finishRender looks for the word "changed" in this text, so the wording
// matters.
std::string GuardedBuffer::damage() const
{
    std::string what;
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (block_[i] != kGuardPattern) {
            what += format("byte %d before the buffer changed to 0x%02X; ", static_cast<int>(i) - static_cast<int>(kGuardBytes),
                           block_[i]);
            break;
        }
    }
    const uint8_t* after = data_ + size_;
    for (size_t i = kGuardBytes; i-- > 0;) {
        if (after[i] != kGuardPattern) {
            what += format("byte %u past the end of the %u-byte buffer changed to 0x%02X", static_cast<unsigned>(i),
                           static_cast<unsigned>(size_), after[i]);
            break;
        }
    }
    return what;
}

// ---- Host ------------------------------------------------------------------------

Host::Host(HostConfig config, Library* library) : config_(config), library_(library ? library : &sharedLibrary()) {}

// An object still loaded is given back through UnLoadEffect, so the library must outlive the host.
Host::~Host()
{
    if (effect_)
        unload();
}

void Host::violation(const std::string& what) { violations_.push_back(what); }

// callSlot reads effect_ without a test, so a missing instance has to stop here, as a violation
// naming the slot.
bool Host::needInstance(const char* slot)
{
    if (effect_)
        return true;
    violation(format("%s called without a loaded instance", slot));
    return false;
}

uint32_t Host::checks() const
{
    // The default bit overrides others set beside it and leaves out the all-slots test for an
    // in-process library. Without it the configured mask applies, cut to the known checks.
    if (config_.checks & kChecksDefault)
        return library_->inProcess() ? (kCheckAll & ~kCheckAllSlots) : kCheckAll;
    return config_.checks & kCheckAll;
}

// The path for calls other than processBlock: runs the function through abi::call and turns what
// abi::problems finds into violations. 4 * n is the size of the arguments in bytes, 12 for three
// words. ecx carries the object for destroy.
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

// Calls a slot by number on the loaded object. The caller must have passed needInstance and hold
// an ActiveScope, so callbacks during the call reach this host, and index must be within 0 to 25.
// A null table or slot is reported and gives 0, the same as a slot that returned 0.
uint32_t Host::callSlot(int index, std::initializer_list<uint32_t> args)
{
    const SlotTable* table = effect_->slots;
    if (!table) {
        violation(format("slot %d (%s) not called: the object's slot table pointer is null", index, kSlotNames[index]));
        return 0;
    }
    // The table pointer is read again on each call. A move is reported once and the new table
    // becomes the expected one, so later calls do not repeat the message.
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

// Tells whether the bytes at p lie within the plausible span of the object, which during
// construction is the one its first callback named. Subtracting on the right avoids an overflow in
// at + bytes, but needs bytes no larger than the span. For 8 bytes the highest accepted offset is
// 1048576 - 8 = 1048568.
bool Host::insideObject(const void* p, size_t bytes) const
{
    const VoEffect* object = effect_ ? effect_ : constructingEffect_;
    const uintptr_t base = addressOf(object);
    const uintptr_t at = addressOf(p);
    return object && p && at >= base && at - base <= kPlausibleObjectSize - bytes;
}

void Host::snapshot(const void* address, size_t bytes, const std::string& what)
{
    const uint8_t* a = static_cast<const uint8_t*>(address);
    // Memory already covered from the same address is not copied again, so the older copy stays
    // the reference and a change since then is still found.
    for (const Snapshot& s : snapshots_)
        if (s.address == a && s.bytes.size() >= bytes)
            return;
    snapshots_.push_back({a, std::vector<uint8_t>(a, a + bytes), what});
}

// Copies a descriptor and what hangs off it: the format record, and for a list its items and the
// value each item points to. Pointers found on the way are tested against the object first, so a
// stray one becomes a violation and is not read.
void Host::snapshotDescriptor(int32_t id, const PropertyDescriptor* d)
{
    snapshot(d, sizeof *d, format("the descriptor of property %d", id));
    const void* f = d->format;
    if (!f)
        return;
    // The first 8 bytes are tested alone because the kind must be read before the record's full
    // size is known.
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
    // The count comes from the plug-in and steers the size and the loop below, so it is limited
    // before use; zero items are allowed.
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

// Compares the copies with the live memory and names the call just made in the violation. The
// addresses point into the plug-in's object, so snapshots_ has to be emptied once that object is
// freed.
void Host::checkSnapshots(const char* after)
{
    if (!(checks() & kCheckDescriptors))
        return;
    for (Snapshot& s : snapshots_) {
        if (memcmp(s.address, s.bytes.data(), s.bytes.size()) == 0)
            continue;
        // memcmp has found a difference, so this search ends inside the copy, at the first changed
        // byte.
        size_t i = 0;
        while (s.address[i] == s.bytes[i])
            ++i;
        violation(format("after %s, byte %u of %s changed from 0x%02X to 0x%02X", after, static_cast<unsigned>(i),
                         s.what.c_str(), s.bytes[i], s.address[i]));
        s.bytes.assign(s.address, s.address + s.bytes.size());  // each change once
    }
}

// Creates the object and returns whether there is one. An earlier instance is unloaded first and
// the state tied to it reset, while the log, the violations and the block count carry on across
// loads.
bool Host::load(int32_t hostValue1, int32_t hostValue2)
{
    if (effect_)
        unload();
    snapshots_.clear();
    slotTable_ = nullptr;
    pinTypeAdopted_ = false;
    started_ = false;
    changeDepth_ = 0;
    shown_.clear();
    hidden_.clear();
    std::fill(std::begin(announced_), std::end(announced_), nullptr);
    descriptorTable_ = nullptr;

    // Callbacks may arrive before LoadEffect returns, with effect_ still null. constructing_ makes
    // answer take the object from the first of them, and insideObject and noteDescriptor measure
    // against it.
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
    // Registered after construction; until then t_active brings this thread's callbacks here. The
    // snapshot check that follows finds descriptors changed between their announcement and the
    // return.
    registerInstance(effect_, this);
    checkSlotTable();
    checkSnapshots("export LoadEffect");
    return true;
}

// effect_ and the registry entry stay in place during UnLoadEffect, so callbacks from the teardown
// still match this host; they are dropped afterwards. The snapshots go without a last comparison,
// because their memory is freed by then.
int32_t Host::unload()
{
    VoEffect* effect = effect_;
    int32_t result;
    {
        ActiveScope scope(this);
        result = static_cast<int32_t>(
            callChecked(reinterpret_cast<const void*>(library_->unLoadEffect), {abi::word(effect)}, "export UnLoadEffect"));
    }
    snapshots_.clear();
    slotTable_ = nullptr;
    if (effect)
        unregisterInstance(effect, this);
    effect_ = nullptr;
    started_ = false;
    return result;
}

// Until the plug-in sets a pin type with host code 7, the record is rebuilt from config_ on each
// request. With pinCount -1 and blockLength 512, count and word4 are both 512; with pinCount 0,
// count is 0 and word4 stays 512.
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

// Takes in one announced descriptor, reading it after the id and the address have passed their
// range tests. A wrong id inside it or a place off the table is reported, yet the descriptor is
// recorded all the same.
void Host::noteDescriptor(int32_t id, int32_t address)
{
    if (id < 0 || id >= kPropertyCount) {
        violation(format("announced property id %d outside 0..%d", id, kPropertyCount - 1));
        return;
    }
    const VoEffect* object = effect_ ? effect_ : constructingEffect_;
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
    // Descriptors form an array indexed by id, so stepping back id entries gives its start: the
    // one for id 3 leads from entry 3 to entry 0. The first announcement fixes descriptorTable_
    // and later ones must lead to the same start.
    const PropertyDescriptor* table = d - id;
    if (!descriptorTable_)
        descriptorTable_ = table;
    else if (table != descriptorTable_)
        violation(format("descriptor of property %d is not at the table's place for it", id));
    // Copied at the first announcement since load; withdrawing and announcing again keeps the old
    // copy as the reference.
    if (!announced_[id])
        snapshotDescriptor(id, d);
    announced_[id] = d;
    if (std::find(shown_.begin(), shown_.end(), id) == shown_.end())
        shown_.push_back(id);
}

void Host::misalignedCallback(int32_t code, uint32_t espMod16)
{
    violation(format("host code %d called with ESP %u above a multiple of 16 at the call; code built for Linux "
                     "expects 0",
                     code, espMod16));
}

// Answers one callback. The message is logged first and then judged; a violation about the block
// or the object does not keep it from being answered, so the run continues and the log stays
// complete.
int32_t Host::answer(VoEffect* effect, int32_t code, int32_t a, int32_t b)
{
    log_.push_back({code, a, b});
    if (inBlock_)
        violation(format("host code %d (%d, %d) during processBlock", code, a, b));
    // The first object named during construction becomes the reference for the rest, and load
    // compares it with LoadEffect's result; afterwards effect_ is the measure.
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
        // Copied whole, so the record need not outlive the callback. From here until the next
        // load, pinType returns the adopted record and the configuration no longer counts.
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
    // Removes the id from the shown list; announced_ keeps the pointer, so descriptor still finds
    // a withdrawn property.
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
    case kHostBeginChange:
        // A nested begin is reported but still counted, so its end finds a match: 131, 131, 132,
        // 132 gives one violation and depth 0. An end without a begin leaves the depth at 0 rather
        // than below it.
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

const PropertyDescriptor* Host::descriptor(int32_t id) const
{
    return id >= 0 && id < kPropertyCount ? announced_[id] : nullptr;
}

// ---- the slots ---------------------------------------------------------------------

void Host::getName(char name[kPluginNameSize])
{
    if (!needInstance("getName"))
        return;
    ActiveScope scope(this);
    callSlot(1, {abi::word(effect_), abi::word(name)});
}

void Host::start()
{
    if (!needInstance("start"))
        return;
    ActiveScope scope(this);
    callSlot(2, {abi::word(effect_)});
    started_ = true;
}

// Runs one block and returns the plug-in's result, expected to be 1. It makes the table test and
// the checks itself instead of using callSlot, because the strings and vectors these build would
// otherwise be counted as the block's own allocations.
int32_t Host::processBlock(PinBuffer* pin)
{
    if (!needInstance("processBlock"))
        return 0;
    if (insideChange())
        violation("processBlock between host codes 131 and 132");
    ActiveScope scope(this);
    PinBuffer* outputs[1] = {pin};
    int32_t result;
    RealtimeCounts counted;
    // While this is set, answer reports callbacks as made during a block, so the early return has
    // to clear it too.
    inBlock_ = true;
    const SlotTable* table = effect_->slots;
    const void* fn = table ? reinterpret_cast<const void*>(table->processBlock) : nullptr;
    if (!fn) {
        inBlock_ = false;
        violation(table ? "slot 3 (processBlock) is null; the host did not call it"
                        : "slot 3 (processBlock) not called: the object's slot table pointer is null");
        return 0;
    }
    const uint32_t args[4] = {abi::word(effect_), 0u, abi::word(outputs), 0u};
    abi::CallRecord record;
    {
        // Only the call itself is the block's: the host's checks come after the scope.
        realtime::BlockScope block;
        result = static_cast<int32_t>(abi::call(fn, args, 4, 0, &record, config_.environment));
        counted = block.counted();
    }
    inBlock_ = false;
    ++checkedCalls_;
    {
        const uint32_t c = checks();
        char what[64];
        snprintf(what, sizeof what, "slot 3 (processBlock) in block %lld", static_cast<long long>(blocksRun_ + 1));
        for (const std::string& p : abi::problems(record, what, sizeof args, (c & kCheckCallingConvention) != 0,
                                                  (c & kCheckFloatingPointState) != 0))
            violation(p);
        checkSnapshots(what);
    }
    // Advances after the convention check, so the text above says blocksRun_ + 1 and the ones
    // below blocksRun_ for the same block. A block that was not called is not counted.
    ++blocksRun_;
    realtime_.allocations += counted.allocations;
    realtime_.releases += counted.releases;
    realtime_.locks += counted.locks;
    realtime_.waits += counted.waits;
    if (counted.total())
        violation(format("block %lld: %u allocations, %u releases, %u locks, %u waits", static_cast<long long>(blocksRun_),
                         counted.allocations, counted.releases, counted.locks, counted.waits));
    if (result != 1)
        violation(format("processBlock returned %d, not 1", result));
    return result;
}

void Host::stop()
{
    if (!needInstance("stop"))
        return;
    ActiveScope scope(this);
    callSlot(4, {abi::word(effect_)});
    started_ = false;
}

bool Host::getPinName(int32_t side, int32_t pin, char* text)
{
    if (!needInstance("getPinName"))
        return false;
    ActiveScope scope(this);
    // The low byte holds the answer, so the upper three bytes of the returned word are cut off;
    // 0x12345600 counts as false.
    return (callSlot(5, {abi::word(effect_), abi::word(side), abi::word(pin), abi::word(text)}) & 0xFFu) != 0;
}

int32_t Host::sendCommand2(int32_t a, int32_t b)
{
    if (!needInstance("sendCommand2"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(8, {abi::word(effect_), abi::word(a), abi::word(b)}));
}

int32_t Host::sendCommand3(int32_t a, int32_t b)
{
    if (!needInstance("sendCommand3"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(9, {abi::word(effect_), abi::word(a), abi::word(b)}));
}

int32_t Host::sendCommand129()
{
    if (!needInstance("sendCommand129"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(6, {abi::word(effect_)}));
}

int32_t Host::sendCommand130()
{
    if (!needInstance("sendCommand130"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(7, {abi::word(effect_)}));
}

void Host::setProperty(int32_t id, void* value)
{
    if (!needInstance("setProperty"))
        return;
    ActiveScope scope(this);
    callSlot(10, {abi::word(effect_), abi::word(id), abi::word(value), 0u});
}

int32_t Host::getProperty(int32_t id, void* value)
{
    if (!needInstance("getProperty"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(11, {abi::word(effect_), abi::word(id), abi::word(value)}));
}

int32_t Host::describePin(int32_t side, int32_t pin, PinBuffer* record)
{
    if (!needInstance("describePin"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(12, {abi::word(effect_), abi::word(side), abi::word(pin), abi::word(record)}));
}

void Host::passHiddenSettings13()
{
    if (!needInstance("passHiddenSettings13"))
        return;
    // Emptied first, so the list afterwards holds what arrived since this call began.
    hidden_.clear();
    ActiveScope scope(this);
    callSlot(17, {abi::word(effect_)});
}

void Host::passHiddenSettings14()
{
    if (!needInstance("passHiddenSettings14"))
        return;
    hidden_.clear();
    ActiveScope scope(this);
    callSlot(18, {abi::word(effect_)});
}

void Host::setSampleRate(int32_t rate, int32_t selector)
{
    if (!needInstance("setSampleRate"))
        return;
    ActiveScope scope(this);
    callSlot(19, {abi::word(effect_), abi::word(rate), abi::word(selector)});
}

void Host::setBlockLength(int32_t length, int32_t selector)
{
    if (!needInstance("setBlockLength"))
        return;
    ActiveScope scope(this);
    callSlot(20, {abi::word(effect_), abi::word(length), abi::word(selector)});
}

int32_t Host::setPinType(int32_t selector, PinBuffer* record)
{
    if (!needInstance("setPinType"))
        return 0;
    ActiveScope scope(this);
    return static_cast<int32_t>(callSlot(22, {abi::word(effect_), abi::word(selector), 0u, abi::word(record)}));
}

void Host::announceProperties()
{
    if (!needInstance("announceProperties"))
        return;
    ActiveScope scope(this);
    callSlot(25, {abi::word(effect_)});
}

// Calls a slot that has no role, with zeros after the object. The number of words matters, since
// callChecked checks the call against 4 * n bytes: slot 15 gets eight words, 32 bytes. Other
// numbers are refused with a violation.
int32_t Host::callUnnamedSlot(int slot)
{
    if (!needInstance("an unnamed slot"))
        return 0;
    ActiveScope scope(this);
    const uint32_t e = abi::word(effect_);
    switch (slot) {
    case 13:
        return static_cast<int32_t>(callSlot(13, {e}));
    case 14:
        return static_cast<int32_t>(callSlot(14, {e, 0u}));
    case 15:
        return static_cast<int32_t>(callSlot(15, {e, 0u, 0u, 0u, 0u, 0u, 0u, 0u}));
    case 16:
        return static_cast<int32_t>(callSlot(16, {e, 0u, 0u}));
    case 21:
        callSlot(21, {e, 0u, 0u, 0u});
        return 0;
    case 23:
        return static_cast<int32_t>(callSlot(23, {e, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}));
    case 24:
        return static_cast<int32_t>(callSlot(24, {e, 0u, 0u, 0u, 0u}));
    default:
        violation(format("callUnnamedSlot(%d): slot %d has a role; call it by name", slot, slot));
        return 0;
    }
}

// Passes the object in ECX and the flags as the one stack word, where the other slots take the
// object as first argument. callSlot is not used because its snapshot check would read the object
// after it is freed.
void Host::destroy(uint32_t flags)
{
    if (!needInstance("destroy"))
        return;
    const SlotTable* table = effect_->slots;
    if (!table || !table->destroy) {
        violation("slot 0 (destroy) is null; the host did not call it");
        return;
    }
    ActiveScope scope(this);
    const uint32_t result = callChecked(reinterpret_cast<const void*>(table->destroy), {flags}, "slot 0 (destroy)",
                                        abi::word(effect_));
    if (result != abi::word(effect_))
        violation(format("slot 0 (destroy) returned 0x%08X, not the object", result));
    // Bit 0 means the object's memory is gone, so the registry entry, the snapshots and effect_
    // are dropped and the host counts as unloaded. Without it the object's memory remains and
    // effect_ stays set.
    if (flags & 1u) {
        unregisterInstance(effect_, this);
        effect_ = nullptr;
        started_ = false;
        snapshots_.clear();
        slotTable_ = nullptr;
    } else {
        // A destructor may put the base's table back, as the plug-in's does.
        slotTable_ = effect_->slots;
        checkSnapshots("slot 0 (destroy)");
    }
}

// Works without an instance, so needInstance is not asked; a loaded object's descriptors are still
// compared, in case the call touched them.
void Host::defaultProperties(char* name, int32_t* number, DefaultProperties* record)
{
    ActiveScope scope(this);
    callChecked(reinterpret_cast<const void*>(library_->defaultProperties),
                {abi::word(name), abi::word(number), abi::word(record)}, "export VoZIRKDefProps");
    if (effect_)
        checkSnapshots("export VoZIRKDefProps");
}

// ---- typed property helpers --------------------------------------------------------

int32_t Host::knownValueSize(int32_t id) const
{
    // The size is found by position in the table, so after one accepted announcement the other ids
    // have an answer too; -1 means not known.
    if (!descriptorTable_ || id < 0 || id >= kPropertyCount)
        return -1;
    return descriptorTable_[id].valueSize;
}

void Host::setValue(int32_t id, const void* value, size_t size)
{
    // The plug-in reads valueSize bytes, whatever the caller's type: zeros follow it.
    uint8_t room[kValueRoom] = {};
    // A byte value 1 for a 4-byte property arrives as 01 00 00 00. Values longer than kValueRoom
    // are cut to 256 bytes.
    memcpy(room, value, std::min(size, kValueRoom));
    setProperty(id, room);
}

// Reads a property into a large scratch area to see how far the plug-in writes. With a known size
// of 4, bytes 0 to 3 start as zero and 4 to 255 hold the pattern, so a write of eight zero bytes
// is reported at byte 4. An unknown size makes the whole area valid and leaves the test nothing to
// look at.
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
    // Zeroed first, so a variable wider than the property has defined upper bytes: getInt of a
    // 1-byte property holding 200 returns 200.
    memset(value, 0, size);
    memcpy(value, room, std::min(size, valid));
}

void Host::setInt(int32_t id, int32_t v) { setValue(id, &v, sizeof v); }
void Host::setReal(int32_t id, double v) { setValue(id, &v, sizeof v); }
void Host::setByte(int32_t id, uint8_t v) { setValue(id, &v, sizeof v); }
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

// ---- rendering ---------------------------------------------------------------------

std::vector<uint8_t> Host::renderBlock(uint32_t flags, int32_t count)
{
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    // Two samples of 2 bytes would need 4 bytes but get 8; a negative count is treated as zero and
    // gets 8 as well.
    const size_t bytes = std::max(elements * elementWidth(flags), static_cast<size_t>(8));
    const int64_t block = blocksRun_ + 1;
    guarded_.prepare(bytes, block % 2 == 1);
    // The next block's number chooses the phase, so successive blocks alternate patterns and a
    // sample that matched one by chance stands out against the other.
    lastSentinel_ = typedSentinel(flags, block % 2 == 1 ? 0 : 1);
    guarded_.fill(lastSentinel_.bytes, lastSentinel_.width);
    return finishRender(flags, count, bytes);
}

std::vector<uint8_t> Host::renderBlock(uint32_t flags, int32_t count, uint8_t sentinel)
{
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t bytes = std::max(elements * elementWidth(flags), static_cast<size_t>(8));
    guarded_.prepare(bytes, (blocksRun_ + 1) % 2 == 1);
    lastSentinel_ = byteSentinel(sentinel);
    guarded_.fill(lastSentinel_.bytes, lastSentinel_.width);
    return finishRender(flags, count, bytes);
}

// The shared end of both renderBlock forms. The result is a copy, since the next render reuses the
// buffer. If processBlock had nothing to call, the bytes returned are still the sentinel.
std::vector<uint8_t> Host::finishRender(uint32_t flags, int32_t count, size_t bytes)
{
    PinBuffer pin = blockRecord(guarded_.data(), flags, count);
    const PinBuffer handed = pin;
    const int64_t before = blocksRun_;
    processBlock(&pin);
    const std::string damage = guarded_.damage();
    if (!damage.empty() && (checks() & kCheckGuardPages)) {
        const bool wrote = damage.find("changed") != std::string::npos;
        const std::string what =
            format("block %lld (flags 0x%04X, count %d) %s outside its buffer: %s", static_cast<long long>(before + 1), flags,
                   count, wrote ? "wrote" : "read", damage.c_str());
        violation(what);
        // Printed and flushed before abort, because the list of violations is lost with the
        // process.
        if (config_.abortOnOverrun) {
            fprintf(stderr, "testhost: %s\n", what.c_str());
            fflush(stderr);
            abort();
        }
    }
    if (memcmp(&pin, &handed, sizeof pin) != 0)
        violation(format("block %lld changed the PinBuffer record", static_cast<long long>(before + 1)));
    return std::vector<uint8_t>(guarded_.data(), guarded_.data() + bytes);
}

// Counts the samples the last render left untouched. It compares with lastSentinel_, so it must
// run before the next render and with the same flags; otherwise the width or the pattern does not
// fit the buffer.
int32_t Host::unwrittenSamples(uint32_t flags, int32_t count) const
{
    const size_t width = elementWidth(flags);
    if (!guarded_.data() || count <= 0)
        return 0;
    const size_t room = guarded_.size() / width;
    const int32_t n = static_cast<size_t>(count) > room ? static_cast<int32_t>(room) : count;
    return countSentinelElements(guarded_.data(), width, n, lastSentinel_);
}

// Renders total samples in blocks and joins them; 1000 in blocks of 400 gives 400, 400 and 200. A
// total of zero or less gives an empty result without a violation, while a block size below 1 is
// reported, as the loop could not advance.
std::vector<double> Host::renderDoubles(int64_t total, int32_t blockSize, uint32_t flags)
{
    std::vector<double> out;
    if (total <= 0)
        return out;
    if (blockSize < 1) {
        violation(format("renderDoubles with block size %d", blockSize));
        return out;
    }
    out.reserve(static_cast<size_t>(total));
    for (int64_t done = 0; done < total;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize, total - done));
        const std::vector<uint8_t> bytes = renderBlock(flags, n);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        // Takes 8 bytes a sample from the block, so flags must name an 8-byte type.
        memcpy(out.data() + at, bytes.data(), static_cast<size_t>(n) * sizeof(double));
        done += n;
    }
    return out;
}

}  // namespace testhost
