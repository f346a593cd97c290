// testhost: a host for Sonivane that validates what the plug-in does.
//
// It loads the plug-in by path (dlopen / LoadLibrary), resolves the three exports,
// answers the host callback codes (also during LoadEffect, before it has the object),
// keeps the ordered log of every call the plug-in makes to it, tracks the shown property
// set, and hands out output buffers with guard bytes on both sides. Everything that
// breaks the host contract is recorded in violations(); tests expect that list empty.
//
// Tests, the render tool, fuzzers and benchmarks all drive the plug-in through it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/abi.h"
#include "settings/property_records.h"

namespace testhost {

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
};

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

private:
    Library() = default;
    void* handle_ = nullptr;
};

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
    // the sentinel byte; returns the bytes of the buffer (count elements of the flags'
    // sample width, at least one 8-byte element). Guard damage is a violation.
    std::vector<uint8_t> renderBlock(uint32_t flags, int32_t count, uint8_t sentinel = 0xA5);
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

    // The callback the plug-in calls; public for the trampoline.
    int32_t answer(VoEffect* effect, int32_t code, int32_t a, int32_t b);

private:
    void violation(const std::string& what);
    bool needInstance(const char* slot);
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
    GuardedBuffer buffer_;
};

// True when this build counts the real-time faults of a block (Linux without ASan).
bool realtimeGuardActive();

}  // namespace testhost
