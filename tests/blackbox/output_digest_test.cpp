// Whole outputs of every kind, hashed and compared with digests recorded here: one
// table for the Linux library and for the DLL under Wine, so any changed bit on either
// build shows up as a failing case, and so does any difference between the builds.
//
// To refresh the table after an intended change, run the test with
// SONIVANE_PRINT_DIGESTS=1; it prints the table in source form. Run it on both builds:
// the two printed tables must be the same.
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "output_catalogue.h"

namespace {

using catalogue::Host;

// Renders a fixed list of cases, hashes the bytes of each and compares the hash with the record of
// the same name. cases() joins the catalogue's signals, longer frequency-domain sweeps and a run
// through the amplitude getters, and it reports host violations as it goes without stopping. The
// test prints the table if asked, then looks up every case and at last compares the two counts. A
// case without a record, a changed hash and a record left over therefore each fail.
struct Recorded {
    const char* name;
    uint64_t digest;
};

// clang-format off
const Recorded kRecorded[] = {
    // BEGIN DIGESTS
    {"white", 0xEB6497B3301EAA4Du},
    {"pink", 0x7FC3CB1EB5A8F72Du},
    {"gaussian", 0xA386197F50AADD9Bu},
    {"mls", 0x80481F0931648836u},
    {"hold", 0xE0E6D43EA68839C1u},
    {"interp", 0x7080400407BA7E59u},
    {"silence", 0xADA247BE150084B2u},
    {"constant", 0x75805443D929DBA5u},
    {"constant at -30.308998699194358 dBFS", 0x35FE7C88B87DBB25u},
    {"pulse", 0x9F2F2E6330517477u},
    {"tone with harmonics", 0x37A61BFCC1D6B2C3u},
    {"tone at 12.5 percent", 0x6F238855D84A716Cu},
    {"time-domain sweep, linear", 0x1EA2E6010C0FA805u},
    {"time-domain sweep, logarithmic", 0x3682E723F10EC005u},
    {"frequency-domain sweep, linear", 0x9F3A4E9FC4573B53u},
    {"frequency-domain sweep, logarithmic", 0x2918B09017EA9F7Eu},
    {"logarithmic sweep, Min Frequency == Max Frequency", 0x62DCEF86C5D08F05u},
    {"linear sweep of length 0", 0xE01F618C1473A125u},
    {"logarithmic sweep of length 0", 0xE01F618C1473A125u},
    {"linear sweep, Length [sec] 1e30", 0xE01F618C1473A125u},
    {"logarithmic sweep, Length [sec] 1e30", 0xE01F618C1473A125u},
    {"frequency-domain logarithmic sweep of 2 samples", 0xE01F618C1473A125u},
    {"frequency-domain logarithmic sweep of 8 samples", 0xE01F618C1473A125u},
    {"frequency-domain sweep, linear, N = 4096, 44100 Hz", 0xA03529084EDDF2A3u},
    {"frequency-domain sweep, linear, N = 4096, 48000 Hz", 0x16D67D8F94BCC5B3u},
    {"frequency-domain sweep, linear, N = 65536, 44100 Hz", 0x244680A5444A9C42u},
    {"frequency-domain sweep, linear, N = 65536, 48000 Hz", 0xB4FC39EB85053565u},
    {"frequency-domain sweep, linear, N = 524288, 44100 Hz", 0xD1F26E19ADE64420u},
    {"frequency-domain sweep, linear, N = 524288, 48000 Hz", 0xF61E3B644DDA1175u},
    {"frequency-domain sweep, logarithmic, N = 4096, 44100 Hz", 0xA042A5810CFE934Bu},
    {"frequency-domain sweep, logarithmic, N = 4096, 48000 Hz", 0xC6ADB1EA2687BE88u},
    {"frequency-domain sweep, logarithmic, N = 65536, 44100 Hz", 0xE2FA40D84C1D1300u},
    {"frequency-domain sweep, logarithmic, N = 65536, 48000 Hz", 0x1F01EEE001FE45F0u},
    {"frequency-domain sweep, logarithmic, N = 524288, 44100 Hz", 0x60CD0DB7DF1C0491u},
    {"frequency-domain sweep, logarithmic, N = 524288, 48000 Hz", 0xA5ACBD6737B65AA6u},
    {"amplitude getters, 16-bit scale", 0x7766419E19E09AB6u},
    {"amplitude getters, 32-bit scale", 0x1B9418C11314BE3Eu},
    // END DIGESTS
};
// clang-format on

#if defined(_WIN32)
const bool kDll = true;
#else
// Only words the failure message; both builds are held to the same table.
const bool kDll = false;
#endif

struct Case {
    // The key into kRecorded, matched character for character.
    std::string name;
    std::vector<uint8_t> bytes;
};

// Appends the eight bytes as they lie in memory, so the digest sees the exact bit pattern: even
// 0.0 and -0.0 hash differently.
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
        // One case joins all eight representations. Their widths add up to 40 bytes a sample, so
        // 6000 samples give 240000 bytes under one digest, and a mismatch alone does not tell
        // which representation changed.
        Case c{signal.name, {}};
        for (const catalogue::Representation& rep : catalogue::representations()) {
            // With blocks of 1000, a 1500-sample sweep ends in the middle of the second block, so
            // its end does not coincide with a block border.
            const catalogue::Rendered r = catalogue::render(signal, rep, 6000, 1000);
            // A violation is a non-fatal failure here: the bytes are still added, and the digest
            // comparison still runs.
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
                // The function captures law and length by reference. That holds because the signal
                // is rendered within the same pass of the loops and not kept.
                const catalogue::Signal signal{"", [&](Host& h) {
                                                   catalogue::sweep(h, law, kDomainFrequency, length, 20.0, 20000.0);
                                               }};
                // total equals length, so the render is as long as one sweep: 1, 16 or 128 blocks
                // of 4096. The upper limit of 20000 Hz lies below half of both rates, 22050 and
                // 24000.
                const catalogue::Rendered r = catalogue::render(signal, doubles, length, 4096, {}, rate);
                for (const std::string& v : r.violations)
                    ADD_FAILURE() << "frequency-domain sweep: " << v;
                // This text has to reproduce the spelling of the names in kRecorded, down to
                // commas and spaces, or the lookup fails.
                out.push_back({std::string("frequency-domain sweep, ") + (law == kSweepLinear ? "linear" : "logarithmic") +
                                   ", N = " + std::to_string(length) + ", " + std::to_string(rate) + " Hz",
                               r.bytes});
            }
    // Each scale yields 5 values * 3 units of entry * 3 units of reading = 45 doubles, 360 bytes
    // in all.
    for (int32_t representation : {1, 2}) {
        Case c{representation == 2 ? "amplitude getters, 32-bit scale" : "amplitude getters, 16-bit scale", {}};
        testhost::HostConfig config;
        config.representation = representation;
        // The function fills c from the worker thread. withHost joins that thread before it
        // returns, so c can be used right after.
        const std::vector<std::string> violations = catalogue::withHost(config, [&](Host& h) {
            h.setInt(kPropSignalOutput, kOutputPureTone);
            // The values run from a thousandth to the largest 32-bit integer, so the 16-bit scale
            // also meets values beyond its full scale of 32768.
            for (double linear : {1000.0, 1.0, 32767.0, 1e-3, 2147483647.0})
                for (int32_t from : {kUnitLinear, kUnitDbfs, kUnitPercent}) {
                    // The loop over units below ends in percent, so linear has to be restored
                    // first; otherwise the next value would be taken as a percentage.
                    h.setInt(kPropAmplitudeUnit, kUnitLinear);
                    h.setReal(kPropAmplitude, linear);
                    // Changing the unit converts the stored amplitude. On the 16-bit scale 1000
                    // then reads as about -30.309 dBFS, and setting that number back puts rounding
                    // and limits of the round trip into the digest.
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

// A linear search in which the first exact match wins. The result points into the static table,
// and null means that no record has this name.
const Recorded* recorded(const std::string& name)
{
    for (const Recorded& r : kRecorded)
        if (name == r.name)
            return &r;
    return nullptr;
}

TEST(OutputDigests, EveryKindMatchesTheRecordedDigest)
{
    const std::vector<Case> all = cases();
    const char* print = getenv("SONIVANE_PRINT_DIGESTS");
    // Unset, empty, or anything that starts with the digit 0 leaves printing off.
    if (print && *print && *print != '0') {
        printf("    // BEGIN DIGESTS\n");
        // Printed before any comparison, so the table comes out even when the digests differ.
        // Sixteen padded digits keep leading zeros.
        for (const Case& c : all)
            printf("    {\"%s\", 0x%016" PRIX64 "u},\n", c.name.c_str(), catalogue::digest(c.bytes));
        printf("    // END DIGESTS\n");
    }
    for (const Case& c : all) {
        const Recorded* r = recorded(c.name);
        // A case without a record fails and is skipped, which keeps the null pointer from being
        // read below.
        if (!r) {
            ADD_FAILURE() << c.name << ": no digest recorded (run with SONIVANE_PRINT_DIGESTS=1)";
            continue;
        }
        EXPECT_EQ(r->digest, catalogue::digest(c.bytes)) << c.name << (kDll ? " (DLL)" : " (Linux library)");
    }
    // The loop above finds cases without a record; this count finds records without a case. At
    // present both sides are 37: 23 catalogue signals, 12 sweeps and 2 getter runs.
    EXPECT_EQ(sizeof kRecorded / sizeof kRecorded[0], all.size()) << "recorded digests without a case";
}

}  // namespace
