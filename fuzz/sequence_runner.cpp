/*
 * Plays one decoded call sequence against one or two hosted instances of the plug-in and gathers
 * counts, findings and a digest. runSequence() builds a Runner for the sequence; run() loads
 * instance 0, passes the calls in order to execute(), and unloads instance 1 before instance 0.
 * The operation's run function works through the Runner, which holds the report, the block buffer
 * and the flag for finite settings that both instances share. Blocks go through processBlock() to
 * judgeBlock() and then judgeSamples(), which keeps no state and can also be called on its own.
 */
#include "sequence_runner.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "operations.h"
#include "runner.h"
#include "sample_types.h"
#include "settings/property_ids.h"
#include "testhost.h"

namespace fuzz {

// The sum is written out field by field, so a counter added to the struct needs a line here or it
// stays out of the totals.
void Counts::add(const Counts& o)
{
    sequences += o.sequences;
    calls += o.calls;
    blocks += o.blocks;
    violations += o.violations;
    unwrittenSamples += o.unwrittenSamples;
    nonFiniteSamples += o.nonFiniteSamples;
    nonFiniteFromNonFinite += o.nonFiniteFromNonFinite;
    subnormalSamples += o.subnormalSamples;
    slowSequences += o.slowSequences;
}

namespace {

using testhost::format;

// A buffer the output kinds must fill completely: a DoubleBlock alone, or a SampleBlock
// with exactly one type bit. Other kinds write fewer elements (SingleValue) or have no
// defined width. Returns the sample width, or 0 when the block is not judged.
uint32_t widthOfJudged(uint32_t flags)
{
    if (flags == 0x0002)
        return testhost::kDoubleBlockWidth;
    // With the four type bits masked off, exactly 0x0001 must remain. 0x0041 passes with type
    // 0x40; 0x0140 leaves 0x0100 and is rejected. 0x0001 and 0x000D get past this test but fail
    // the next, having no type bit and two of them.
    if ((flags & ~0x006Cu) == 0x0001) {
        const uint32_t t = flags & 0x006C;
        if (t == 0x04 || t == 0x08 || t == 0x20 || t == 0x40)
            return testhost::typeWidth(t);
    }
    return 0;
}

// 64-bit FNV-1a: the xor comes before the multiply, and the result depends on the order of the
// bytes.
class Digest {
public:
    void add(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            h_ ^= b[i];
            h_ *= 0x100000001B3ull;
        }
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xCBF29CE484222325ull;
};

}  // namespace

// Built from the sequence's setup at each load, so a second instance starts from the same values
// as the first, whatever calls have changed since.
testhost::HostConfig Runner::config() const
{
    testhost::HostConfig c;
    c.blockLength = seq_.setup.blockLength;
    c.sampleRate = seq_.setup.sampleRate;
    c.representation = seq_.setup.representation;
    c.pinFlags = seq_.setup.pinFlags;
    c.pinCount = seq_.setup.pinCount;
    c.answer2 = kAnswer2;
    c.answer3 = kAnswer3;
    c.answer129 = kAnswer129;
    c.answer130 = kAnswer130;
    return c;
}

// The counter rises by the full amount even when the text is dropped: 500 unwritten samples in one
// block add 500 to the count but at most one line to the findings. The trace is not capped.
void Runner::finding(size_t at, const std::string& what, uint64_t* counter, uint64_t amount)
{
    *counter += amount;
    if (rep_.findings.size() < kMaxFindingsKept)
        rep_.findings.push_back(format("call %u: %s", static_cast<unsigned>(at), what.c_str()));
    if (opt_.trace)
        fprintf(opt_.trace, "    FINDING: %s\n", what.c_str());
}

// violationsSeen is a cursor into the host's list, so a violation is reported once, under the call
// after which it was first seen. With 2 seen and 5 in the list, entries 2 to 4 are reported.
void Runner::collectViolations(int index, size_t at)
{
    Instance& in = inst_[index];
    if (!in.host)
        return;
    const std::vector<std::string>& v = in.host->violations();
    for (; in.violationsSeen < v.size(); ++in.violationsSeen)
        finding(at, format("instance %d: %s", index, v[in.violationsSeen].c_str()), &rep_.counts.violations);
}

// The cursor goes back to 0 because the new host has a list of its own. On failure the host
// pointer is left empty, which the rest of the Runner reads as "not loaded". No call index is
// passed in, so the finding is filed under call 0.
bool Runner::loadInstance(int index)
{
    Instance& in = inst_[index];
    in.host.reset(new testhost::Host(config()));
    in.violationsSeen = 0;
    in.sampleRate = seq_.setup.sampleRate;
    in.blockLength = seq_.setup.blockLength;
    if (!in.host->load(11, 22)) {
        finding(0, format("instance %d: LoadEffect returned null", index), &rep_.counts.violations);
        in.host.reset();
        return false;
    }
    // A host fills its list right after creating the instance.
    in.host->announceProperties();
    return true;
}

void Runner::unloadInstance(int index, size_t at)
{
    Instance& in = inst_[index];
    if (!in.host)
        return;
    const int32_t r = in.host->unload();
    if (r != 1)
        finding(at, format("instance %d: UnLoadEffect returned %d, not 1", index, r), &rep_.counts.violations);
    // Must stand between unload() and reset(): unloading can add violations, and the reset
    // destroys the list that holds them.
    collectViolations(index, at);
    in.host.reset();
}

void Runner::judgeBlock(Instance& in, uint32_t flags, int32_t count, size_t at)
{
    // Every output kind writes the whole of these buffers when the block runs at all.
    const BlockVerdict v = judgeSamples(buffer_.data(), flags, count, kSentinel, in.sampleRate > 0);
    rep_.counts.subnormalSamples += v.subnormal;
    // The settings are read back only to explain a finding, so a block without one stops here, its
    // subnormals already counted.
    if (!v.unwritten && !v.nonFinite)
        return;
    const int32_t kind = in.host->getInt(kPropSignalOutput);
    const int32_t noise = in.host->getInt(kPropNoiseType);
    const unsigned mute = in.host->getByte(kPropMute);
    std::string where = format("(signal output %d, noise type %d, mute %u, sample rate %d, block length %d", kind, noise,
                               mute, in.sampleRate, in.blockLength);
    if (kind == kOutputSweep) {
        // The sweep's parameters, read back as the host would.
        testhost::Host& h = *in.host;
        where += format(", sweep law %d, domain %d, min %.17g Hz, max %.17g Hz, %d samples, %.17g s",
                        h.getInt(kPropSweepLaw), h.getInt(kPropDomain), h.getReal(kPropMinFrequency),
                        h.getReal(kPropMaxFrequency), h.getInt(kPropLengthSamples), h.getReal(kPropLengthSeconds));
    }
    where += ")";
    if (v.unwritten)
        finding(at,
                format("block (flags 0x%04X, count %d) left %llu samples unwritten, first at %d %s", flags, count,
                       static_cast<unsigned long long>(v.unwritten), v.firstUnwritten, where.c_str()),
                &rep_.counts.unwrittenSamples, v.unwritten);
    if (v.nonFinite) {
        // Once markNonFinite() has cleared finite_, it stays cleared for the rest of the sequence.
        // NaNs in later blocks are then tallied apart, with no finding.
        if (finite_)
            finding(at,
                    format("block (flags 0x%04X, count %d) holds %llu NaN/infinite samples from finite settings, first "
                           "at %d %s",
                           flags, count, static_cast<unsigned long long>(v.nonFinite), v.firstNonFinite, where.c_str()),
                    &rep_.counts.nonFiniteSamples, v.nonFinite);
        else
            rep_.counts.nonFiniteFromNonFinite += v.nonFinite;
    }
}

void Runner::processBlock(Instance& in, const Call& c, size_t at)
{
    uint32_t flags = c.flags;
    int32_t count = c.count;
    // The flags and count taken from the pin type pass through the same limits below as drawn
    // ones.
    if (c.b) {
        const PinBuffer& pin = in.host->pinType();
        flags = pin.flags;
        count = pin.count;
    }
    // A host never hands out more than it allocated; a hostile one may still pass a
    // negative count.
    count = std::min(count, 16384);
    if (!opt_.hostile)
        count = std::max(count, 0);

    // Room for count elements of the widest type (the type-bit writers write count
    // elements even for a SingleValue), and for the block length on a DoubleBlock,
    // whose buffered noise runs by the instance's block length.
    size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    if (flags & 0x0002)
        elements = std::max(elements, static_cast<size_t>(std::max(0, std::min(in.blockLength, kMaxRoomElements))));
    // A DoubleBlock of 64 with a block length of 512 gets 512 elements, 4096 bytes; a SampleBlock
    // of 64 gets 512 bytes. A count of 0 or less still gets 8 bytes.
    const size_t bytes = std::max<size_t>(elements * 8, 8);
    buffer_.resize(bytes);
    // The buffer is reused from block to block, so without a fresh fill old samples would pass for
    // newly written ones.
    buffer_.fill(kSentinel);

    PinBuffer pin = testhost::blockRecord(c.a ? nullptr : buffer_.data(), flags, count);
    const PinBuffer handed = pin;
    in.host->processBlock(&pin);
    ++rep_.counts.blocks;
    if (!buffer_.guardsIntact())
        finding(at, format("block (flags 0x%04X, count %d, room %u bytes, block length %d) wrote outside its buffer: %s",
                           flags, count, static_cast<unsigned>(bytes), in.blockLength, buffer_.damage().c_str()),
                &rep_.counts.violations);
    if (memcmp(&pin, &handed, sizeof pin) != 0)
        finding(at, "processBlock changed the PinBuffer record", &rep_.counts.violations);
    // Covers the whole room, not just count elements, so bytes left at the sentinel shape the
    // digest too.
    Digest d;
    d.add(buffer_.data(), bytes);
    const uint64_t h = d.value();
    digest(&h, sizeof h);

    // A block handed over with a null data pointer leaves the buffer all sentinel and would be
    // judged wholly unwritten, so it is left out.
    if (!opt_.hostile && c.a == 0 && in.host->started())
        judgeBlock(in, flags, count, at);
}

// Hashing the previous digest first chains the values, so their order matters as well as their
// content.
void Runner::digest(const void* bytes, size_t size)
{
    Digest d;
    const uint64_t prev = rep_.digest;
    d.add(&prev, sizeof prev);
    d.add(bytes, size);
    rep_.digest = d.value();
}

// hostOf() dereferences the host without a test, and this check is what lets Drawn rows use it.
// Second and Library rows run without the check. A skipped call still counts in run()'s total.
void Runner::execute(const Call& c, size_t at)
{
    const Operation& o = operationOf(c.op);
    if (o.target == Operation::Target::Drawn && !inst_[c.target].host)
        return;
    o.run(*this, c, at);
}

SequenceReport Runner::run()
{
    const auto began = std::chrono::steady_clock::now();
    rep_.counts.sequences = 1;
    // If instance 0 does not load, no call is run and the report holds just that finding.
    if (loadInstance(0)) {
        for (size_t i = 0; i < seq_.calls.size(); ++i) {
            const Call& c = seq_.calls[i];
            if (opt_.trace)
                fprintf(opt_.trace, "%4u %s\n", static_cast<unsigned>(i), describeCall(c).c_str());
            const auto callBegan = std::chrono::steady_clock::now();
            execute(c, i);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - callBegan).count();
            // The host is tested again here because the call just run may have unloaded it.
            if (opt_.trace && took > 0.05)
                fprintf(opt_.trace, "    (took %.3f s; length %d samples, domain %d)\n", took,
                        inst_[c.target].host ? inst_[c.target].host->getInt(kPropLengthSamples) : 0,
                        inst_[c.target].host ? inst_[c.target].host->getInt(kPropDomain) : 0);
            ++rep_.counts.calls;
            collectViolations(0, i);
            collectViolations(1, i);
        }
        // Findings from unloading carry the index one past the last call: "call 10" after calls 0
        // to 9.
        unloadInstance(1, seq_.calls.size());
        unloadInstance(0, seq_.calls.size());
    }
    rep_.judgedFinite = finite_;
    rep_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (rep_.seconds > 1.0)
        rep_.counts.slowSequences = 1;
    return rep_;
}

// The buffer must hold count elements of the judged width and have been filled with the same
// sentinel beforehand. Flags that are not judged, a count of 0 or less and null data give an empty
// verdict, with both first positions at -1.
BlockVerdict judgeSamples(const uint8_t* data, uint32_t flags, int32_t count, uint8_t sentinel, bool mustWrite)
{
    BlockVerdict out;
    const uint32_t w = widthOfJudged(flags);
    if (w == 0 || count <= 0 || !data)
        return out;
    auto unwritten = [&](int32_t i) {
        const uint8_t* e = data + static_cast<size_t>(i) * w;
        // One byte that differs is enough to call the element written.
        for (uint32_t k = 0; k < w; ++k)
            if (e[k] != sentinel)
                return false;
        return true;
    };
    const bool integer = (flags & 0x000C) != 0;
    if (mustWrite) {
        if (!integer) {
            // No computed float is plausibly the sentinel pattern.
            for (int32_t i = 0; i < count; ++i)
                if (unwritten(i)) {
                    if (out.firstUnwritten < 0)
                        out.firstUnwritten = i;
                    ++out.unwritten;
                }
        } else {
            // An integer sample may equal the pattern by chance; an unwritten stretch
            // shows as a run of them at the end of the block.
            int32_t i = count;
            while (i > 0 && unwritten(i - 1))
                --i;
            const int32_t run = count - i;
            // For 16 two-byte samples with number 3 matching by chance and 6 to 15 untouched, i
            // stops at 6 and the run of 10 is reported. A run of 7 would not be. In a block of 5
            // the limit drops to 5, so all of them must match.
            if (run >= std::min<int32_t>(count, w == 2 ? 8 : 2) && run > 0) {
                out.unwritten = static_cast<uint64_t>(run);
                out.firstUnwritten = i;
            }
        }
    }
    if (integer)
        return out;
    for (int32_t i = 0; i < count; ++i) {
        // An element still holding the sentinel is not output, so its value is not classified,
        // even when mustWrite is false.
        if (unwritten(i))
            continue;
        const uint8_t* e = data + static_cast<size_t>(i) * w;
        bool bad = false, sub = false;
        if (w == 8) {
            double v;
            memcpy(&v, e, 8);
            bad = !isfinite(v);
            sub = fpclassify(v) == FP_SUBNORMAL;
        } else {
            float v;
            memcpy(&v, e, 4);
            // A float target may overflow to infinity from large finite settings: nothing is clipped.
            bad = isnan(v);
            sub = fpclassify(v) == FP_SUBNORMAL;
        }
        if (bad) {
            if (out.firstNonFinite < 0)
                out.firstNonFinite = i;
            ++out.nonFinite;
        }
        if (sub)
            ++out.subnormal;
    }
    return out;
}

SequenceReport runSequence(const Sequence& sequence, const RunOptions& options)
{
    Runner r(sequence, options);
    return r.run();
}

uint32_t judgedWidth(uint32_t flags) { return widthOfJudged(flags); }

SequenceReport runSequenceOnFreshThread(const Sequence& sequence, const RunOptions& options)
{
    SequenceReport report;
    std::thread t([&] { report = runSequence(sequence, options); });
    // The lambda writes to report by reference, so the join has to come before the return. An
    // exception escaping the lambda would terminate the process rather than reach the caller.
    t.join();
    return report;
}

}  // namespace fuzz
