#include "callback_routing.h"

#include <stdio.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "abi_call.h"
#include "realtime_guard.h"
#include "testhost.h"

namespace testhost {

namespace {

// The host whose slot call is running on this thread. It answers the callbacks that
// arrive before LoadEffect has returned the object, and calls made through it.
thread_local Host* t_active = nullptr;

// Instances by object, for callbacks that arrive outside a call made through Host.
// Only those: an object address names no host for long. A host unregisters its object
// after UnLoadEffect has freed it, and in that gap another thread's LoadEffect may get
// the same address back from the allocator (the Windows process heap does that at once)
// and register it too; so entries are pairs, removed pair by pair, and the newest wins.
// The lock is held while such a callback is answered, so no host is destroyed under it.
std::mutex g_registryLock;
std::vector<std::pair<VoEffect*, Host*>>& registry()
{
    static std::vector<std::pair<VoEffect*, Host*>>* instances = new std::vector<std::pair<VoEffect*, Host*>>();
    return *instances;
}

}  // namespace

void registerInstance(VoEffect* effect, Host* host)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    registry().emplace_back(effect, host);
}

void unregisterInstance(VoEffect* effect, Host* host)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), std::make_pair(effect, host)), r.end());
}

namespace {

int32_t answerUnattached(VoEffect* effect, int32_t code, int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    const auto& r = registry();
    for (auto e = r.rbegin(); e != r.rend(); ++e)
        if (e->first == effect)
            return e->second->answer(effect, code, a, b);
    fprintf(stderr, "testhost: host code %d from object %p that no host knows\n", code, static_cast<void*>(effect));
    return 0;
}

// The callback's body, behind the entry below: ESP as the plug-in called it comes as
// the last argument.
extern "C" int32_t hostCallbackBody(VoEffect* effect, int32_t code, int32_t a, int32_t b, uint32_t espAtEntry)
    __asm__("testhost_host_callback_body");
extern "C" __attribute__((used)) int32_t hostCallbackBody(VoEffect* effect, int32_t code, int32_t a, int32_t b,
                                                          uint32_t espAtEntry)
{
    // The host's own bookkeeping is not the block's doing.
    realtime::Suspend notInBlock;
    // A callback on a thread that is inside a call through a host is that call's (the
    // host judges the object it names); only the others are looked up by object.
    Host* host = t_active;
    if (!host)
        return answerUnattached(effect, code, a, b);
#if !defined(_WIN32)
    if ((espAtEntry + 4u) % 16u != 0)
        host->misalignedCallback(code, (espAtEntry + 4u) % 16u);
#else
    (void)espAtEntry;  // the Windows conventions promise 4 bytes only
#endif
    return host->answer(effect, code, a, b);
}

}  // namespace

// The callback the plug-in gets (stdcall: effect, code, a, b). It notes ESP as it
// arrived, realigns the stack to 16 bytes whatever the caller left, so the host's own
// code is safe from a misaligned call, and hands both to the body (cdecl).
extern "C" __attribute__((naked, used)) TESTHOST_UNINSTRUMENTED int32_t SV_STDCALL hostCallback(VoEffect*, int32_t, int32_t, int32_t)
{
    asm volatile("  movl %esp, %eax\n"
                 "  pushl %ebp\n"
                 "  movl %esp, %ebp\n"
                 "  andl $-16, %esp\n"
                 "  subl $12, %esp\n"  // five argument words below: ESP a multiple of 16 at the call
                 "  pushl %eax\n"
                 "  pushl 20(%ebp)\n"
                 "  pushl 16(%ebp)\n"
                 "  pushl 12(%ebp)\n"
                 "  pushl 8(%ebp)\n"
                 "  call testhost_host_callback_body\n"
                 "  movl %ebp, %esp\n"
                 "  popl %ebp\n"
                 "  ret $16\n");
}

ActiveScope::ActiveScope(Host* host) : previous_(t_active) { t_active = host; }

ActiveScope::~ActiveScope() { t_active = previous_; }

}  // namespace testhost
