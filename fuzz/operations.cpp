/*
 * Draws, runs and judges each kind of host call and words it for a trace. At decode time a
 * generator fills a Call from the entropy and the DecodeState; at run time the matching run
 * function passes it to the instance's host and reports wrong answers through Runner::violation,
 * with the call's position. The two phases share no memory: the block length and the loading of
 * the second instance are tracked once in DecodeState and again in the Runner, and both must
 * follow the same rules. The kOperations rows tie the functions of an operation together, and
 * operationOf finds a row by its Op.
 */
#include "operations.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runner.h"
#include "settings/property_ids.h"
#include "settings/property_records.h"
#include "testhost.h"
#include "value_pools.h"

namespace fuzz {

// Each operation in one place: how its arguments are drawn, how it is run and judged,
// and how it reads in a trace. The table of rows closes the file.

using testhost::format;

namespace {

// A setting beyond the host's ±1e30 range, or none: non-finite samples may then be fair.
bool nonFiniteOrHuge(double v) { return !isfinite(v) || fabs(v) > 1e30; }

// The name field of getName and VoZIRKDefProps: the text, zeros behind it, nothing past.
bool nameFieldRight(const char* name)
{
    // The literal offers 13 bytes to compare, its closing zero included, so kPluginNameSize must
    // not exceed that. The caller fills a larger buffer with kValuePattern first, and the byte
    // right behind the field must still hold it.
    return memcmp(name, "Sonivane\0\0\0\0", kPluginNameSize) == 0 &&
           static_cast<uint8_t>(name[kPluginNameSize]) == kValuePattern;
}

// Fields the hidden settings hand over, by signal output.
struct HiddenFieldCount {
    int32_t output;
    size_t fields;
};
// An output without a row is not judged by runPassHidden. The largest count must stay within the
// 32 field indices that generateWriteHidden draws.
const HiddenFieldCount kHiddenFieldCounts[] = {{kOutputNoise, 16},    {kOutputSilence, 23}, {kOutputPulse, 20},
                                               {kOutputConstant, 23}, {kOutputPureTone, 18}, {kOutputSweep, 15}};

}  // namespace

// ---- setProperty ---------------------------------------------------------------------------

Call generateSetProperty(Entropy& e, DecodeState& d)
{
    const int32_t id = pickId(e);
    return setPropertyCall(e, id, d.flavour, d.current().blockLength);
}

void runSetProperty(Runner& r, const Call& c, size_t at)
{
    // The plug-in gets a zero-padded copy, because it may write into the caller's value. The call
    // itself keeps the original for the comparison below.
    uint8_t room[kValueRoom] = {};
    memcpy(room, c.value, c.size);
    // Values of 8 and 40 bytes are read as one or five doubles. 1e31, an infinity or a NaN marks
    // the run, while exactly 1e30 does not.
    if (c.size == 8 || c.size == 40) {
        for (uint32_t k = 0; k < c.size / 8; ++k) {
            double v;
            memcpy(&v, c.value + 8 * k, 8);
            if (nonFiniteOrHuge(v))
                r.markNonFinite();
        }
    }
    r.hostOf(c).setProperty(c.id, room);
    // For the two harmonics arrays the plug-in is expected to put 0 in place of negative elements
    // in the caller's own memory. With {1, -2, 3, 0, 5} only element 1 is checked, and a NaN is
    // passed over because it does not compare below 0.
    if (c.id == kPropHarmonicsIndex || c.id == kPropHarmonicsAmplitude) {
        for (int k = 0; k < 5; ++k) {
            double before, after;
            memcpy(&before, c.value + 8 * k, 8);
            memcpy(&after, room + 8 * k, 8);
            if (before < 0 && after != 0)
                r.violation(at, format("setProperty(%d) left %g in element %d of the caller's array, not 0", c.id, after, k));
        }
    }
}

void describeSetProperty(const Call& c, char* text, size_t size)
{
    // A call carries no type, so the size picks the form. A size not listed leaves the value text
    // empty.
    char value[128] = "";
    if (c.size == 1) {
        snprintf(value, sizeof value, "byte %u", c.value[0]);
    } else if (c.size == 4) {
        int32_t v;
        memcpy(&v, c.value, 4);
        snprintf(value, sizeof value, "int %d", v);
    } else if (c.size == 8) {
        double v;
        memcpy(&v, c.value, 8);
        // 17 significant digits are enough to read the same double back; the array form below
        // prints six and is only a guide.
        snprintf(value, sizeof value, "real %.17g", v);
    } else if (c.size == 40) {
        double v[5];
        memcpy(v, c.value, 40);
        snprintf(value, sizeof value, "{%.6g, %.6g, %.6g, %.6g, %.6g}", v[0], v[1], v[2], v[3], v[4]);
    } else if (c.size == 60) {
        // The 60 bytes are read as 15 words, with the flags in word 1 and the count in word 3.
        uint32_t w[15];
        memcpy(w, c.value, 60);
        snprintf(value, sizeof value, "pin flags 0x%04X count %d", w[1], static_cast<int32_t>(w[3]));
    }
    snprintf(text, size, "[%u] setProperty(%d, %s)", c.target, c.id, value);
}

// ---- getProperty ---------------------------------------------------------------------------

Call generateGetProperty(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::GetProperty;
    // The rare full 32-bit id reaches ids the plug-in does not know, for which runGetProperty
    // still expects a result of 0.
    c.id = e.chance(95) ? static_cast<int32_t>(e.below(kPropertyCount)) : static_cast<int32_t>(e.u32());
    return c;
}

void runGetProperty(Runner& r, const Call& c, size_t at)
{
    uint8_t room[kValueRoom];
    // The fill does two jobs: it shows writes past the value, and it gives bytes the plug-in left
    // alone a fixed content, so that the digest is the same in each run.
    memset(room, kValuePattern, sizeof room);
    const int32_t result = r.hostOf(c).getProperty(c.id, room);
    const uint32_t size = propertyValueSize(c.id);
    if (result != 0)
        r.violation(at, format("getProperty(%d) returned %d, not 0", c.id, result));
    // Only the first stray byte is reported, since one long overrun would otherwise give a
    // violation for each byte.
    for (size_t i = size; i < kValueRoom; ++i)
        if (room[i] != kValuePattern) {
            r.violation(at, format("getProperty(%d) wrote byte %u, past its %u-byte value", c.id, static_cast<unsigned>(i),
                                   size));
            break;
        }
    // Only the value's own bytes enter the digest, which the determinism tests compare between two
    // runs.
    r.digest(room, size);
}

void describeGetProperty(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] getProperty(%d)", c.target, c.id);
}

// ---- writeHidden: host writes into the hidden-settings fields ------------------------------

Call generateWriteHidden(Entropy& e, DecodeState& d)
{
    Call c;
    // Returns a getProperty in place of drawing again, so the operation's share of the draw goes
    // to a harmless read.
    if (!d.flavour.hidden) {
        c.op = Op::GetProperty;
        c.id = static_cast<int32_t>(e.below(kPropertyCount));
        return c;
    }
    c.op = Op::WriteHidden;
    // The number of fields is not known until the call runs, so runWriteHidden reduces this index
    // modulo the list's size. With 32 values, even the longest list of 23 is reached in full.
    c.a = static_cast<int32_t>(e.below(32));
    // Random bytes, or a value the setters would never let through.
    const uint32_t kind = e.below(4);
    // All 8 bytes are always filled; how many are used depends on the field's size at run time. Of
    // the four kinds, 2 and 3 both choose a real.
    c.size = 8;
    if (kind == 0) {
        for (uint32_t i = 0; i < 8; ++i)
            c.value[i] = e.byte();
        // Mostly small as an integer: a random length in the millions makes every later
        // rebuild of the frequency-domain sweep slow.
        if (!d.flavour.bigLengths && e.chance(80))
            c.value[2] = c.value[3] = 0;
    } else if (kind == 1) {
        static const int32_t kInts[] = {-1, INT_MIN, INT_MAX, 2, 21, 1 << 30, 1000, 0, 1 << 24};
        const int32_t v = kInts[e.below(sizeof kInts / sizeof kInts[0])];
        // The integer is stored twice, so an 8-byte slot made of two integers gets it in both.
        memcpy(c.value, &v, 4);
        memcpy(c.value + 4, &v, 4);
    } else {
        static const double kReals[] = {NAN, INFINITY, -INFINITY, -1.0, 0.0, 1e300, 5e-324, 1e-9, 123456.0};
        const double v = kReals[e.below(sizeof kReals / sizeof kReals[0])];
        memcpy(c.value, &v, 8);
    }
    return c;
}

void runWriteHidden(Runner& r, const Call& c, size_t)
{
    const std::vector<testhost::Host::HiddenField>& fields = r.hostOf(c).hiddenFields();
    // The list is empty until one of the passHiddenSettings calls has filled it, and the write is
    // then skipped.
    if (fields.empty())
        return;
    const testhost::Host::HiddenField& f = fields[static_cast<size_t>(c.a) % fields.size()];
    if (f.size <= 0 || !f.address)
        return;
    size_t offset = 0;
    // A field of up to 8 bytes is written from its start, with no more than its own size. A longer
    // one is treated as slots of 8 bytes: with 40 bytes and a = 7, slot 7 % 5 = 2 is hit, which is
    // bytes 16 to 23. The slot count is rounded down, so the write ends inside the field.
    size_t n = std::min<size_t>(static_cast<size_t>(f.size), 8);
    if (f.size > 8)
        offset = 8 * (static_cast<size_t>(c.a) % (static_cast<size_t>(f.size) / 8));
    memcpy(static_cast<uint8_t*>(f.address) + offset, c.value, n);
    // Marked whatever the value, because bytes that bypass the setters can give any number, even
    // when they look tame.
    r.markNonFinite();
}

void describeWriteHidden(const Call& c, char* text, size_t size)
{
    // The trace shows the index as drawn, before the reduction to the list's size, and the bytes
    // as one 64-bit number.
    uint64_t v;
    memcpy(&v, c.value, 8);
    snprintf(text, size, "[%u] host writes field %d of the hidden settings: bytes 0x%016llX", c.target, c.a,
             static_cast<unsigned long long>(v));
}

// ---- passHiddenSettings13 and 14 -----------------------------------------------------------

Call generatePassHidden(Entropy& e, DecodeState&)
{
    Call c;
    // Both rows share this generator, and the row with weight 0 exists so that operationOf can
    // find the second Op.
    c.op = e.chance(50) ? Op::PassHidden13 : Op::PassHidden14;
    return c;
}

void runPassHidden(Runner& r, const Call& c, size_t at)
{
    testhost::Host& h = r.hostOf(c);
    // The output is read before the call, because the expected number of fields depends on the
    // output selected at that moment.
    const int32_t kind = h.getInt(kPropSignalOutput);
    if (c.op == Op::PassHidden13)
        h.passHiddenSettings13();
    else
        h.passHiddenSettings14();
    for (const HiddenFieldCount& e : kHiddenFieldCounts)
        if (e.output == kind && h.hiddenFields().size() != e.fields)
            r.violation(at, format("%s passed %u fields for signal output %d, not %u", opName(c.op),
                                   static_cast<unsigned>(h.hiddenFields().size()), kind, static_cast<unsigned>(e.fields)));
}

// ---- setPinType ----------------------------------------------------------------------------

Call generateSetPinType(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetPinType;
    c.a = pickSelector(e);
    c.flags = pickFlags(e);
    c.count = pickPinCount(e, d.current().blockLength);
    return c;
}

void runSetPinType(Runner& r, const Call& c, size_t at)
{
    // Starts from zeros, so the words not set here have a fixed content. Word 4 repeats the count,
    // as runDescribePin also expects of the record it gets back.
    PinBuffer rec{};
    rec.flags = c.flags;
    rec.count = c.count;
    rec.word4 = static_cast<uint32_t>(c.count);
    const int32_t result = r.hostOf(c).setPinType(c.a, &rec);
    if (result != 0)
        r.violation(at, format("setPinType returned %d, not 0", result));
}

void describeSetPinType(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setPinType(selector %d, flags 0x%04X, count %d)", c.target, c.a, c.flags, c.count);
}

// ---- setSampleRate -------------------------------------------------------------------------

Call generateSetSampleRate(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetSampleRate;
    c.a = pickRate(e, d.flavour);
    c.b = pickSelector(e);
    return c;
}

void runSetSampleRate(Runner& r, const Call& c, size_t)
{
    r.hostOf(c).setSampleRate(c.a, c.b);
    // The host passes on each selector, but only selector 1 changes the rate that the runner keeps
    // for this instance.
    if (c.b == 1)
        r.instanceOf(c).sampleRate = c.a;
}

void describeSetSampleRate(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setSampleRate(%d, %d)", c.target, c.a, c.b);
}

// ---- setBlockLength ------------------------------------------------------------------------

Call generateSetBlockLength(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetBlockLength;
    c.a = pickBlockLength(e);
    c.b = pickSelector(e);
    // Updated while decoding, so that later draws of block and pin counts relate to the new
    // length. The condition must match the one in runSetBlockLength, or the two phases would
    // disagree about the current length.
    if (c.b == 1)
        d.current().blockLength = c.a;
    return c;
}

void runSetBlockLength(Runner& r, const Call& c, size_t)
{
    testhost::Host& h = r.hostOf(c);
    h.setBlockLength(c.a, c.b);
    if (c.b == 1) {
        // runDescribePin judges the record against this value.
        r.instanceOf(c).blockLength = c.a;
        // A real host's blocks follow its announced length.
        h.config().blockLength = c.a;
    }
}

void describeSetBlockLength(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setBlockLength(%d, %d)", c.target, c.a, c.b);
}

// ---- start and stop ------------------------------------------------------------------------

void runStart(Runner& r, const Call& c, size_t) { r.hostOf(c).start(); }

void runStop(Runner& r, const Call& c, size_t) { r.hostOf(c).stop(); }

// ---- processBlock --------------------------------------------------------------------------

Call generateProcessBlock(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::ProcessBlock;
    c.a = e.chance(3) ? 1 : 0;
    c.b = e.chance(60) ? 1 : 0;
    // Flags and count are drawn even when b says to use the pin type's, so b does not change how
    // many bytes the call takes from the source.
    c.flags = pickFlags(e);
    c.count = pickCount(e, d.current().blockLength);
    return c;
}

// The checks of the output live in the Runner, as they need the state of the instance across
// blocks.
void runProcessBlock(Runner& r, const Call& c, size_t at) { r.processBlock(r.instanceOf(c), c, at); }

void describeProcessBlock(const Call& c, char* text, size_t size)
{
    // With b set, the drawn flags and count play no part, so the trace leaves them out.
    if (c.b)
        snprintf(text, size, "[%u] processBlock(pin type's flags and count%s)", c.target, c.a ? ", null data" : "");
    else
        snprintf(text, size, "[%u] processBlock(flags 0x%04X, count %d%s)", c.target, c.flags, c.count,
                 c.a ? ", null data" : "");
}

// ---- announceProperties --------------------------------------------------------------------

void runAnnounce(Runner& r, const Call& c, size_t) { r.hostOf(c).announceProperties(); }

// ---- getName -------------------------------------------------------------------------------

void runGetName(Runner& r, const Call& c, size_t at)
{
    // The four extra bytes give nameFieldRight a filled byte to look at behind the field.
    char name[kPluginNameSize + 4];
    memset(name, kValuePattern, sizeof name);
    r.hostOf(c).getName(name);
    if (!nameFieldRight(name))
        r.violation(at, "getName wrote a wrong name field");
}

// ---- getPinName and describePin ------------------------------------------------------------

Call generateGetPinName(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::GetPinName;
    // Side and pin both run over 0..2, so most pairs name no pin and check that the text stays
    // untouched.
    c.a = static_cast<int32_t>(e.below(3));
    c.b = static_cast<int32_t>(e.below(3));
    return c;
}

void runGetPinName(Runner& r, const Call& c, size_t at)
{
    char text[16];
    memset(text, kValuePattern, sizeof text);
    const bool result = r.hostOf(c).getPinName(c.a, c.b, text);
    if (!result)
        r.violation(at, "getPinName returned false");
    // Only side 0, pin 1 has a name. The result must be true for the other pairs as well.
    const bool named = c.a == 0 && c.b == 1;
    // Seven bytes take in the closing zero, and the eighth must still hold the fill, so neither a
    // missing terminator nor a longer text passes.
    if (named && (memcmp(text, "Output", 7) != 0 || static_cast<uint8_t>(text[7]) != kValuePattern))
        r.violation(at, "getPinName(0, 1) did not write exactly \"Output\"");
    if (!named)
        for (char ch : text)
            if (static_cast<uint8_t>(ch) != kValuePattern) {
                r.violation(at, format("getPinName(%d, %d) wrote into the text", c.a, c.b));
                break;
            }
}

Call generateDescribePin(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::DescribePin;
    c.a = static_cast<int32_t>(e.below(3));
    // Pin 1 is the one that gets described. The rest of the draw gives -1..2, so it covers pins on
    // both sides of it.
    c.b = e.chance(70) ? 1 : static_cast<int32_t>(e.below(4)) - 1;
    return c;
}

void runDescribePin(Runner& r, const Call& c, size_t at)
{
    PinBuffer rec;
    memset(&rec, kValuePattern, sizeof rec);
    // The copy is taken before the call, so that a refusal can be checked byte for byte.
    PinBuffer before = rec;
    const int32_t result = r.hostOf(c).describePin(c.a, c.b, &rec);
    const int32_t blockLength = r.instanceOf(c).blockLength;
    // The side plays no part in what is expected: pin 1 must give a full record for any side. Only
    // the low byte of word 2 is compared, and count and word 4 must both equal the block length
    // last announced with selector 1.
    if (c.b == 1) {
        if (result != 1 || rec.flags != 2 || (rec.word2 & 0xFF) != 1 || rec.count != blockLength ||
            rec.word4 != static_cast<uint32_t>(blockLength))
            r.violation(at, format("describePin(%d, 1) gave %d, flags %u, count %d, word 4 %u (block length %d)", c.a,
                                   result, rec.flags, rec.count, rec.word4, blockLength));
    } else if (result != -1 || memcmp(&rec, &before, sizeof rec) != 0) {
        r.violation(at, format("describePin(%d, %d) gave %d or wrote the record", c.a, c.b, result));
    }
}

void describeSidePin(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] %s(side %d, pin %d)", c.target, opName(c.op), c.a, c.b);
}

// ---- sendCommand ---------------------------------------------------------------------------

Call generateSendCommand(Entropy& e, DecodeState&)
{
    static const int32_t kCodes[] = {2, 3, 129, 130};
    Call c;
    c.op = Op::SendCommand;
    c.a = kCodes[e.below(4)];
    // Only commands 2 and 3 take arguments, but the draw is made for all four codes.
    c.b = static_cast<int32_t>(e.u32());
    return c;
}

void runSendCommand(Runner& r, const Call& c, size_t at)
{
    testhost::Host& h = r.hostOf(c);
    int32_t result = 0, want = 0;
    // Commands 2 and 3 must answer like 129 and 130, whatever their arguments. The second argument
    // is the complement of the first, so the two always differ.
    switch (c.a) {
    case 2: result = h.sendCommand2(c.b, ~c.b); want = kAnswer129; break;
    case 3: result = h.sendCommand3(c.b, ~c.b); want = kAnswer130; break;
    case 129: result = h.sendCommand129(); want = kAnswer129; break;
    default: result = h.sendCommand130(); want = kAnswer130; break;
    }
    if (result != want)
        r.violation(at, format("sendCommand%d returned %d, not %d", c.a, result, want));
}

void describeSendCommand(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] sendCommand%d", c.target, c.a);
}

// ---- the unnamed slots ---------------------------------------------------------------------

Call generateUnnamedSlot(Entropy& e, DecodeState&)
{
    static const int32_t kSlots[] = {13, 14, 15, 16, 21, 23, 24};
    Call c;
    c.op = Op::UnnamedSlot;
    c.a = kSlots[e.below(7)];
    return c;
}

void runUnnamedSlot(Runner& r, const Call& c, size_t at)
{
    const int32_t result = r.hostOf(c).callUnnamedSlot(c.a);
    // Slots 15 and 16 must answer 1, and the other slots in kSlots 0.
    const int32_t want = (c.a == 15 || c.a == 16) ? 1 : 0;
    if (result != want)
        r.violation(at, format("slot %d returned %d, not %d", c.a, result, want));
}

void describeUnnamedSlot(const Call& c, char* text, size_t size) { snprintf(text, size, "[%u] slot %d", c.target, c.a); }

// ---- VoZIRKDefProps ------------------------------------------------------------------------

Call generateDefaultProps(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::DefaultProps;
    c.a = e.chance(50) ? 1 : 0;
    return c;
}

void runDefaultProps(Runner& r, const Call& c, size_t at)
{
    char name[kPluginNameSize + 4];
    memset(name, kValuePattern, sizeof name);
    // The start values differ from the expected results, so a field the library does not write is
    // noticed. Number must turn from -5 to 75, and the -3 words to 0, 1 and 1.
    int32_t number = -5;
    DefaultProperties record;
    record.word0 = record.outputPins = record.word4 = -3;
    // Words 2 and 3 work the other way round: the library must leave them alone, so 7 and 9 have
    // to survive the call.
    record.word2 = 7;
    record.word3 = 9;
    // Goes to the library and not to an instance. Name and number are checked with a null record
    // too; only the record's own checks are skipped.
    testhost::sharedLibrary().defaultProperties(name, &number, c.a ? nullptr : &record);
    if (!nameFieldRight(name))
        r.violation(at, "VoZIRKDefProps wrote a wrong name field");
    if (number != 75)
        r.violation(at, format("VoZIRKDefProps number %d, not 75", number));
    if (!c.a && (record.word0 != 0 || record.outputPins != 1 || record.word4 != 1 || record.word2 != 7 ||
                 record.word3 != 9))
        r.violation(at, format("VoZIRKDefProps record {%d, %d, %d, %d, %d}", record.word0, record.outputPins,
                               record.word2, record.word3, record.word4));
}

void describeDefaultProps(const Call& c, char* text, size_t size)
{
    // No instance number is printed, because the call's target has no meaning here.
    snprintf(text, size, "VoZIRKDefProps(record %s)", c.a ? "null" : "present");
}

// ---- the second instance -------------------------------------------------------------------

Call generateSecondInstance(Entropy&, DecodeState& d)
{
    Call c;
    InstanceState& second = d.instances[1];
    // One generator serves both rows and picks the Op by the decoder's own record of the second
    // instance, so loads and unloads take turns. It draws nothing from the entropy.
    if (!second.loaded) {
        c.op = Op::LoadSecond;
        // Resets what an earlier second instance left behind, such as its started mark. The block
        // length goes back to the setup's, as the new instance has not heard any later
        // announcement.
        second = InstanceState();
        second.loaded = true;
        second.blockLength = d.setup.blockLength;
    } else {
        c.op = Op::UnloadSecond;
        second.loaded = false;
    }
    return c;
}

void runLoadSecond(Runner& r, const Call& c, size_t)
{
    // Loads only into an empty place, so an instance that is already there is not replaced.
    if (!r.instanceOf(c).host)
        r.loadInstance(1);
}

void runUnloadSecond(Runner& r, const Call&, size_t at) { r.unloadInstance(1, at); }

// ---- the table ----------------------------------------------------------------------

namespace {
constexpr Operation::Target kDrawn = Operation::Target::Drawn;
// decodeSequence sends these calls to instance 1, whichever instance was drawn. All others keep
// the drawn target.
constexpr Operation::Target kSecond = Operation::Target::Second;
constexpr Operation::Target kLibrary = Operation::Target::Library;
}  // namespace

// In the order of the draw: a draw of 0..99 takes the first row whose running sum of
// weights exceeds it.
const Operation kOperations[] = {
    // op, name, weight, variants, target, generate, run, describe
    {Op::SetProperty, "setProperty", 30, 1, kDrawn, generateSetProperty, runSetProperty, describeSetProperty},
    {Op::GetProperty, "getProperty", 7, 1, kDrawn, generateGetProperty, runGetProperty, describeGetProperty},
    // Without hidden writes in the sequence's flavour, a getProperty instead.
    {Op::WriteHidden, "writeHidden", 4, 1, kDrawn, generateWriteHidden, runWriteHidden, describeWriteHidden},
    // Either of the two, half and half.
    {Op::PassHidden13, "passHiddenSettings13", 3, 1, kDrawn, generatePassHidden, runPassHidden, nullptr},
    {Op::PassHidden14, "passHiddenSettings14", 0, 1, kDrawn, generatePassHidden, runPassHidden, nullptr},
    {Op::SetPinType, "setPinType", 3, 1, kDrawn, generateSetPinType, runSetPinType, describeSetPinType},
    {Op::SetSampleRate, "setSampleRate", 2, 1, kDrawn, generateSetSampleRate, runSetSampleRate, describeSetSampleRate},
    {Op::SetBlockLength, "setBlockLength", 2, 1, kDrawn, generateSetBlockLength, runSetBlockLength,
     describeSetBlockLength},
    {Op::Start, "start", 5, 1, kDrawn, nullptr, runStart, nullptr},
    {Op::Stop, "stop", 2, 1, kDrawn, nullptr, runStop, nullptr},
    {Op::ProcessBlock, "processBlock", 30, 1, kDrawn, generateProcessBlock, runProcessBlock, describeProcessBlock},
    {Op::Announce, "announceProperties", 2, 1, kDrawn, nullptr, runAnnounce, nullptr},
    // The host's inquiries, one of six alike.
    {Op::GetName, "getName", 6, 6, kDrawn, nullptr, runGetName, nullptr},
    {Op::GetPinName, "getPinName", 0, 1, kDrawn, generateGetPinName, runGetPinName, describeSidePin},
    {Op::DescribePin, "describePin", 0, 1, kDrawn, generateDescribePin, runDescribePin, describeSidePin},
    {Op::SendCommand, "sendCommand", 0, 1, kDrawn, generateSendCommand, runSendCommand, describeSendCommand},
    {Op::UnnamedSlot, "unnamedSlot", 0, 1, kDrawn, generateUnnamedSlot, runUnnamedSlot, describeUnnamedSlot},
    {Op::DefaultProps, "VoZIRKDefProps", 0, 1, kLibrary, generateDefaultProps, runDefaultProps, describeDefaultProps},
    // Loads the second instance, or unloads it when it is loaded.
    {Op::LoadSecond, "LoadEffect(second)", 2, 1, kSecond, generateSecondInstance, runLoadSecond, nullptr},
    {Op::UnloadSecond, "UnLoadEffect(second)", 0, 1, kSecond, generateSecondInstance, runUnloadSecond, nullptr},
};
// The weights add up to 98, so rolls 98 and 99 run past the last row and go to kRemainingDraws in
// drawCall. A weight raised by more than 2 in total would cut into the last rows. The six rows
// from getName on must stay together, because its variants are found by adding 0..5 to its index.
const size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

// Each Op needs a row, including those with weight 0, since decoding and tracing look rows up
// here. An Op without one ends the process. The reference points into the constant table and stays
// valid.
const Operation& operationOf(Op op)
{
    for (const Operation& o : kOperations)
        if (o.op == op)
            return o;
    fprintf(stderr, "validator: operation %d has no row\n", static_cast<int>(op));
    abort();
}

}  // namespace fuzz
