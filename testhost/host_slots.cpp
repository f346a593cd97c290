/*
 * Offers the plug-in's slots as methods, each of which checks for an instance, marks this host as
 * the active one on the thread and passes the object as the first argument word. Most go through
 * callSlot(), which also runs the checks. processBlock() makes its call directly so that only the
 * plug-in's own work is counted, and destroy() does so because its object travels in ECX. The
 * number of words in each list is part of the contract, since the callee pops them.
 */
#include <stdio.h>
#include <string.h>

#include "abi_call.h"
#include "callback_routing.h"
#include "realtime_guard.h"
#include "testhost.h"

namespace testhost {

// ---- the slots ---------------------------------------------------------------------

void Host::getName(char name[kPluginNameSize])
{
    // Without an instance the caller's buffer is left untouched.
    if (!needInstance("getName"))
        return;
    // Must be in place before the call, so that callbacks made inside the slot are routed to this
    // host.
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

// Runs one block and returns the slot's EAX, or 0 when it could not be called. The result, the
// calling convention, the snapshots and the real-time counts are judged after the block, because
// building messages allocates memory and would otherwise be counted against the plug-in.
int32_t Host::processBlock(PinBuffer* pin)
{
    if (!needInstance("processBlock"))
        return 0;
    if (insideChange())
        violation("processBlock between host codes 131 and 132");
    ActiveScope scope(this);
    // The slot takes an array of pin pointers; this host passes exactly one.
    PinBuffer* outputs[1] = {pin};
    int32_t result;
    RealtimeCounts counted;
    // Makes answer() report any callback that arrives during the block. Each way out below has to
    // clear it again, or later callbacks would be reported too.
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
        // blocksRun_ is raised only further down, so the + 1 gives the first block the number 1
        // here and in the message about the counts.
        snprintf(what, sizeof what, "slot 3 (processBlock) in block %lld", static_cast<long long>(blocksRun_ + 1));
        for (const std::string& p : abi::problems(record, what, sizeof args, (c & kCheckCallingConvention) != 0,
                                                  (c & kCheckFloatingPointState) != 0))
            violation(p);
        checkSnapshots(what);
    }
    ++blocksRun_;
    // Running totals over the blocks; counted holds this block alone and decides whether a
    // violation is noted.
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
    // The slot returns a one-byte truth value in AL and the upper bytes of EAX may hold leftovers:
    // 0x12345600 means false.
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
    // Slot indices do not follow the command numbers: 129 and 130 are slots 6 and 7, 2 and 3 are
    // slots 8 and 9.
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
    // The trailing zero is a real argument: with it the callee is expected to pop 16 bytes,
    // without it 12.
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
    // Emptied first, so afterwards hidden_ holds only what this call passed on. Host codes 13 and
    // 14 both append to it, as bare pointers without a copy of the records.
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

// Only tells the plug-in. config_.sampleRate stays as it is, and that is the value answer() gives
// to a timing query.
void Host::setSampleRate(int32_t rate, int32_t selector)
{
    if (!needInstance("setSampleRate"))
        return;
    ActiveScope scope(this);
    callSlot(19, {abi::word(effect_), abi::word(rate), abi::word(selector)});
}

// As with the rate, config_.blockLength is not changed, so timing queries and the default pin type
// keep the configured length.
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
    // The record is the fourth word; the third is fixed at zero.
    return static_cast<int32_t>(callSlot(22, {abi::word(effect_), abi::word(selector), 0u, abi::word(record)}));
}

// Properties the plug-in announces during this call arrive in noteDescriptor() through answer(),
// before the slot returns.
void Host::announceProperties()
{
    if (!needInstance("announceProperties"))
        return;
    ActiveScope scope(this);
    callSlot(25, {abi::word(effect_)});
}

// Calls a slot without a known role, with zeros after the object. Each case carries its own word
// count: slot 15 gets eight words, so 32 bytes are expected to be popped. Indices with a named
// method are refused with a violation.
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

// Calls the destructor slot as thiscall: the object goes in ECX and flags is the only stack word,
// so 4 bytes are to be popped. Bit 0 of flags asks for the memory to be freed as well.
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
    // Compares addresses only; the object may already be gone here.
    if (result != abi::word(effect_))
        violation(format("slot 0 (destroy) returned 0x%08X, not the object", result));
    // The object is freed, so the host forgets it without reading it again. Unregistering needs
    // the old address and therefore comes before effect_ is cleared.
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

// An export, not a slot, so it works without an instance.
void Host::defaultProperties(char* name, int32_t* number, DefaultProperties* record)
{
    ActiveScope scope(this);
    callChecked(reinterpret_cast<const void*>(library_->defaultProperties),
                {abi::word(name), abi::word(number), abi::word(record)}, "export VoZIRKDefProps");
    // Snapshots are compared only while an instance exists, as they refer to its memory.
    if (effect_)
        checkSnapshots("export VoZIRKDefProps");
}

}  // namespace testhost
