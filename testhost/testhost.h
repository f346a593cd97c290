// testhost: a host for Sonivane that validates what the plug-in does.
//
// It loads the plug-in by path (dlopen / LoadLibrary), resolves the three exports,
// answers the host callback codes (also during LoadEffect, before it has the object),
// keeps the ordered log of every call the plug-in makes to it, tracks the shown property
// set, and hands out output buffers that lie flush against an inaccessible page, with
// canary bytes on the other side, prefilled with a sentinel. Every slot and export is
// called through a thunk that checks the calling convention and the floating-point
// state, and the announced descriptors and format records are checked for changes
// after every call. Everything that breaks the host contract is recorded in
// violations(); tests expect that list empty.
//
// Tests, the render tool, fuzzers and benchmarks all drive the plug-in through it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "abi_call.h"
#include "host/abi.h"
#include "page_guard.h"
#include "settings/property_records.h"

namespace testhost {

// The checks a host makes beyond the message contract, as bits of HostConfig::checks.
enum Check : uint32_t {
    kCheckGuardPages = 1u << 0,          // renderBlock buffers flush against a no-access page
    kCheckCallingConvention = 1u << 1,   // ESP, EBX/ESI/EDI and the direction flag after each call
    kCheckFloatingPointState = 1u << 2,  // MXCSR, x87 control word and x87 stack after each call
    kCheckAllSlots = 1u << 3,            // all 26 slots non-null after LoadEffect
    kCheckDescriptors = 1u << 4,         // announced descriptors and format records never change
    kCheckAll = 0x1Fu,
    // kCheckAll for a plug-in opened from a file; for exports in this process (fakes
    // that implement only what a test needs) all but kCheckAllSlots.
    kChecksDefault = 0x80000000u,
};

struct HostMessage {
    int32_t code;
    int32_t a;
    int32_t b;
    bool operator==(const HostMessage& o) const { return code == o.code && a == o.a && b == o.b; }
};

// Readable test failures: {code, a, b}.
inline void PrintTo(const HostMessage& m, std::ostream* os) { *os << '{' << m.code << ", " << m.a << ", " << m.b << '}'; }

// What the host answers and which pin type it keeps.
struct HostConfig {
    int32_t blockLength = 512;
    int32_t sampleRate = 48000;
    int32_t representation = 1;  // answer to code 17: 2 selects the 32-bit scale
    uint32_t pinFlags = kDoubleBlock;  // pin type answered on code 9 until code 7 replaces it
    int32_t pinCount = -1;             // count of that pin type; -1: blockLength
    // Answers to the pass-through codes, distinct so a test can tell which code arrived.
    int32_t answer2 = 0;
    int32_t answer3 = 0;
    int32_t answer129 = 0;
    int32_t answer130 = 0;
    // Check bits (see Check).
    uint32_t checks = kChecksDefault;
    // The stack offset and floating-point words every export and slot is called with;
    // the thunk checks that the callee hands the same words back (kCheckFloatingPointState).
    abi::CallEnvironment environment;
    // A guard-page or canary hit ends the process with the violation on stderr, for
    // fuzzers and death tests that want the fault to be fatal.
    bool abortOnOverrun = false;
};

// What every element of a rendered buffer holds before the block: a NaN with a payload
// of its own for floats, a repeated byte for integers. Blocks alternate between two
// phases, so a value carried over from the block before never passes for new output.
struct Sentinel {
    uint8_t bytes[8] = {};
    size_t width = 1;  // bytes of one pattern; elements repeat it
};

// Bytes one element of a buffer of these flags takes: the widest type any bit asks for
// (8 when no type applies).
size_t sampleWidth(uint32_t flags);

// The sentinel of phase 0 or 1 for a buffer of these flags: float64 (and DoubleBlock or
// no type) a signalling NaN 0x7FF5A5A5A5A5A5A5 / quiet NaN 0xFFFA5A5A5A5A5A5A, float32
// 0x7FA5A5A5 / 0xFFDA5A5A, integers the bytes 0xA5 / 0x5A. Float32 wins over Int32 at
// width 4, since it is stored last.
Sentinel typedSentinel(uint32_t flags, int phase);

// The sentinel of a buffer filled with one byte.
Sentinel byteSentinel(uint8_t value);

// How many of the first count elements (of width bytes each) of data still hold the
// sentinel that filled it.
int32_t countSentinelElements(const void* data, size_t width, int32_t count, const Sentinel& sentinel);

// Calls the block made that a real-time block must never make (Linux build without
// ASan only; elsewhere they stay 0, see realtimeGuardActive()).
struct RealtimeCounts {
    uint32_t allocations = 0;  // malloc family and operator new
    uint32_t releases = 0;     // free and operator delete
    uint32_t locks = 0;        // pthread_mutex_lock / trylock
    uint32_t waits = 0;        // nanosleep, usleep, sched_yield
    uint32_t total() const { return allocations + releases + locks + waits; }
};

// The loaded library and its three exports.
class Library {
public:
    // Null on failure, with the reason in *error.
    static std::unique_ptr<Library> open(const std::string& path, std::string* error);
    // Exports that live in this process (a fake plug-in that tests testhost itself).
    static std::unique_ptr<Library> fromExports(decltype(&LoadEffect) load, decltype(&UnLoadEffect) unload,
                                                decltype(&VoZIRKDefProps) defaults);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    decltype(&LoadEffect) loadEffect = nullptr;
    decltype(&UnLoadEffect) unLoadEffect = nullptr;
    decltype(&VoZIRKDefProps) defaultProperties = nullptr;

    // True for fromExports: the exports live in this process.
    bool inProcess() const { return handle_ == nullptr; }

private:
    Library() = default;
    void* handle_ = nullptr;
};

// printf into a string, the whole text however long.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The record a host hands the block call: count elements of the sample type in flags at
// data, count also in word 4 and word 2 set to 1.
PinBuffer blockRecord(void* data, uint32_t flags, int32_t count);

// Path of the plug-in built beside the running executable (libsonivane.so or
// sonivane.dll); SONIVANE_PLUGIN overrides it.
std::string defaultPluginPath();

// The library at defaultPluginPath(), opened once per process; aborts with a message if
// it cannot be loaded.
Library& sharedLibrary();

// A host buffer with guard bytes on both sides, checked after every block.
class GuardedBuffer {
public:
    GuardedBuffer();
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Room for bytes bytes; the content is filled with fill before every use.
    void resize(size_t bytes);
    void fill(uint8_t value);
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // False when a guard byte on either side was changed since the last fill.
    bool guardsIntact() const;
    // Where the guards were damaged, for a violation message; empty when intact.
    std::string damage() const;

    // Bytes of pattern on each side of the content.
    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kGuardPattern = 0xE7;

private:
    void release();

    uint8_t* block_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// One plug-in instance and the host around it.
class Host {
public:
    explicit Host(HostConfig config = {}, Library* library = nullptr);
    ~Host();  // unloads the instance if it is still loaded
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // LoadEffect; false when it returned null.
    bool load(int32_t hostValue1 = 0, int32_t hostValue2 = 0);
    // UnLoadEffect; returns its result (always 1).
    int32_t unload();
    VoEffect* effect() const { return effect_; }
    Library& library() const { return *library_; }

    // The configuration the host answers with; changing it affects later answers only.
    HostConfig& config() { return config_; }

    // ---- the slots, by name ----
    void getName(char name[kPluginNameSize]);
    void start();
    int32_t processBlock(PinBuffer* pin);  // checks: not between 131 and 132
    void stop();
    // True between start and stop; for information only, blocks outside are tolerated.
    bool started() const { return started_; }
    bool getPinName(int32_t side, int32_t pin, char* text);
    int32_t sendCommand2(int32_t a, int32_t b);
    int32_t sendCommand3(int32_t a, int32_t b);
    int32_t sendCommand129();
    int32_t sendCommand130();
    void setProperty(int32_t id, void* value);
    int32_t getProperty(int32_t id, void* value);
    int32_t describePin(int32_t side, int32_t pin, PinBuffer* record);
    void passHiddenSettings13();
    void passHiddenSettings14();
    void setSampleRate(int32_t rate, int32_t selector = 1);
    void setBlockLength(int32_t length, int32_t selector = 1);
    int32_t setPinType(int32_t selector, PinBuffer* record);
    void announceProperties();
    // Calls a slot without a role (13-16, 21, 23, 24) with zero arguments; returns its result.
    int32_t callUnnamedSlot(int slot);
    // Slot 0, the destructor, as a member call (object in ECX, flags on the stack).
    // With flags bit 0 the object is freed and the host forgets it; without, it stays
    // loaded and UnLoadEffect tears it down again later.
    void destroy(uint32_t flags);
    // VoZIRKDefProps through the checking thunk (needs no instance).
    void defaultProperties(char* name, int32_t* number, DefaultProperties* record);

    // ---- typed property helpers ----
    void setInt(int32_t id, int32_t v);
    void setReal(int32_t id, double v);
    void setByte(int32_t id, uint8_t v);
    void setArray(int32_t id, const double (&v)[5]);
    int32_t getInt(int32_t id);
    double getReal(int32_t id);
    uint8_t getByte(int32_t id);
    // Sets the pin type through property 1 with these flags and count.
    void setPinFlags(uint32_t flags, int32_t count);

    // ---- rendering ----
    // Runs one block into a guarded buffer of the given kind and count, prefilled with
    // the typed sentinel of the block's phase (typedSentinel(flags, blocksRun() % 2));
    // returns the bytes of the buffer (count elements of the flags' sample width, at
    // least 8 bytes). The buffer lies flush against a no-access page at its end on odd
    // blocks and at its start on even ones, with canary bytes on the other side; any
    // touch outside it is a violation naming the block.
    std::vector<uint8_t> renderBlock(uint32_t flags, int32_t count);
    // The same, prefilled with the one byte sentinel instead.
    std::vector<uint8_t> renderBlock(uint32_t flags, int32_t count, uint8_t sentinel);
    // Elements among the first count of the last rendered buffer, taken as elements of
    // flags' sample width, that still hold the sentinel the host put there. The caller
    // decides for which kinds that must be 0.
    int32_t unwrittenSamples(uint32_t flags, int32_t count) const;
    // Renders total samples of a DoubleBlock (or Float64 SampleBlock) output in blocks of
    // blockSize and returns them as doubles.
    std::vector<double> renderDoubles(int64_t total, int32_t blockSize, uint32_t flags = kDoubleBlock);

    // ---- what the host saw ----
    const std::vector<HostMessage>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    // Messages of one code only.
    std::vector<HostMessage> messages(int32_t code) const;
    // Ids currently shown (27 adds, 28 removes), in announcement order.
    const std::vector<int32_t>& shownIds() const { return shown_; }
    // The pin type the host keeps (set by code 7).
    // Until code 7 arrives it is the one configured in HostConfig.
    const PinBuffer& pinType() const;
    // Fields handed over by codes 13/14 in the last passHiddenSettings call.
    struct HiddenField { int32_t size; void* address; };
    const std::vector<HiddenField>& hiddenFields() const { return hidden_; }
    // Descriptor announced for id, or null if never announced.
    const PropertyDescriptor* descriptor(int32_t id) const;
    // Contract violations seen so far, each a readable sentence.
    const std::vector<std::string>& violations() const { return violations_; }
    bool insideChange() const { return changeDepth_ > 0; }
    // What blocks did that a real-time block must not do, summed over all blocks run.
    const RealtimeCounts& realtimeViolations() const { return realtime_; }
    int64_t blocksRun() const { return blocksRun_; }

    // The check bits in force (HostConfig::checks with kChecksDefault resolved).
    uint32_t checks() const;
    // Call the thunk has made so far, for information.
    int64_t checkedCalls() const { return checkedCalls_; }

    // The callback the plug-in calls; public for the trampoline. On Linux the
    // trampoline also reports a call whose stack breaks the i386 System V alignment
    // (ESP + 4 a multiple of 16 at entry), which code built for Linux may rely on.
    int32_t answer(VoEffect* effect, int32_t code, int32_t a, int32_t b);
    void misalignedCallback(int32_t code, uint32_t espMod16);

private:
    void violation(const std::string& what);
    bool needInstance(const char* slot);
    // Calls slot index (stdcall, object first) with args through the checking thunk.
    uint32_t callSlot(int index, std::initializer_list<uint32_t> args);
    // Calls fn through the checking thunk and records what it broke; what names it.
    uint32_t callChecked(const void* fn, std::initializer_list<uint32_t> args, const char* what, uint32_t ecx = 0);
    void checkSlotTable();
    void snapshot(const void* address, size_t bytes, const std::string& what);
    void snapshotDescriptor(int32_t id, const PropertyDescriptor* d);
    void checkSnapshots(const char* after);
    bool insideObject(const void* p, size_t bytes) const;
    std::vector<uint8_t> finishRender(uint32_t flags, int32_t count, size_t bytes);
    void refreshPinType() const;
    void noteDescriptor(int32_t id, int32_t address);
    int32_t knownValueSize(int32_t id) const;
    void setValue(int32_t id, const void* value, size_t size);
    void getValue(int32_t id, void* value, size_t size);

    HostConfig config_;
    Library* library_;
    VoEffect* effect_ = nullptr;
    mutable PinBuffer pinType_{};
    bool pinTypeAdopted_ = false;
    bool started_ = false;
    bool inBlock_ = false;
    bool constructing_ = false;
    VoEffect* constructingEffect_ = nullptr;
    const PropertyDescriptor* descriptorTable_ = nullptr;  // descriptor 0, once any is announced
    RealtimeCounts realtime_;
    int64_t blocksRun_ = 0;
    std::vector<HostMessage> log_;
    std::vector<int32_t> shown_;
    std::vector<HiddenField> hidden_;
    const PropertyDescriptor* announced_[kPropertyCount] = {};
    std::vector<std::string> violations_;
    int changeDepth_ = 0;
    PageGuardedBuffer guarded_;
    Sentinel lastSentinel_;  // what filled the last rendered buffer
    int64_t checkedCalls_ = 0;
    const SlotTable* slotTable_ = nullptr;  // the table LoadEffect returned
    struct Snapshot {
        const uint8_t* address;
        std::vector<uint8_t> bytes;
        std::string what;
    };
    std::vector<Snapshot> snapshots_;
};

// True when this build counts the real-time faults of a block (Linux without ASan).
bool realtimeGuardActive();

}  // namespace testhost
