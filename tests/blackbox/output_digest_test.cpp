// Whole outputs of every kind, hashed and compared with digests recorded here: the same
// table holds for the Linux library and for the DLL under Wine, so any changed bit on
// either build shows up as a failing case.
//
// To refresh the table after an intended change, run the test with
// SONIVANE_PRINT_DIGESTS=1 on each build; it prints the table in source form, with this
// build's digests in their column and the other build's kept as recorded.
//
// Where the builds still differ, dllDigest holds the DLL's value (0: the same as
// digest). Today that is the frequency-domain sweep, whose per-bin cos, sin and log
// come from each build's C library; once the project's own functions replace them,
// the printed table has one column again.
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "output_catalogue.h"

namespace {

using catalogue::Host;

struct Recorded {
    const char* name;
    uint64_t digest;     // the Linux library's, and the DLL's where dllDigest is 0
    uint64_t dllDigest;  // the DLL's where it still differs, else 0
};

// clang-format off
const Recorded kRecorded[] = {
    // BEGIN DIGESTS
    {"white", 0xEB6497B3301EAA4Du, 0x0000000000000000u},
    {"pink", 0x7FC3CB1EB5A8F72Du, 0x0000000000000000u},
    {"gaussian", 0xA386197F50AADD9Bu, 0x0000000000000000u},
    {"mls", 0x80481F0931648836u, 0x0000000000000000u},
    {"hold", 0xE0E6D43EA68839C1u, 0x0000000000000000u},
    {"interp", 0x7080400407BA7E59u, 0x0000000000000000u},
    {"silence", 0xADA247BE150084B2u, 0x0000000000000000u},
    {"constant", 0x75805443D929DBA5u, 0x0000000000000000u},
    {"constant at -30.308998699194358 dBFS", 0x35FE7C88B87DBB25u, 0x0000000000000000u},
    {"pulse", 0x9F2F2E6330517477u, 0x0000000000000000u},
    {"tone with harmonics", 0x37A61BFCC1D6B2C3u, 0x0000000000000000u},
    {"tone at 12.5 percent", 0x6F238855D84A716Cu, 0x0000000000000000u},
    {"time-domain sweep, linear", 0x1EA2E6010C0FA805u, 0x0000000000000000u},
    {"time-domain sweep, logarithmic", 0x8FA8C825A5E771A5u, 0x0000000000000000u},
    {"frequency-domain sweep, linear", 0xBDDF77CA9C9255C8u, 0x934167914261F194u},
    {"frequency-domain sweep, logarithmic", 0x2918B09017EA9F7Eu, 0xA64BC8A0039EACCBu},
    {"logarithmic sweep, Min Frequency == Max Frequency", 0x62DCEF86C5D08F05u, 0x0000000000000000u},
    {"linear sweep of length 0", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"logarithmic sweep of length 0", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"linear sweep, Length [sec] 1e30", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"logarithmic sweep, Length [sec] 1e30", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"frequency-domain logarithmic sweep of 2 samples", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"frequency-domain logarithmic sweep of 8 samples", 0xE01F618C1473A125u, 0x0000000000000000u},
    {"frequency-domain sweep, linear, N = 4096, 44100 Hz", 0xD7CD0D399773B040u, 0xD9CAED446D78F6FFu},
    {"frequency-domain sweep, linear, N = 4096, 48000 Hz", 0x62FFD472C9D1CF51u, 0x42A8D6174CC0B1A6u},
    {"frequency-domain sweep, linear, N = 65536, 44100 Hz", 0x9D21F5E6EE845612u, 0x434E5781DBEA84D3u},
    {"frequency-domain sweep, linear, N = 65536, 48000 Hz", 0x0E7EF2BCB73D3E41u, 0x71EDA6A5A6DA266Du},
    {"frequency-domain sweep, linear, N = 524288, 44100 Hz", 0x017D711915FB4D50u, 0xB827CB56EBD8182Cu},
    {"frequency-domain sweep, linear, N = 524288, 48000 Hz", 0xDEEF73E282A7AA94u, 0xDC00FABAFE351501u},
    {"frequency-domain sweep, logarithmic, N = 4096, 44100 Hz", 0x455EB6DF7E861DD4u, 0x2CDD70D10B7F6277u},
    {"frequency-domain sweep, logarithmic, N = 4096, 48000 Hz", 0x3A2B55AFB5A05E6Eu, 0x9FAFDF80DC67A34Eu},
    {"frequency-domain sweep, logarithmic, N = 65536, 44100 Hz", 0xF34B7695EAF60A51u, 0xA50EA845BCDCDA7Au},
    {"frequency-domain sweep, logarithmic, N = 65536, 48000 Hz", 0x0FC8E607E36227ECu, 0x2FAB3FD420DB9E85u},
    {"frequency-domain sweep, logarithmic, N = 524288, 44100 Hz", 0xE3227777544D7DABu, 0x48648783FF013ED7u},
    {"frequency-domain sweep, logarithmic, N = 524288, 48000 Hz", 0xE7439BECFA262978u, 0xCC862AE3C613BF6Du},
    {"amplitude getters, 16-bit scale", 0x7766419E19E09AB6u, 0x0000000000000000u},
    {"amplitude getters, 32-bit scale", 0x1B9418C11314BE3Eu, 0x0000000000000000u},
    // END DIGESTS
};
// clang-format on

#if defined(_WIN32)
const bool kDll = true;
#else
const bool kDll = false;
#endif

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
};

void addReal(std::vector<uint8_t>& out, double v)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// Every kind of the catalogue in every representation (one digest per kind), the
// frequency-domain sweep at three lengths and two rates per law, and the amplitude
// getters in every unit.
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const catalogue::Signal& signal : catalogue::signals()) {
        Case c{signal.name, {}};
        for (const catalogue::Representation& rep : catalogue::representations()) {
            const catalogue::Rendered r = catalogue::render(signal, rep, 6000, 1000);
            for (const std::string& v : r.violations)
                ADD_FAILURE() << signal.name << ", " << rep.name << ": " << v;
            c.bytes.insert(c.bytes.end(), r.bytes.begin(), r.bytes.end());
        }
        out.push_back(std::move(c));
    }
    const catalogue::Representation& doubles = catalogue::representations()[0];
    for (int32_t law : {kSweepLinear, kSweepLogarithmic})
        for (int32_t length : {4096, 65536, 524288})
            for (int32_t rate : {44100, 48000}) {
                const catalogue::Signal signal{"", [&](Host& h) {
                                                   catalogue::sweep(h, law, kDomainFrequency, length, 20.0, 20000.0);
                                               }};
                const catalogue::Rendered r = catalogue::render(signal, doubles, length, 4096, {}, rate);
                for (const std::string& v : r.violations)
                    ADD_FAILURE() << "frequency-domain sweep: " << v;
                out.push_back({std::string("frequency-domain sweep, ") + (law == kSweepLinear ? "linear" : "logarithmic") +
                                   ", N = " + std::to_string(length) + ", " + std::to_string(rate) + " Hz",
                               r.bytes});
            }
    for (int32_t representation : {1, 2}) {
        Case c{representation == 2 ? "amplitude getters, 32-bit scale" : "amplitude getters, 16-bit scale", {}};
        testhost::HostConfig config;
        config.representation = representation;
        const std::vector<std::string> violations = catalogue::withHost(config, [&](Host& h) {
            h.setInt(kPropSignalOutput, kOutputPureTone);
            for (double linear : {1000.0, 1.0, 32767.0, 1e-3, 2147483647.0})
                for (int32_t from : {kUnitLinear, kUnitDbfs, kUnitPercent}) {
                    h.setInt(kPropAmplitudeUnit, kUnitLinear);
                    h.setReal(kPropAmplitude, linear);
                    h.setInt(kPropAmplitudeUnit, from);
                    const double shown = h.getReal(kPropAmplitude);
                    h.setReal(kPropAmplitude, shown);  // set back in that unit
                    for (int32_t unit : {kUnitLinear, kUnitDbfs, kUnitPercent}) {
                        h.setInt(kPropAmplitudeUnit, unit);
                        addReal(c.bytes, h.getReal(kPropAmplitude));
                    }
                }
        });
        for (const std::string& v : violations)
            ADD_FAILURE() << c.name << ": " << v;
        out.push_back(std::move(c));
    }
    return out;
}

const Recorded* recorded(const std::string& name)
{
    for (const Recorded& r : kRecorded)
        if (name == r.name)
            return &r;
    return nullptr;
}

uint64_t expectedHere(const Recorded& r) { return kDll && r.dllDigest ? r.dllDigest : r.digest; }

TEST(OutputDigests, EveryKindMatchesTheRecordedDigest)
{
    const std::vector<Case> all = cases();
    const char* print = getenv("SONIVANE_PRINT_DIGESTS");
    if (print && *print && *print != '0') {
        // The table in source form: this build's digest in its column, the other build's as recorded.
        printf("    // BEGIN DIGESTS\n");
        for (const Case& c : all) {
            const uint64_t here = catalogue::digest(c.bytes);
            const Recorded* old = recorded(c.name);
            const uint64_t other = old ? (kDll ? old->digest : expectedHere(*old)) : here;
            const uint64_t linuxDigest = kDll ? other : here;
            const uint64_t dllDigest = kDll ? here : other;
            printf("    {\"%s\", 0x%016" PRIX64 "u, 0x%016" PRIX64 "u},\n", c.name.c_str(), linuxDigest,
                   dllDigest == linuxDigest ? 0 : dllDigest);
        }
        printf("    // END DIGESTS\n");
    }
    for (const Case& c : all) {
        const Recorded* r = recorded(c.name);
        if (!r) {
            ADD_FAILURE() << c.name << ": no digest recorded (run with SONIVANE_PRINT_DIGESTS=1)";
            continue;
        }
        EXPECT_EQ(expectedHere(*r), catalogue::digest(c.bytes)) << c.name << (kDll ? " (DLL)" : " (Linux library)");
    }
    EXPECT_EQ(sizeof kRecorded / sizeof kRecorded[0], all.size()) << "recorded digests without a case";
}

}  // namespace
