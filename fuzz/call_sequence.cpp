/*
 * Turns a stream of bytes into host calls, with each choice taken from an Entropy. decodeSequence
 * draws the host's setup first, then the sequence's flavour and length, and then one call at a
 * time: drawCall picks a row of kOperations by weight, and that row's generator fills in the
 * arguments. DecodeState carries the effect of earlier calls, such as started instances and the
 * current block length, into later draws. Adding, dropping or moving a draw shifts those after it,
 * so known seeds then decode to other calls.
 */
#include "call_sequence.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>

#include "operations.h"
#include "value_pools.h"
#include "settings/property_ids.h"
#include "settings/property_records.h"

namespace fuzz {

// ---- entropy ------------------------------------------------------------------------

uint32_t Entropy::u32()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
}

uint64_t Entropy::u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

uint32_t Entropy::below(uint32_t n)
{
    // No byte is spent where there is no choice, and n = 0 never reaches the remainder below.
    if (n <= 1)
        return 0;
    // Only as many bytes as n needs, so a fuzzer's mutations map to few choices each.
    uint32_t v = byte();
    if (n > 0x100)
        v |= static_cast<uint32_t>(byte()) << 8;
    if (n > 0x10000)
        v |= static_cast<uint32_t>(byte()) << 16;
    if (n > 0x1000000)
        v |= static_cast<uint32_t>(byte()) << 24;
    // The remainder favours low results a little: for n = 100, one byte gives 0..55 three ways and
    // 56..99 two ways, so chance(30) holds for 90 of 256 bytes.
    return v % n;
}

// 24 bits fit a double exactly, and the largest quotient is 16777215 / 16777216, so 1.0 never
// comes out.
double Entropy::unit() { return static_cast<double>(u32() >> 8) / 16777216.0; }

uint8_t SeedEntropy::byte()
{
    // One mixed word serves eight calls, lowest byte first.
    if (left_ == 0) {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word_ = z ^ (z >> 31);
        left_ = 8;
    }
    const uint8_t b = static_cast<uint8_t>(word_);
    word_ >>= 8;
    --left_;
    return b;
}

// ---- sequences ----------------------------------------------------------------------

namespace {

// Most hosts restore a preset first, and again when a rate comes back: a short sweep
// keeps the rebuilds cheap.
Call shortSweepCall(Entropy& e, uint8_t target)
{
    // The length lies from 0.002 to just under 0.052 seconds, which is 96 to 2496 samples at 48000
    // Hz.
    Call c;
    c.op = Op::SetProperty;
    c.target = target;
    c.id = kPropLengthSeconds;
    const double seconds = 0.002 + 0.05 * e.unit();
    memcpy(c.value, &seconds, 8);
    c.size = 8;
    return c;
}

Call generate(const Operation& o, Entropy& e, DecodeState& d)
{
    if (o.generate)
        return o.generate(e, d);
    Call c;
    c.op = o.op;
    return c;
}

Call drawCall(Entropy& e, DecodeState& d)
{
    // A roll of 45 loses 30, 7, 4 and 3 to the first rows, and the 1 left over is below
    // setPinType's weight of 3. A row of weight 0 is never taken here itself, only as a variant or
    // through another row's generator.
    uint32_t roll = e.below(100);
    for (size_t i = 0; i < kOperationCount; ++i) {
        const Operation& o = kOperations[i];
        if (roll >= o.weight) {
            roll -= o.weight;
            continue;
        }
        return generate(o.variants > 1 ? kOperations[i + e.below(o.variants)] : o, e, d);
    }
    return generate(operationOf(kRemainingDraws), e, d);
}

}  // namespace

Sequence decodeSequence(Entropy& e, const DecodeOptions& options)
{
    Sequence s;
    // The host the instance is constructed under.
    {
        static const int32_t kRates[] = {48000, 48000, 48000, 44100, 44100, 8000, 96000, 192000, 22050, 1, 30, 39, 40, 0, -1};
        static const int32_t kBlocks[] = {512, 512, 512, 256, 64, 1024, 4096, 1, 17, 0, 2027, 8192};
        s.setup.sampleRate = kRates[e.below(sizeof kRates / sizeof kRates[0])];
        s.setup.blockLength = kBlocks[e.below(sizeof kBlocks / sizeof kBlocks[0])];
        const int32_t reps[] = {1, 1, 2, 2, 0, 7};
        s.setup.representation = reps[e.below(6)];
        if (e.chance(30)) {
            s.setup.pinFlags = (e.chance(70) ? 0x0001u : 0x0100u) | kTypeBits[e.below(4)];
        }
        s.setup.pinCount = -1;
    }
    DecodeState d;
    d.setup = s.setup;
    Flavour& f = d.flavour;
    f.nonFinite = e.chance(50);
    f.hidden = e.chance(50);
    f.hostile = options.hostile;
    // The 10 percent draw happens only with the option set, so the option changes the rest of a
    // seed's sequence too.
    f.bigLengths = options.bigLengths && e.chance(10);

    const size_t maxCalls = options.maxCalls < kMaxCalls ? options.maxCalls : kMaxCalls;
    const size_t length = 1 + e.below(static_cast<uint32_t>(maxCalls));
    d.instances[0].loaded = true;
    d.instances[0].blockLength = s.setup.blockLength;
    if (!f.bigLengths)
        s.calls.push_back(shortSweepCall(e, 0));

    while (s.calls.size() < length && !e.exhausted()) {
        const uint8_t target = d.instances[1].loaded && e.chance(30) ? 1 : 0;
        d.target = target;
        InstanceState& st = d.current();
        Call c = drawCall(e, d);
        c.target = operationOf(c.op).target == Operation::Target::Second ? 1 : target;

        // Keep to the host's ordering unless told to break it.
        if (!options.hostile) {
            if (c.op == Op::ProcessBlock && !st.started)
                c = Call{Op::Start, target};
        }
        // A rate that comes back from 0 resets the length to ten seconds; keep it short
        // unless the sequence is one for big lengths.
        if (c.op == Op::SetSampleRate && !f.bigLengths && e.chance(95)) {
            // The rate goes out first, because it is what resets the length that the second call
            // shortens.
            s.calls.push_back(c);
            c = shortSweepCall(e, target);
        }
        if (c.op == Op::Start)
            st.started = true;
        if (c.op == Op::Stop)
            st.started = false;
        s.calls.push_back(c);
    }
    return s;
}

Sequence decodeSeed(uint64_t seed, const DecodeOptions& options)
{
    SeedEntropy e(seed);
    return decodeSequence(e, options);
}

const char* opName(Op op) { return operationOf(op).name; }

std::string describeCall(const Call& c)
{
    char text[256];
    const Operation& o = operationOf(c.op);
    if (o.describe)
        o.describe(c, text, sizeof text);
    else
        snprintf(text, sizeof text, "[%u] %s", c.target, o.name);
    return text;
}

}  // namespace fuzz
