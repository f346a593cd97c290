// Which host a callback from the plug-in belongs to. The plug-in gets one callback
// function for every instance; a callback that arrives on a thread inside a call
// through a Host is that host's, any other is looked up by the object it names.
#pragma once

#include <stdint.h>

#include "host/abi.h"

namespace testhost {

class Host;

// Marks host as the one whose call runs on this thread, for the object's lifetime.
class ActiveScope {
public:
    explicit ActiveScope(Host* host);
    ~ActiveScope();
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    Host* previous_;
};

// The object a host's LoadEffect returned, for callbacks outside its calls.
void registerInstance(VoEffect* effect, Host* host);
// Forgets that pair only: the address may already be another host's instance.
void unregisterInstance(VoEffect* effect, Host* host);

// The callback the plug-in gets.
extern "C" int32_t SV_STDCALL hostCallback(VoEffect*, int32_t, int32_t, int32_t);

}  // namespace testhost
