// A scripted host for the unit tests: fixed answers to the plug-in's queries, the pin
// type kept as a host keeps it (code 7 stores it, code 9 hands it back), and a log of
// every call. The callback has no context argument, so the host that answers is the
// one constructed last; tests run one at a time.
#pragma once

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <vector>

#include "host/abi.h"

struct HostCall {
    int32_t code;
    int32_t a;
    int32_t b;
    bool operator==(const HostCall& o) const { return code == o.code && a == o.a && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& os, const HostCall& m)
{
    return os << "{" << m.code << ", " << m.a << ", " << m.b << "}";
}

class FakeHost {
public:
    int32_t blockLength = 512;  // code 11, selector 0
    int32_t sampleRate = 48000; // code 11, selector 1
    int32_t representation = 1; // code 17: 2 selects the 32-bit scale
    PinBuffer pinType{};
    std::vector<HostCall> log;

    FakeHost() { current() = this; }
    ~FakeHost()
    {
        if (current() == this)
            current() = nullptr;
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    HostCallback callback() const { return &answer; }

    // The codes of the calls so far.
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> out;
        for (const HostCall& c : log)
            out.push_back(c.code);
        return out;
    }
    // The calls so far; the log starts again empty.
    std::vector<HostCall> take()
    {
        std::vector<HostCall> out;
        out.swap(log);
        return out;
    }

private:
    static FakeHost*& current()
    {
        static FakeHost* host = nullptr;
        return host;
    }
    static int32_t SV_STDCALL answer(VoEffect*, int32_t code, int32_t a, int32_t b)
    {
        FakeHost& h = *current();
        h.log.push_back({code, a, b});
        void* record = reinterpret_cast<void*>(static_cast<uintptr_t>(b));
        switch (code) {
        case kHostQueryTiming: return a == 0 ? h.blockLength : h.sampleRate;
        case kHostQueryRepresentation: return h.representation;
        case kHostSetPinType: memcpy(&h.pinType, record, sizeof(PinBuffer)); return 0;
        case kHostGetPinType: memcpy(record, &h.pinType, sizeof(PinBuffer)); return 0;
        default: return 0;
        }
    }
};
