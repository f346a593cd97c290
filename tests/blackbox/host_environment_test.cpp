// Hosts that call with the floating-point words and stacks other runtimes leave behind:
// exceptions unmasked, x87 precision cut to 24 bits, flush-to-zero, every rounding
// direction of both units, ESP aligned to 4 bytes only. In each, every output kind in
// every pin representation, the edge settings and the amplitude conversions must trap
// nowhere, hand the host's words back unchanged with no x87 exception pending (the
// thunk checks this after every call), and give the same bits as the default host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "output_catalogue.h"

namespace {

using testhost::Host;
using testhost::HostConfig;
using testhost::abi::CallEnvironment;

struct Environment {
    const char* name;
    CallEnvironment call;
};

void PrintTo(const Environment& e, std::ostream* os) { *os << e.name; }

CallEnvironment words(uint32_t mxcsr, uint16_t x87)
{
    CallEnvironment e;
    e.loadFloatingPoint = true;
    e.mxcsr = mxcsr;
    e.x87ControlWord = x87;
    return e;
}

CallEnvironment stackOffset(uint32_t offset, CallEnvironment e = {})
{
    e.stackOffset = offset;
    return e;
}

// MXCSR: masks 0x1F80, rounding bits 13-14, flush-to-zero 0x8000, denormals-are-zero
// 0x0040. x87: masks 0x003F, precision bits 8-9, rounding bits 10-11.
const Environment kEnvironments[] = {
    {"exceptions unmasked (x87 0x1332, MXCSR 0x1900)", words(0x1900u, 0x1332u)},
    {"x87 24-bit precision (0x007F)", words(0x1F80u, 0x007Fu)},
    {"flush-to-zero and denormals-are-zero", words(0x9FC0u, 0x037Fu)},
    {"MXCSR round to nearest", words(0x1F80u, 0x037Fu)},
    {"MXCSR round down", words(0x3F80u, 0x037Fu)},
    {"MXCSR round up", words(0x5F80u, 0x037Fu)},
    {"MXCSR round toward zero", words(0x7F80u, 0x037Fu)},
    {"x87 round to nearest, 53 bits", words(0x1F80u, 0x027Fu)},
    {"x87 round down", words(0x1F80u, 0x077Fu)},
    {"x87 round up", words(0x1F80u, 0x0B7Fu)},
    {"x87 round toward zero", words(0x1F80u, 0x0F7Fu)},
    {"ESP 4 mod 16", stackOffset(4)},
    {"ESP 8 mod 16", stackOffset(8)},
    {"ESP 12 mod 16", stackOffset(12)},
    {"all at once: unmasked, 24 bits, toward zero, ESP 4", stackOffset(4, words(0x7900u, 0x0C32u))},
};

const int32_t kTotal = 2048;
const int32_t kBlock = 512;

// One named result of the scenario: a rendered output or a list of getter results.
struct Result {
    std::string name;
    std::vector<uint8_t> bytes;
};

void appendReal(std::vector<uint8_t>& out, double v)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// The amplitude in each unit after setting it in another, for both integer scales.
std::vector<Result> amplitudeConversions(const CallEnvironment& environment, std::vector<std::string>& violations)
{
    std::vector<Result> results;
    for (int32_t representation : {1, 2}) {
        Result r{representation == 2 ? "amplitude conversions, 32-bit scale" : "amplitude conversions, 16-bit scale", {}};
        HostConfig config;
        config.representation = representation;
        config.environment = environment;
        const std::vector<std::string> v = catalogue::withHost(config, [&](Host& h) {
            h.setInt(kPropSignalOutput, kOutputPureTone);
            const auto readAll = [&] {
                for (int32_t unit : {kUnitLinear, kUnitDbfs, kUnitPercent}) {
                    h.setInt(kPropAmplitudeUnit, unit);
                    appendReal(r.bytes, h.getReal(kPropAmplitude));
                }
            };
            const struct {
                int32_t unit;
                double value;
            } kSettings[] = {{kUnitLinear, 1000.0}, {kUnitDbfs, -30.308998699194358}, {kUnitPercent, 12.5},
                             {kUnitDbfs, 0.0},      {kUnitPercent, 100.0},              {kUnitLinear, 1.0}};
            for (const auto& s : kSettings) {
                h.setInt(kPropAmplitudeUnit, s.unit);
                h.setReal(kPropAmplitude, s.value);
                readAll();
            }
        });
        violations.insert(violations.end(), v.begin(), v.end());
        results.push_back(r);
    }
    return results;
}

// Everything once, in one environment; violations collects what testhost saw.
std::vector<Result> scenario(const CallEnvironment& environment, std::vector<std::string>& violations)
{
    std::vector<Result> results;
    for (const catalogue::Signal& signal : catalogue::signals())
        for (const catalogue::Representation& rep : catalogue::representations()) {
            catalogue::Rendered r = catalogue::render(signal, rep, kTotal, kBlock, environment);
            for (const std::string& v : r.violations)
                violations.push_back(std::string(signal.name) + ", " + rep.name + ": " + v);
            results.push_back({std::string(signal.name) + ", " + rep.name, std::move(r.bytes)});
        }
    const std::vector<Result> amplitudes = amplitudeConversions(environment, violations);
    results.insert(results.end(), amplitudes.begin(), amplitudes.end());
    return results;
}

const std::vector<Result>& reference()
{
    static const std::vector<Result> kReference = [] {
        std::vector<std::string> violations;
        std::vector<Result> r = scenario(CallEnvironment(), violations);
        for (const std::string& v : violations)
            ADD_FAILURE() << "default environment: " << v;
        return r;
    }();
    return kReference;
}

class HostEnvironment : public ::testing::TestWithParam<Environment> {};

TEST_P(HostEnvironment, SameBitsAsTheDefaultHostAndTheHostsWordsHandedBack)
{
    const Environment& e = GetParam();
    std::vector<std::string> violations;
    const std::vector<Result> got = scenario(e.call, violations);
    for (const std::string& v : violations)
        ADD_FAILURE() << e.name << ": " << v;
    const std::vector<Result>& want = reference();
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FALSE(want[i].bytes.empty()) << want[i].name;
        EXPECT_TRUE(want[i].bytes == got[i].bytes) << e.name << ": " << want[i].name << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, HostEnvironment, ::testing::ValuesIn(kEnvironments),
                         [](const ::testing::TestParamInfo<Environment>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
