// Call sequences for the validator: a 64-bit seed or a fuzzer's byte string decoded into
// up to kMaxCalls host calls on one or two plug-in instances.
//
// Decoding is pure: the same seed (or bytes) always gives the same calls, so a failing
// sequence is replayed from its seed alone. Running a sequence lives in sequence_runner.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

constexpr size_t kMaxCalls = 500;

// Where the decoder's choices come from.
class Entropy {
public:
    virtual ~Entropy() = default;
    // The next byte; 0 once a finite source is used up.
    virtual uint8_t byte() = 0;
    // True when a finite source has nothing left (the sequence then ends).
    virtual bool exhausted() const = 0;

    uint32_t u32();
    uint64_t u64();
    // Uniform enough in 0..n-1 (n >= 1), taking as few bytes as n needs.
    uint32_t below(uint32_t n);
    // True with probability percent / 100.
    bool chance(uint32_t percent) { return below(100) < percent; }
    double unit();  // in [0, 1)
};

// splitmix64: an endless, seeded source.
class SeedEntropy : public Entropy {
public:
    explicit SeedEntropy(uint64_t seed) : state_(seed) {}
    uint8_t byte() override;
    bool exhausted() const override { return false; }

private:
    uint64_t state_;
    uint64_t word_ = 0;
    int left_ = 0;
};

// A byte string, read front to back (libFuzzer's input).
class ByteEntropy : public Entropy {
public:
    ByteEntropy(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() override { return at_ < size_ ? data_[at_++] : 0; }
    bool exhausted() const override { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

enum class Op : uint8_t {
    SetProperty,     // id, value[size]
    GetProperty,     // id
    WriteHidden,     // a: field index (mod the fields handed over), value: bytes to write
    PassHidden13,
    PassHidden14,
    SetPinType,      // a: selector, flags, count (slot 22)
    SetSampleRate,   // a: rate, b: selector
    SetBlockLength,  // a: length, b: selector
    Start,
    Stop,
    ProcessBlock,    // flags, count; a: 1 for a null data pointer; b: 1 to use the pin type's flags and count
    Announce,
    GetName,
    GetPinName,      // a: side, b: pin
    DescribePin,     // a: side, b: pin
    SendCommand,     // a: 2, 3, 129 or 130
    UnnamedSlot,     // a: 13-16, 21, 23 or 24
    DefaultProps,    // a: 1 for a null record
    LoadSecond,      // loads instance 1 (when it is not loaded)
    UnloadSecond,    // unloads instance 1
};

const char* opName(Op op);

struct Call {
    Op op = Op::GetName;
    uint8_t target = 0;  // instance 0 or 1
    int32_t id = 0;
    int32_t a = 0;
    int32_t b = 0;
    uint32_t flags = 0;
    int32_t count = 0;
    uint32_t size = 0;   // bytes of value in use
    uint8_t value[64] = {};
};

// The host's answers during construction, chosen per sequence.
struct HostSetup {
    int32_t blockLength = 512;
    int32_t sampleRate = 48000;
    int32_t representation = 1;
    uint32_t pinFlags = 0x0002;
    int32_t pinCount = -1;
};

struct Sequence {
    HostSetup setup;
    std::vector<Call> calls;
};

struct DecodeOptions {
    // Also break the host's ordering: blocks before start and after stop, stops without
    // starts, and so on. The plug-in must survive it, but the output is not judged.
    bool hostile = false;
    size_t maxCalls = kMaxCalls;
    // Let one sequence in ten ask for lengths of millions of samples (each rebuild of
    // the frequency-domain sweep then takes about a second).
    bool bigLengths = false;
};

Sequence decodeSequence(Entropy& entropy, const DecodeOptions& options);
Sequence decodeSeed(uint64_t seed, const DecodeOptions& options);

// One line per call, for --verbose.
std::string describeCall(const Call& call);

// Value sizes of the property ids, as the plug-in reads and writes them.
uint32_t propertyValueSize(int32_t id);

}  // namespace fuzz
