// The validator's stricter checks, each shown catching a real fault of a fake plug-in
// that lives in this process and misbehaves on request.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include <string>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;
using testhost::Library;

// One switch for two slots: fakeProcessBlock acts on the values from writePastEnd to
// leaveX87ExceptionPending, fakeSetProperty on the four scribble values. Each slot ignores the
// other's faults through its default case, so a fault stays dormant until the host calls the right
// slot.
enum class Fault {
    none,
    writePastEnd,
    writeBeforeStart,
    writeHalf,
    changeMxcsr,
    changeFpcw,
    leaveX87Value,
    leaveX87ExceptionPending,
    scribbleLabel,
    scribbleRange,
    scribbleItem,
    scribbleChoice,
};

// The head must stay the first member, because fake() casts between the two addresses. The
// descriptors and the records they point to live in the same object, so it must not be copied or
// moved once fakeLoad has linked them.
struct FakeEffect {
    VoEffect head;
    Fault fault;
    PropertyDescriptor descriptors[2];
    PropertyRange range;
    ComboList list;
    ComboItem items[2];
    int32_t choices[2];
};

FakeEffect* fake(VoEffect* e) { return reinterpret_cast<FakeEffect*>(e); }
// Host callbacks carry addresses in a 32-bit argument, so this keeps the whole pointer only where
// pointers are 32 bits wide.
int32_t address(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// Slots that do nothing, one per argument count: the pop count is all the convention sees.
int32_t SV_STDCALL words1(uint32_t) { return 0; }
int32_t SV_STDCALL words2(uint32_t, uint32_t) { return 0; }
int32_t SV_STDCALL words3(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t SV_STDCALL words4(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t SV_STDCALL words5(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t SV_STDCALL words8(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t SV_STDCALL words12(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t, uint32_t)
{
    return 0;
}
// Hands back the object, which the host checks after slot 0, but frees nothing: the memory belongs
// to fakeUnload.
void* SV_THISCALL fakeDestroy(VoEffect* self, uint32_t) { return self; }
// Slot 0 declared like the others: it takes the object from the stack, not from ECX.
void* SV_STDCALL stdcallDestroy(VoEffect* self, uint32_t) { return self; }

// Zeroes one element of the width given by the pin's flags. The index is deliberately unchecked:
// with eight doubles, index 8 covers bytes 0 to 7 past the end and index -1 covers bytes -8 to -1.
void writeElement(PinBuffer& pin, int32_t index)
{
    const size_t w = testhost::sampleWidth(pin.flags);
    // Both factors are signed, so that index -1 gives a negative offset instead of a huge unsigned
    // one.
    memset(static_cast<uint8_t*>(pin.data) + static_cast<ptrdiff_t>(index) * static_cast<ptrdiff_t>(w), 0, w);
}

// Writes the block properly first and misbehaves afterwards, so a test sees the one fault and no
// missing samples beside it. The exception is writeHalf, which only shortens the loop.
int32_t SV_STDCALL fakeProcessBlock(VoEffect* self, int32_t, PinBuffer** outputs, int32_t)
{
    PinBuffer& pin = *outputs[0];
    const Fault f = fake(self)->fault;
    // With a count of 10, elements 0 to 4 are written and 5 to 9 keep what the host put there.
    const int32_t n = f == Fault::writeHalf ? pin.count / 2 : pin.count;
    for (int32_t i = 0; i < n; ++i)
        writeElement(pin, i);
    switch (f) {
    case Fault::writePastEnd:
        writeElement(pin, pin.count);
        break;
    case Fault::writeBeforeStart:
        writeElement(pin, -1);
        break;
    case Fault::changeMxcsr:
        // From the default word 0x1F80 this makes 0x9FC0, the pair of values the test looks for in
        // the message.
        _mm_setcsr(_mm_getcsr() | 0x8040u);  // flush to zero, denormals are zero
        break;
    case Fault::changeFpcw: {
        uint16_t cw;
        asm volatile("fnstcw %0" : "=m"(cw));
        // Clears the precision field only: 0x037F becomes 0x007F. The exception masks stay as they
        // were.
        cw = static_cast<uint16_t>(cw & ~0x0300u);  // 24-bit precision
        asm volatile("fldcw %0" : : "m"(cw));
        break;
    }
    case Fault::leaveX87Value:
        // The pushed value is never popped, although the x87 stack has to be empty when a function
        // returns an integer.
        asm volatile("fld1");
        break;
    case Fault::leaveX87ExceptionPending: {
        // 1/0 under masked exceptions sets the zero-divide flag; the caller's control
        // word, loaded back as it was, leaves it pending for the caller's next x87
        // instruction.
        uint16_t caller;
        // All six exceptions are masked here, so the division sets its flag without trapping
        // inside the fake.
        const uint16_t masked = 0x037F;
        // In AT&T syntax this fdivrp divides st(1) by st(0), that is 1 by 0. The fstp drops the
        // infinity, so the register stack is empty again and the pending exception is the only
        // trace. It is pending only if the caller's control word leaves zero-divide unmasked.
        asm volatile("fnstcw %0\n\tfldcw %1\n\tfld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)\n\tfldcw %0"
                     : "=m"(caller)
                     : "m"(masked)
                     : "memory");
        break;
    }
    default:
        break;
    }
    return 1;
}

// The same block, but the caller is left to pop the arguments.
int32_t __attribute__((cdecl)) cdeclProcessBlock(VoEffect* self, int32_t a, PinBuffer** outputs, int32_t b)
{
    // The inner stdcall function pops its own copy of the arguments. This one returns without
    // popping, so its four 4-byte arguments stay on the stack: the 16 bytes that the test expects
    // in the message.
    return fakeProcessBlock(self, a, outputs, b);
}

// The property id and the value are ignored, so any property the host sets triggers the chosen
// scribble.
void SV_STDCALL fakeSetProperty(VoEffect* self, int32_t, void*, int32_t)
{
    FakeEffect* e = fake(self);
    switch (e->fault) {
    case Fault::scribbleLabel:
        // The label is "Fake 0", so index 5 holds the character 0: the byte goes from 0x30 to
        // 0x58.
        e->descriptors[0].label[5] = 'X';
        break;
    case Fault::scribbleRange:
        // Going from 1.0 to 2.0 changes only the top two bytes of the double, 6 and 7. The maximum
        // starts at byte 16 of the record, so the first difference is at byte 22.
        e->range.maximum = 2.0;
        break;
    case Fault::scribbleItem:
        // Turns "Item 1" into "Qtem 1", 0x49 into 0x51. The test counts this byte from the start
        // of the whole item array, hence its offset of 288.
        e->items[1].label[0] = 'Q';
        break;
    case Fault::scribbleChoice:
        // Both values fit in the low byte, which comes first in memory, so only byte 0 differs:
        // 0x01 becomes 0x09.
        e->choices[1] = 9;
        break;
    default:
        break;
    }
}

// Sends the real addresses of both descriptors. They have to lie inside the object, since the host
// reports a descriptor that does not.
void SV_STDCALL fakeAnnounce(VoEffect* self)
{
    FakeEffect* e = fake(self);
    for (int32_t id = 0; id < 2; ++id)
        self->hostCallback(self, kHostAnnounceProperty, id, address(&e->descriptors[id]));
}

// The position in the array is the slot number, and each filler must take as many words as the
// host pushes for that slot, the object included. A filler with one word too many would pop 4
// bytes extra and be reported as a stack fault in tests that want a clean run. The copy through
// void pointers avoids a cast to each slot's own type.
SlotTable makeSlots()
{
    void* raw[26] = {
        reinterpret_cast<void*>(fakeDestroy), reinterpret_cast<void*>(words2), reinterpret_cast<void*>(words1),
        reinterpret_cast<void*>(fakeProcessBlock), reinterpret_cast<void*>(words1), reinterpret_cast<void*>(words4),
        reinterpret_cast<void*>(words1), reinterpret_cast<void*>(words1), reinterpret_cast<void*>(words3),
        reinterpret_cast<void*>(words3), reinterpret_cast<void*>(fakeSetProperty), reinterpret_cast<void*>(words3),
        reinterpret_cast<void*>(words4), reinterpret_cast<void*>(words1), reinterpret_cast<void*>(words2),
        reinterpret_cast<void*>(words8), reinterpret_cast<void*>(words3), reinterpret_cast<void*>(words1),
        reinterpret_cast<void*>(words1), reinterpret_cast<void*>(words3), reinterpret_cast<void*>(words3),
        reinterpret_cast<void*>(words4), reinterpret_cast<void*>(words4), reinterpret_cast<void*>(words12),
        reinterpret_cast<void*>(words5), reinterpret_cast<void*>(fakeAnnounce),
    };
    SlotTable t;
    // Adding or removing a slot in SlotTable stops the build here instead of shifting the entries.
    static_assert(sizeof raw == sizeof t, "26 slots");
    memcpy(&t, raw, sizeof t);
    return t;
}

const SlotTable kSlots = makeSlots();
const SlotTable kCdeclBlockSlots = [] {
    SlotTable t = makeSlots();
    // The detour through a void pointer forces a function of another calling convention into the
    // slot; the types alone would not allow it.
    t.processBlock = reinterpret_cast<decltype(t.processBlock)>(reinterpret_cast<void*>(cdeclProcessBlock));
    return t;
}();
const SlotTable kMissingSlots = [] {
    SlotTable t = makeSlots();
    t.slot13 = nullptr;
    t.stop = nullptr;
    return t;
}();

const SlotTable kStdcallDestroySlots = [] {
    SlotTable t = makeSlots();
    t.destroy = reinterpret_cast<decltype(t.destroy)>(reinterpret_cast<void*>(stdcallDestroy));
    return t;
}();

const SlotTable* g_table = &kSlots;  // the table the next fake object gets

VoEffect* SV_STDCALL fakeLoad(HostCallback callback, int32_t, int32_t)
{
    // The empty braces zero the whole object, so every new fake starts with Fault::none.
    FakeEffect* e = new FakeEffect{};
    e->head.slots = g_table;
    e->head.hostCallback = callback;
    for (int32_t id = 0; id < 2; ++id) {
        snprintf(e->descriptors[id].label, kLabelSize, "Fake %d", static_cast<int>(id));
        e->descriptors[id].descriptorFlag = 1;
        e->descriptors[id].valueType = kIntegerValue;
        e->descriptors[id].valueSize = 4;
        e->descriptors[id].id = id;
    }
    // The 1.0 is the maximum, which the scribbleRange fault later raises to 2.0.
    e->range = PropertyRange{kRangeKind, 32, 1, {}, 1.0, 0.0};
    e->descriptors[0].format = &e->range;
    e->list = ComboList{kListKind, 16, 2, e->items};
    for (int k = 0; k < 2; ++k) {
        snprintf(e->items[k].label, kLabelSize, "Item %d", k);
        e->choices[k] = k;
        e->items[k].choiceValue = &e->choices[k];
    }
    e->descriptors[1].format = &e->list;
    return &e->head;
}

int32_t SV_STDCALL fakeUnload(VoEffect* e)
{
    delete fake(e);
    return 1;
}

void SV_STDCALL fakeDefaults(char*, int32_t*, DefaultProperties*) {}

// True if a single violation contains all the parts, in any order. Parts spread over several
// violations do not count, so a test can tie a fault to its block or slot.
bool mentions(const Host& host, const std::vector<std::string>& parts)
{
    for (const std::string& v : host.violations()) {
        bool all = true;
        for (const std::string& p : parts)
            all = all && v.find(p) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

std::string allOf(const Host& host)
{
    std::string all;
    for (const std::string& v : host.violations())
        all += v + "\n";
    return all;
}

class Validator : public ::testing::Test {
protected:
    // Setting g_table in the body is early enough, because the object is only created by
    // host.load() in SetUp. Each fixture sets it afresh, so a table left behind by an earlier test
    // does no harm.
    explicit Validator(const SlotTable* table = &kSlots, HostConfig config = {})
        : library(Library::fromExports(fakeLoad, fakeUnload, fakeDefaults)), host(config, library.get())
    {
        g_table = table;
    }
    void SetUp() override
    {
        ASSERT_TRUE(host.load());
        host.start();
    }
    void misbehave(Fault f) { fake(host.effect())->fault = f; }
    // Declared before the host, which is built from its pointer; members are destroyed in reverse
    // order, so the library outlives the host.
    std::unique_ptr<Library> library;
    Host host;
};

// Asks a real buffer whether it got a guard page, since some sanitizer builds go without. The
// tests then expect the canary to catch every overrun.
bool pagesAvailable()
{
    testhost::PageGuardedBuffer probe;
    probe.prepare(8, true);
    return probe.pageGuarded();
}

// ---- guarded buffers ----------------------------------------------------------------

TEST_F(Validator, AnOverrunIsCaughtByThePageOrTheCanaryAndNamesTheBlock)
{
    // Odd blocks lie against the page at their end, even ones at their start.
    struct Case {
        Fault fault;
        int block;
        const char* where;
        const char* guard;
    };
    // The order matters: each case renders one block and the host numbers blocks from 1, so the
    // second column must match the position. Together the rows try both faults against both
    // placements.
    const Case cases[] = {
        {Fault::writePastEnd, 1, "byte 7 past the end of the 64-byte buffer", "guard page"},
        {Fault::writePastEnd, 2, "byte 7 past the end of the 64-byte buffer", "canary"},
        {Fault::writeBeforeStart, 3, "byte -8 before the buffer", "canary"},
        {Fault::writeBeforeStart, 4, "byte -8 before the buffer", "guard page"},
    };
    const bool pages = pagesAvailable();
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(pages) << "only a sanitizer that keeps the fault signal may leave the buffers without pages";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        misbehave(c.fault);
        const size_t before = host.violations().size();
        host.renderBlock(kDoubleBlock, 8);
        // Eight stray bytes still make a single violation for the block.
        ASSERT_EQ(before + 1, host.violations().size()) << allOf(host);
        // The trailing space keeps "block 1" from matching "block 10".
        const std::string block = "block " + std::to_string(c.block) + " ";
        EXPECT_TRUE(mentions(host, {block, "wrote outside its buffer", c.where, pages ? c.guard : "canary"})) << allOf(host);
    }
    // The page is closed again: a clean block after the hits is clean.
    misbehave(Fault::none);
    const size_t before = host.violations().size();
    // Two blocks, 5 and 6, so that each placement is tried once more.
    host.renderBlock(kDoubleBlock, 8);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_EQ(before, host.violations().size()) << allOf(host);
}

TEST(ValidatorDeath, AnOverrunEndsTheProcessWhenAskedTo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "death tests need fork; the violation path is covered above";
#else
    // In this style the child process runs the test binary afresh instead of going on from a fork
    // of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto library = Library::fromExports(fakeLoad, fakeUnload, fakeDefaults);
    HostConfig config;
    config.abortOnOverrun = true;
    // The host is created inside the statement, so that it lives and dies in the child process.
    // The expected text is a regular expression, which is why its parentheses are escaped.
    EXPECT_DEATH(
        {
            g_table = &kSlots;
            Host host(config, library.get());
            host.load();
            host.start();
            fake(host.effect())->fault = Fault::writePastEnd;
            host.renderBlock(kDoubleBlock, 8);
        },
        "block 1 \\(flags 0x0002, count 8\\) wrote outside its buffer: byte 7 past the end");
#endif
}

// Works because the fake writes zeros, which differ from the sentinel in every format used here.
// Of 10 samples 5 are left, and each format gets two blocks so that an odd and an even one are
// both counted.
TEST_F(Validator, UnwrittenSamplesAreCountedAgainstTheTypedSentinel)
{
    misbehave(Fault::writeHalf);
    const uint32_t kinds[] = {kDoubleBlock, kSampleBlock | kFloat64, kSampleBlock | kFloat32, kSampleBlock | kInt32,
                              kSampleBlock | kInt16};
    for (uint32_t flags : kinds) {
        SCOPED_TRACE(flags);
        for (int block = 0; block < 2; ++block) {
            host.renderBlock(flags, 10);
            EXPECT_EQ(5, host.unwrittenSamples(flags, 10));
        }
    }
    misbehave(Fault::none);
    host.renderBlock(kSampleBlock | kInt16, 10);
    EXPECT_EQ(0, host.unwrittenSamples(kSampleBlock | kInt16, 10));
    // Unwritten samples are only counted: even the half-written blocks above leave no violation.
    EXPECT_TRUE(host.violations().empty()) << allOf(host);
}

// A NaN is an unlikely sample, but Int16 has none, so there any pattern could be real output. Two
// phases with different bytes help: a sample that equals one sentinel cannot equal the other.
TEST(Sentinels, FloatsGetNaNsAndBothPhasesDiffer)
{
    for (int phase = 0; phase < 2; ++phase) {
        double d;
        float f;
        memcpy(&d, testhost::typedSentinel(kDoubleBlock, phase).bytes, 8);
        memcpy(&f, testhost::typedSentinel(kSampleBlock | kFloat32, phase).bytes, 4);
        EXPECT_TRUE(isnan(d));
        EXPECT_TRUE(isnan(f));
    }
    for (uint32_t flags : {uint32_t(kDoubleBlock), uint32_t(kSampleBlock | kFloat32), uint32_t(kSampleBlock | kInt16)}) {
        const testhost::Sentinel a = testhost::typedSentinel(flags, 0);
        const testhost::Sentinel b = testhost::typedSentinel(flags, 1);
        // Only the first width bytes belong to the pattern, so only they are compared.
        EXPECT_NE(0, memcmp(a.bytes, b.bytes, a.width)) << flags;
    }
}

// ---- the calling convention and the floating-point state ------------------------------

class CdeclValidator : public Validator {
protected:
    CdeclValidator() : Validator(&kCdeclBlockSlots) {}
};

TEST_F(CdeclValidator, ACdeclSlotIsCaughtByTheStackCheck)
{
    // The host pushes four words for this slot and expects the callee to remove them.
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_TRUE(mentions(host, {"slot 3 (processBlock) in block 1", "16 bytes lower", "cdecl in place of stdcall"}))
        << allOf(host);
    // The thunk restored the stack: the host goes on working.
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_TRUE(mentions(host, {"in block 2", "cdecl"})) << allOf(host);
    EXPECT_EQ(2u, host.violations().size()) << allOf(host);
}

class StdcallDestroyValidator : public Validator {
protected:
    StdcallDestroyValidator() : Validator(&kStdcallDestroySlots) {}
};

TEST_F(StdcallDestroyValidator, AStdcallDestructorIsCaughtByTheStackCheck)
{
    // The caller passes the object in ECX and pushes only the flag, 4 bytes. The stdcall version
    // pops two words, 8 bytes, so ESP ends 4 too high. It also takes the pushed 0 for the object
    // and returns that, which gives the second violation.
    host.destroy(0);
    EXPECT_TRUE(mentions(host, {"after slot 0 (destroy), ESP is 4 bytes higher"})) << allOf(host);
    EXPECT_TRUE(mentions(host, {"slot 0 (destroy) returned 0x00000000, not the object"})) << allOf(host);
}

TEST_F(Validator, ChangedFloatingPointStateIsCaughtAndUndone)
{
    struct Case {
        Fault fault;
        const char* text;
    };
    const Case cases[] = {
        {Fault::changeMxcsr, "MXCSR changed from 0x1F80 to 0x9FC0"},
        {Fault::changeFpcw, "x87 control word changed"},
        {Fault::leaveX87Value, "x87 register stack is not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Read before the block and compared after it: the host must put the state back, or one
        // case would leak into the next.
        const unsigned mxcsr = _mm_getcsr();
        misbehave(c.fault);
        host.renderBlock(kDoubleBlock, 4);
        EXPECT_TRUE(mentions(host, {"after slot 3 (processBlock)", c.text})) << allOf(host);
        EXPECT_EQ(mxcsr, _mm_getcsr());
    }
    misbehave(Fault::none);
    const size_t before = host.violations().size();
    host.renderBlock(kDoubleBlock, 4);
    EXPECT_EQ(before, host.violations().size()) << allOf(host);
}

// A host whose runtime unmasks x87 exceptions (control word 0x1332): a plug-in that
// returns with an exception flag raised leaves it pending, and the host's next x87
// instruction would trap. The thunk reads the state without waiting and reports it.
class UnmaskedHostValidator : public Validator {
protected:
    UnmaskedHostValidator() : Validator(&kSlots, unmasked()) {}
    // Static, because it runs before the base class is constructed.
    static HostConfig unmasked()
    {
        HostConfig config;
        config.environment.loadFloatingPoint = true;
        // Both words leave invalid operation, zero divide and overflow unmasked, for SSE here and
        // for x87 in the next line.
        config.environment.mxcsr = 0x1900;
        config.environment.x87ControlWord = 0x1332;
        return config;
    }
};

TEST_F(UnmaskedHostValidator, APendingX87ExceptionIsCaught)
{
    // A clean block first shows that the unusual control word is not itself reported; the
    // comparison is with the state the host loaded.
    host.renderBlock(kDoubleBlock, 4);
    ASSERT_TRUE(host.violations().empty()) << allOf(host);
    misbehave(Fault::leaveX87ExceptionPending);
    host.renderBlock(kDoubleBlock, 4);
    // Bit 6 of the control word always reads as 1, so the loaded 0x1332 is reported as 0x1372.
    EXPECT_TRUE(mentions(host, {"after slot 3 (processBlock)", "an x87 exception is pending", "control word 0x1372"}))
        << allOf(host);
    EXPECT_EQ(1u, host.violations().size()) << allOf(host);
}

// ---- descriptors ---------------------------------------------------------------------

TEST_F(Validator, AWriteIntoAnAnnouncedRecordIsCaught)
{
    // The announcement has to come first, so that the host knows the records before the fake
    // writes into them.
    host.announceProperties();
    ASSERT_TRUE(host.violations().empty()) << allOf(host);
    struct Case {
        Fault fault;
        const char* text;
    };
    const Case cases[] = {
        {Fault::scribbleLabel, "byte 5 of the descriptor of property 0 changed from 0x30 to 0x58"},
        {Fault::scribbleRange, "byte 22 of the format record of property 0 changed"},
        {Fault::scribbleItem, "byte 288 of the items of the list of property 1 changed from 0x49 to 0x51"},
        {Fault::scribbleChoice, "byte 0 of the choice value of item 1 of property 1 changed from 0x01 to 0x09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        misbehave(c.fault);
        // The fake never undoes a scribble, so earlier damage is still there in later cases.
        // Exactly one new violation per case means that the host does not report an old change
        // again.
        const size_t before = host.violations().size();
        // Just a way to reach slot 10; the property has no meaning to the fake.
        host.setInt(kPropMute, 1);
        EXPECT_EQ(before + 1, host.violations().size()) << allOf(host);
        EXPECT_TRUE(mentions(host, {"after slot 10 (setProperty)", c.text})) << allOf(host);
    }
}

// ---- the slot table --------------------------------------------------------------------

class MissingSlotValidator : public Validator {
protected:
    // Asks for every check explicitly, because a fake in this process is not checked for null
    // slots by default.
    static HostConfig strict()
    {
        HostConfig c;
        c.checks = testhost::kCheckAll;
        return c;
    }
    MissingSlotValidator() : Validator(&kMissingSlots, strict()) {}
};

TEST_F(MissingSlotValidator, ANullSlotIsCaughtAtLoadAndNeverCalled)
{
    EXPECT_TRUE(mentions(host, {"after LoadEffect, these slots are null: 4 (stop), 13 (slot13)"})) << allOf(host);
    // The host answers 0 on behalf of the null slot. The violations below are noted when the call
    // is attempted, apart from the one already noted at load.
    EXPECT_EQ(0, host.callUnnamedSlot(13));
    host.stop();
    EXPECT_TRUE(mentions(host, {"slot 13 (slot13) is null; the host did not call it"})) << allOf(host);
    EXPECT_TRUE(mentions(host, {"slot 4 (stop) is null"})) << allOf(host);
}

TEST(ValidatorDefaults, AFakeInThisProcessMayLeaveSlotsNull)
{
    g_table = &kMissingSlots;
    auto library = Library::fromExports(fakeLoad, fakeUnload, fakeDefaults);
    Host host({}, library.get());
    ASSERT_TRUE(host.load());
    // Exactly one check is left out by default; the same table that fails under kCheckAll loads
    // here without a violation.
    EXPECT_EQ(testhost::kCheckAll & ~testhost::kCheckAllSlots, host.checks());
    EXPECT_TRUE(host.violations().empty()) << allOf(host);
}

}  // namespace
