// The validator's operations, one table row each: how often a decoded call is one, how
// its arguments are drawn, how it is run against the plug-in and judged, and how it
// reads in a trace. Adding an operation is a new Op, its three functions (together in
// operations.cpp) and one row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "call_sequence.h"

namespace fuzz {

// What the decoder keeps between calls.
struct Flavour {
    bool nonFinite;  // NaN, infinities and magnitudes beyond the host's ±1e30 range
    bool hidden;     // host writes into the hidden-settings fields
    bool hostile;
    // Lengths of a million samples and more: each frequency-domain rebuild then takes
    // a second, so only a few sequences get them.
    bool bigLengths;
};

struct InstanceState {
    bool loaded = false;
    bool started = false;
    int32_t blockLength = 512;
};

struct DecodeState {
    Flavour flavour;
    HostSetup setup;
    InstanceState instances[2];
    uint8_t target = 0;  // the instance the call being drawn goes to
    InstanceState& current() { return instances[target]; }
};

class Runner;  // sequence_runner.cpp

struct Operation {
    Op op;
    const char* name;
    // Of the 100 each draw is out of. A draw that lands on this row picks one of the
    // `variants` rows from here on, by a further draw; rows of weight 0 are drawn that
    // way, or made by the generator of a row above them.
    uint32_t weight;
    uint32_t variants;
    // Drawn: goes to the instance drawn for the call, and is skipped while that one is
    // not loaded. Second: always instance 1. Library: the library's own export.
    enum class Target : uint8_t { Drawn, Second, Library } target;
    // Draws the call's arguments (it may give another row's op); null: the op alone.
    Call (*generate)(Entropy& e, DecodeState& d);
    void (*run)(Runner& r, const Call& c, size_t at);
    // One line for a trace; null: "[target] name".
    void (*describe)(const Call& c, char* text, size_t size);
};

extern const Operation kOperations[];
extern const size_t kOperationCount;
// What a draw past every row's weight gives: the host refreshes its list.
constexpr Op kRemainingDraws = Op::Announce;

const Operation& operationOf(Op op);

// The rows' functions.
Call generateSetProperty(Entropy& e, DecodeState& d);
Call generateGetProperty(Entropy& e, DecodeState& d);
Call generateWriteHidden(Entropy& e, DecodeState& d);
Call generatePassHidden(Entropy& e, DecodeState& d);
Call generateSetPinType(Entropy& e, DecodeState& d);
Call generateSetSampleRate(Entropy& e, DecodeState& d);
Call generateSetBlockLength(Entropy& e, DecodeState& d);
Call generateProcessBlock(Entropy& e, DecodeState& d);
Call generateGetPinName(Entropy& e, DecodeState& d);
Call generateDescribePin(Entropy& e, DecodeState& d);
Call generateSendCommand(Entropy& e, DecodeState& d);
Call generateUnnamedSlot(Entropy& e, DecodeState& d);
Call generateDefaultProps(Entropy& e, DecodeState& d);
Call generateSecondInstance(Entropy& e, DecodeState& d);

void runSetProperty(Runner& r, const Call& c, size_t at);
void runGetProperty(Runner& r, const Call& c, size_t at);
void runWriteHidden(Runner& r, const Call& c, size_t at);
void runPassHidden(Runner& r, const Call& c, size_t at);
void runSetPinType(Runner& r, const Call& c, size_t at);
void runSetSampleRate(Runner& r, const Call& c, size_t at);
void runSetBlockLength(Runner& r, const Call& c, size_t at);
void runStart(Runner& r, const Call& c, size_t at);
void runStop(Runner& r, const Call& c, size_t at);
void runProcessBlock(Runner& r, const Call& c, size_t at);
void runAnnounce(Runner& r, const Call& c, size_t at);
void runGetName(Runner& r, const Call& c, size_t at);
void runGetPinName(Runner& r, const Call& c, size_t at);
void runDescribePin(Runner& r, const Call& c, size_t at);
void runSendCommand(Runner& r, const Call& c, size_t at);
void runUnnamedSlot(Runner& r, const Call& c, size_t at);
void runDefaultProps(Runner& r, const Call& c, size_t at);
void runLoadSecond(Runner& r, const Call& c, size_t at);
void runUnloadSecond(Runner& r, const Call& c, size_t at);

void describeSetProperty(const Call& c, char* text, size_t size);
void describeGetProperty(const Call& c, char* text, size_t size);
void describeWriteHidden(const Call& c, char* text, size_t size);
void describeSetPinType(const Call& c, char* text, size_t size);
void describeSetSampleRate(const Call& c, char* text, size_t size);
void describeSetBlockLength(const Call& c, char* text, size_t size);
void describeProcessBlock(const Call& c, char* text, size_t size);
void describeSidePin(const Call& c, char* text, size_t size);
void describeSendCommand(const Call& c, char* text, size_t size);
void describeUnnamedSlot(const Call& c, char* text, size_t size);
void describeDefaultProps(const Call& c, char* text, size_t size);

}  // namespace fuzz
