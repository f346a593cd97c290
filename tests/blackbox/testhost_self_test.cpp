// testhost checks the plug-in; these tests check that it notices faults, with a fake
// plug-in in this process that misbehaves on request.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "realtime_guard.h"
#include "testhost.h"

namespace {

using testhost::GuardedBuffer;
using testhost::Host;
using testhost::HostMessage;
using testhost::Library;

// ---- the fake plug-in ------------------------------------------------------------

enum class Fault { none, writePastEnd, writeBeforeStart, allocate, lock, callHost, changeRecord };

struct FakeEffect {
    VoEffect head;
    Fault fault;
};

FakeEffect* fake(VoEffect* e) { return reinterpret_cast<FakeEffect*>(e); }

// Reached through a volatile pointer so that the compiler cannot drop the pair.
void* (*volatile g_malloc)(size_t) = malloc;
void (*volatile g_free)(void*) = free;
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

int32_t SV_STDCALL fakeProcessBlock(VoEffect* self, int32_t, PinBuffer** outputs, int32_t)
{
    PinBuffer& pin = *outputs[0];
    double* out = static_cast<double*>(pin.data);
    for (int32_t i = 0; i < pin.count; ++i)
        out[i] = i;
    switch (fake(self)->fault) {
    case Fault::none:
        break;
    case Fault::writePastEnd:
        out[pin.count] = 1.0;
        break;
    case Fault::writeBeforeStart:
        reinterpret_cast<uint8_t*>(pin.data)[-3] = 0;
        break;
    case Fault::allocate:
        g_free(g_malloc(32));
        break;
    case Fault::lock:
        pthread_mutex_lock(&g_mutex);
        pthread_mutex_unlock(&g_mutex);
        break;
    case Fault::callHost:
        self->hostCallback(self, kHostPropertyChanged, 3, 0);
        break;
    case Fault::changeRecord:
        pin.count = 0;
        break;
    }
    return 1;
}

// The fake's setProperty(0, ...) sends the codes of its argument: a list of
// (code, a) pairs ended by code 0, so a test can script what the host sees.
void SV_STDCALL fakeSetProperty(VoEffect* self, int32_t, void* value, int32_t)
{
    const int32_t* script = static_cast<const int32_t*>(value);
    for (; script[0] != 0; script += 2)
        self->hostCallback(self, script[0], script[1], 0);
}

void SV_STDCALL fakeStart(VoEffect*) {}

// Slots 13, 14 and 16 answer what the callee finds: ESP at its entry, MXCSR and the x87
// control word. Naked, so that no prologue stands between the call and the reading.
extern "C" __attribute__((naked)) int32_t SV_STDCALL fakeEspAtEntry(VoEffect*)
{
    asm volatile("  movl %esp, %eax\n"
                 "  ret $4\n");
}
extern "C" __attribute__((naked)) int32_t SV_STDCALL fakeMxcsr(VoEffect*, int32_t)
{
    asm volatile("  subl $4, %esp\n"
                 "  stmxcsr (%esp)\n"
                 "  popl %eax\n"
                 "  ret $8\n");
}
extern "C" __attribute__((naked)) int32_t SV_STDCALL fakeX87ControlWord(VoEffect*, int32_t, int32_t)
{
    asm volatile("  subl $4, %esp\n"
                 "  movl $0, (%esp)\n"
                 "  fnstcw (%esp)\n"
                 "  popl %eax\n"
                 "  ret $12\n");
}

// Slot 21 calls the host (code 3) with ESP 4 bytes off the 16-byte alignment the
// Linux conventions promise: a plug-in that lost the alignment on the way.
extern "C" __attribute__((naked)) void SV_STDCALL fakeMisalignedHostCall(VoEffect*, int32_t, int32_t, int32_t)
{
    asm volatile("  pushl %ebp\n"
                 "  movl %esp, %ebp\n"
                 "  andl $-16, %esp\n"
                 "  subl $4, %esp\n"  // 16 bytes of arguments below: ESP 12 above a multiple of 16 at the call
                 "  movl 8(%ebp), %eax\n"
                 "  pushl $0\n"
                 "  pushl $0\n"
                 "  pushl $3\n"
                 "  pushl %eax\n"
                 "  call *4(%eax)\n"
                 "  movl %ebp, %esp\n"
                 "  popl %ebp\n"
                 "  ret $16\n");
}

const SlotTable kFakeSlots = [] {
    SlotTable t{};
    t.start = fakeStart;
    t.processBlock = fakeProcessBlock;
    t.setProperty = fakeSetProperty;
    t.slot13 = fakeEspAtEntry;
    t.slot14 = fakeMxcsr;
    t.slot16 = fakeX87ControlWord;
    t.slot21 = fakeMisalignedHostCall;
    return t;
}();

VoEffect* SV_STDCALL fakeLoad(HostCallback callback, int32_t, int32_t)
{
    FakeEffect* e = new FakeEffect{};
    e->head.slots = &kFakeSlots;
    e->head.hostCallback = callback;
    callback(&e->head, kHostQueryTiming, 0, 1);
    return &e->head;
}

int32_t SV_STDCALL fakeUnload(VoEffect* e)
{
    delete fake(e);
    return 1;
}

void SV_STDCALL fakeDefaults(char*, int32_t*, DefaultProperties*) {}

class SelfTest : public ::testing::Test {
protected:
    SelfTest() : library(Library::fromExports(fakeLoad, fakeUnload, fakeDefaults)), host({}, library.get()) {}
    void SetUp() override
    {
        ASSERT_TRUE(host.load());
        host.start();
    }
    void misbehave(Fault f) { fake(host.effect())->fault = f; }
    bool violationMentions(const std::string& text) const
    {
        for (const std::string& v : host.violations())
            if (v.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string allViolations() const
    {
        std::string all;
        for (const std::string& v : host.violations())
            all += v + "\n";
        return all;
    }
    std::unique_ptr<Library> library;
    Host host;
};

// ---- guard bytes ----------------------------------------------------------------------

TEST(GuardedBufferTest, NoticesAWriteOnEitherSideAndRefillRestores)
{
    GuardedBuffer b;
    b.resize(24);
    b.fill(0x11);
    EXPECT_TRUE(b.guardsIntact());
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(0x11, b.data()[i]);

    b.data()[24 + GuardedBuffer::kGuardBytes - 1] = 0;  // the last guard byte after
    EXPECT_FALSE(b.guardsIntact());
    EXPECT_NE(std::string::npos, b.damage().find("past the end"));
    b.fill(0x11);
    EXPECT_TRUE(b.guardsIntact());

    b.data()[-static_cast<ptrdiff_t>(GuardedBuffer::kGuardBytes)] = 0;  // the first guard byte before
    EXPECT_FALSE(b.guardsIntact());
    EXPECT_NE(std::string::npos, b.damage().find("before"));
}

TEST_F(SelfTest, WellBehavedBlocksLeaveNoViolation)
{
    const std::vector<double> out = host.renderDoubles(10, 4);
    ASSERT_EQ(10u, out.size());
    const double expected[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(expected[i], out[i]) << i;
    EXPECT_EQ(3, host.blocksRun());
    EXPECT_TRUE(host.violations().empty()) << allViolations();
}

TEST_F(SelfTest, RenderBlockPrefillsWithTheSentinel)
{
    // Int16 count 3: six bytes written of an eight-byte minimum buffer.
    misbehave(Fault::none);
    const std::vector<uint8_t> bytes = host.renderBlock(kSampleBlock | kInt16, 0, 0x3C);
    ASSERT_EQ(8u, bytes.size());
    for (uint8_t b : bytes)
        EXPECT_EQ(0x3C, b);
}

TEST_F(SelfTest, WritesOutsideTheBlockAreViolations)
{
    misbehave(Fault::writePastEnd);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_TRUE(violationMentions("past the end")) << allViolations();

    Host other({}, library.get());
    ASSERT_TRUE(other.load());
    fake(other.effect())->fault = Fault::writeBeforeStart;
    other.renderBlock(kDoubleBlock, 8);
    ASSERT_EQ(1u, other.violations().size());
    EXPECT_NE(std::string::npos, other.violations()[0].find("byte -3 before")) << other.violations()[0];
}

TEST_F(SelfTest, ChangingThePinRecordIsAViolation)
{
    misbehave(Fault::changeRecord);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_TRUE(violationMentions("changed the PinBuffer")) << allViolations();
}

// ---- the real-time guard ------------------------------------------------------------------

// The host calls with the stack offset and the words it was told to, and has its own
// words back after the call.
TEST_F(SelfTest, CallsWithTheChosenStackOffsetAndWords)
{
    uint32_t ownMxcsr;
    uint16_t ownControlWord;
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(ownMxcsr), "=m"(ownControlWord));
    struct Case {
        bool load;
        uint32_t mxcsr;
        uint16_t x87;
    };
    const Case cases[] = {{false, 0, 0}, {true, 0x1900u, 0x1332u}, {true, 0x7FC0u, 0x007Fu}, {true, 0x9F80u, 0x0F7Fu}};
    for (const Case& c : cases)
        for (uint32_t offset : {0u, 4u, 8u, 12u}) {
            testhost::abi::CallEnvironment& e = host.config().environment;
            e.stackOffset = offset;
            e.loadFloatingPoint = c.load;
            e.mxcsr = c.mxcsr;
            e.x87ControlWord = c.x87;
            // At entry the return address lies on top: ESP at the call is 4 higher.
            const uint32_t esp = static_cast<uint32_t>(host.callUnnamedSlot(13));
            EXPECT_EQ(offset, (esp + 4u) % 16u) << "offset " << offset;
            EXPECT_EQ(c.load ? c.mxcsr : ownMxcsr, static_cast<uint32_t>(host.callUnnamedSlot(14)));
            // Bit 6 of the control word always reads as 1.
            EXPECT_EQ((c.load ? c.x87 : ownControlWord) | 0x40u, static_cast<uint16_t>(host.callUnnamedSlot(16)));
            uint32_t mxcsr;
            uint16_t controlWord;
            asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(controlWord));
            EXPECT_EQ(ownMxcsr, mxcsr);
            EXPECT_EQ(ownControlWord, controlWord);
        }
    EXPECT_TRUE(host.violations().empty()) << allViolations();
}

// On Linux a callback must arrive with the stack aligned as its conventions say.
TEST_F(SelfTest, AMisalignedHostCallIsAViolationOnLinux)
{
    host.callUnnamedSlot(21);
#if defined(_WIN32)
    EXPECT_TRUE(host.violations().empty()) << allViolations();
#else
    EXPECT_TRUE(violationMentions("host code 3 called with ESP 12 above a multiple of 16")) << allViolations();
    EXPECT_EQ(1u, host.violations().size()) << allViolations();
#endif
}

TEST(RealtimeGuard, CountsOnlyInsideABlock)
{
    if (!testhost::realtimeGuardActive())
        GTEST_SKIP() << "no allocation counting in this build";
    g_free(g_malloc(8));  // outside: not counted
    testhost::RealtimeCounts c;
    {
        testhost::realtime::BlockScope block;
        g_free(g_malloc(8));
        void* p = g_malloc(4);
        p = realloc(p, 64);
        g_free(p);
        pthread_mutex_lock(&g_mutex);
        pthread_mutex_unlock(&g_mutex);
        {
            testhost::realtime::Suspend host;  // the host's own work
            g_free(g_malloc(8));
        }
        c = block.counted();
    }
    EXPECT_EQ(3u, c.allocations);
    EXPECT_EQ(2u, c.releases);
    EXPECT_EQ(1u, c.locks);
    EXPECT_EQ(0u, c.waits);
    delete new int(3);  // and again nothing after the scope
}

int32_t SV_STDCALL plainHost(VoEffect*, int32_t code, int32_t a, int32_t)
{
    return code == kHostQueryTiming ? (a == 0 ? 512 : 48000) : 0;
}

TEST(RealtimeGuard, SeesTheLoadedPlugInsOwnCalls)
{
    // Proves the interposition reaches the shared library, not only this executable:
    // construction allocates the object, and the count sees it.
    if (!testhost::realtimeGuardActive())
        GTEST_SKIP() << "no allocation counting in this build";
    Library& lib = testhost::sharedLibrary();
    VoEffect* e;
    testhost::RealtimeCounts c;
    {
        testhost::realtime::BlockScope block;
        e = lib.loadEffect(plainHost, 0, 0);
        c = block.counted();
    }
    ASSERT_NE(nullptr, e);
    EXPECT_GE(c.allocations, 1u);
    lib.unLoadEffect(e);
}

TEST_F(SelfTest, ABlockThatAllocatesIsAViolation)
{
    if (!testhost::realtimeGuardActive())
        GTEST_SKIP() << "no allocation counting in this build";
    misbehave(Fault::allocate);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_EQ(1u, host.realtimeViolations().allocations);
    EXPECT_EQ(1u, host.realtimeViolations().releases);
    EXPECT_TRUE(violationMentions("1 allocations")) << allViolations();
}

TEST_F(SelfTest, ABlockThatLocksIsAViolation)
{
    if (!testhost::realtimeGuardActive())
        GTEST_SKIP() << "no lock counting in this build";
    misbehave(Fault::lock);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_EQ(1u, host.realtimeViolations().locks);
    EXPECT_EQ(0u, host.realtimeViolations().allocations) << "the host's bookkeeping was blamed on the block";
    EXPECT_FALSE(host.violations().empty());
}

TEST_F(SelfTest, AHostCallDuringABlockIsAViolationButNotAnAllocation)
{
    misbehave(Fault::callHost);
    host.renderBlock(kDoubleBlock, 8);
    EXPECT_TRUE(violationMentions("during processBlock")) << allViolations();
    EXPECT_EQ(0u, host.realtimeViolations().total());
    EXPECT_EQ((HostMessage{29, 3, 0}), host.log().back());
}

// ---- the host contract --------------------------------------------------------------------

void script(Host& host, std::vector<int32_t> codes)
{
    codes.push_back(0);
    host.setProperty(0, codes.data());
}

TEST_F(SelfTest, BlocksInsideAChangeAndUnbalancedChangesAreViolations)
{
    script(host, {kHostBeginChange, 0});
    EXPECT_TRUE(host.insideChange());
    host.renderBlock(kDoubleBlock, 4);
    EXPECT_TRUE(violationMentions("between host codes 131 and 132")) << allViolations();
    script(host, {kHostBeginChange, 0});
    EXPECT_TRUE(violationMentions("131 inside an open change")) << allViolations();
    script(host, {kHostEndChange, 0, kHostEndChange, 0, kHostEndChange, 0});
    EXPECT_FALSE(host.insideChange());
    EXPECT_TRUE(violationMentions("132 without an open change")) << allViolations();
}

TEST_F(SelfTest, WithdrawingWhatIsNotShownIsAViolation)
{
    script(host, {kHostWithdrawProperty, 4});
    EXPECT_TRUE(violationMentions("withdrew property 4")) << allViolations();
}

TEST_F(SelfTest, AnnouncingADescriptorOutsideTheObjectIsAViolation)
{
    // The fake passes b = 0 as the descriptor address.
    script(host, {kHostAnnounceProperty, 2});
    EXPECT_TRUE(violationMentions("not inside the object")) << allViolations();
    EXPECT_TRUE(host.shownIds().empty());
    script(host, {kHostAnnounceProperty, 40});
    EXPECT_TRUE(violationMentions("outside 0..25")) << allViolations();
}

TEST_F(SelfTest, AnswersTimingRepresentationAndPinType)
{
    host.config().blockLength = 300;
    host.config().sampleRate = 96000;
    host.config().representation = 2;
    host.config().pinFlags = kSampleBlock | kInt32;
    VoEffect* e = host.effect();
    EXPECT_EQ(300, e->hostCallback(e, kHostQueryTiming, 0, 1));
    EXPECT_EQ(96000, e->hostCallback(e, kHostQueryTiming, 1, 1));
    EXPECT_EQ(2, e->hostCallback(e, kHostQueryRepresentation, 1, 0));
    EXPECT_EQ(0, e->hostCallback(e, 55, 1, 2));

    PinBuffer asked;
    memset(&asked, 0xFF, sizeof asked);
    e->hostCallback(e, kHostGetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&asked)));
    EXPECT_EQ(static_cast<uint32_t>(kSampleBlock | kInt32), asked.flags);
    EXPECT_EQ(300, asked.count);
    EXPECT_EQ(nullptr, asked.data);

    // Code 7 outside a change is noted, and the record is adopted all the same.
    PinBuffer adopted{};
    adopted.flags = kDoubleBlock;
    adopted.word2 = 1;
    adopted.count = 17;
    e->hostCallback(e, kHostSetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&adopted)));
    EXPECT_TRUE(violationMentions("outside a change")) << allViolations();
    e->hostCallback(e, kHostGetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&asked)));
    EXPECT_EQ(0, memcmp(&adopted, &asked, sizeof asked));
    EXPECT_EQ(17, host.pinType().count);
}

// ---- callbacks find their host -----------------------------------------------------

// A fake whose every instance is the same object: what a heap does when it hands a
// freed object straight to the next LoadEffect. Its UnLoadEffect runs a hook after the
// free, the moment another thread's LoadEffect could get the address back.
FakeEffect g_recycled;
void (*g_afterFree)() = nullptr;

VoEffect* SV_STDCALL recycledLoad(HostCallback callback, int32_t, int32_t)
{
    g_recycled = FakeEffect{};
    g_recycled.head.slots = &kFakeSlots;
    g_recycled.head.hostCallback = callback;
    callback(&g_recycled.head, kHostQueryTiming, 0, 1);
    return &g_recycled.head;
}

int32_t SV_STDCALL recycledUnload(VoEffect*)
{
    if (void (*hook)() = g_afterFree) {
        g_afterFree = nullptr;
        hook();
    }
    return 1;
}

std::unique_ptr<Library> g_recycledLibrary;
std::unique_ptr<Host> g_second;

TEST(CallbackRouting, AnObjectAddressReusedBeforeItsHostUnregisteredReachesTheNewHost)
{
    g_recycledLibrary = Library::fromExports(recycledLoad, recycledUnload, fakeDefaults);
    g_second.reset(new Host({}, g_recycledLibrary.get()));
    Host first({}, g_recycledLibrary.get());
    ASSERT_TRUE(first.load());
    first.clearLog();
    // The second host loads the freed address while the first still has it registered.
    g_afterFree = [] { ASSERT_TRUE(g_second->load()); };
    first.unload();
    Host& second = *g_second;
    const HostMessage timing{kHostQueryTiming, 0, 1};
    EXPECT_EQ(std::vector<HostMessage>{timing}, second.log()) << "the construction's callback went elsewhere";
    EXPECT_TRUE(first.log().empty());
    // A callback outside any call is looked up by object: the first host's unregistering
    // must not have taken the second's entry with it.
    VoEffect* e = second.effect();
    second.clearLog();
    EXPECT_EQ(512, e->hostCallback(e, kHostQueryTiming, 0, 1));
    EXPECT_EQ(std::vector<HostMessage>{timing}, second.log());
    EXPECT_TRUE(first.violations().empty());
    EXPECT_TRUE(second.violations().empty());
    g_second.reset();
    g_recycledLibrary.reset();
}

}  // namespace

namespace {

// The real plug-in under the same checks: blocks of its default output run clean.
TEST(RealPlugIn, BlocksRunCleanUnderTheGuards)
{
    Host host;
    ASSERT_TRUE(host.load());
    host.start();
    EXPECT_TRUE(host.started());
    const std::vector<double> out = host.renderDoubles(1500, 512);
    EXPECT_EQ(1500u, out.size());
    host.renderBlock(kSampleBlock | kInt16, 512);
    host.renderBlock(kSingleValue | kFloat32, 4);
    host.stop();
    EXPECT_FALSE(host.started());
    EXPECT_EQ(5, host.blocksRun());
    EXPECT_EQ(0u, host.realtimeViolations().total());
    for (const std::string& v : host.violations())
        ADD_FAILURE() << v;
}

}  // namespace
