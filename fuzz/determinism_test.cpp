// Determinism and the hidden-settings round trip, through the real plug-in.
//
// The same call sequence on two fresh instances must give the same bytes, and settings
// copied out through passHiddenSettings13 and written back through the addresses that
// passHiddenSettings14 hands a fresh instance must give the same output after start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "call_sequence.h"
#include "sequence_runner.h"
#include "testhost.h"

namespace {

uint64_t envCount(const char* name, uint64_t fallback)
{
    // An unset or empty variable gives the fallback. Base 0 reads 0x as hexadecimal and a leading
    // 0 as octal, so "010" means 8 seeds.
    const char* v = getenv(name);
    return v && *v ? strtoull(v, nullptr, 0) : fallback;
}

TEST(Determinism, SameSequenceSameBytesOnFreshInstances)
{
    // Only the digests are compared here. A failure prints the seed as a range of one, ready to
    // replay.
    const uint64_t count = envCount("SONIVANE_DETERMINISM_SEEDS", 60);
    for (uint64_t seed = 1; seed <= count; ++seed) {
        const fuzz::Sequence s = fuzz::decodeSeed(seed, {});
        const fuzz::SequenceReport a = fuzz::runSequenceOnFreshThread(s, {});
        const fuzz::SequenceReport b = fuzz::runSequenceOnFreshThread(s, {});
        EXPECT_EQ(a.digest, b.digest) << "seed " << seed << " (replay: validate_sequences --seeds " << seed << ".."
                                      << seed << " --verbose)";
    }
}

TEST(Determinism, HostileOrderingIsStillDeterministic)
{
    // Blocks before start read counters that start never set: they must still be defined.
    fuzz::DecodeOptions hostile;
    // The decoder and the runner each have their own flag, and the two are set together: the first
    // leaves blocks before start in the sequence, the second tells the runner to expect them.
    hostile.hostile = true;
    fuzz::RunOptions run;
    run.hostile = true;
    // Half as many seeds as the test above, 30 by default, from a range that starts far from its
    // 1..60.
    const uint64_t count = envCount("SONIVANE_DETERMINISM_SEEDS", 60) / 2;
    for (uint64_t seed = 200001; seed < 200001 + count; ++seed) {
        const fuzz::Sequence s = fuzz::decodeSeed(seed, hostile);
        const fuzz::SequenceReport a = fuzz::runSequenceOnFreshThread(s, run);
        const fuzz::SequenceReport b = fuzz::runSequenceOnFreshThread(s, run);
        EXPECT_EQ(a.digest, b.digest) << "seed " << seed << " (replay: validate_sequences --seeds " << seed << ".."
                                      << seed << " --hostile --verbose)";
    }
}

// ---- hidden-settings round trip ---------------------------------------------------

struct Setting {
    int32_t id;
    // Room for the largest value used here, five doubles. The helpers below leave the bytes behind
    // a shorter value zero.
    uint8_t bytes[40];
    uint32_t size;
};

Setting intSetting(int32_t id, int32_t v)
{
    Setting s{id, {}, 4};
    memcpy(s.bytes, &v, 4);
    return s;
}
Setting byteSetting(int32_t id, uint8_t v)
{
    Setting s{id, {}, 1};
    s.bytes[0] = v;
    return s;
}
Setting realSetting(int32_t id, double v)
{
    Setting s{id, {}, 8};
    memcpy(s.bytes, &v, 8);
    return s;
}
Setting arraySetting(int32_t id, const double (&v)[5])
{
    Setting s{id, {}, 40};
    memcpy(s.bytes, v, 40);
    return s;
}

void apply(testhost::Host& h, const Setting& s)
{
    // The plug-in gets a scratch copy, because setProperty may write into the caller's value and
    // the same Setting is applied to both instances.
    uint8_t room[256] = {};
    memcpy(room, s.bytes, s.size);
    h.setProperty(s.id, room);
}

struct Case {
    const char* name;
    // Goes to property 2 as it stands, as noiseType goes to property 23, so both must be values
    // the plug-in knows.
    int32_t kind;
    int32_t noiseType;
    int32_t domain;  // sweep only
    int32_t law;     // sweep only
};

// Each row runs with three pin flag combinations, so the 14 rows make 42 round trips.
const Case kCases[] = {
    {"white", 0, 0, 0, 0},       {"pink", 0, 1, 0, 0},          {"gaussian", 0, 2, 0, 0},
    {"mls", 0, 3, 0, 0},         {"hold", 0, 4, 0, 0},          {"interp", 0, 5, 0, 0},
    {"silence", 1, 0, 0, 0},     {"pulse", 2, 0, 0, 0},         {"constant", 3, 0, 0, 0},
    {"tone", 4, 0, 0, 0},        {"sweep-time-linear", 5, 0, 0, 0}, {"sweep-time-log", 5, 0, 0, 1},
    {"sweep-freq-linear", 5, 0, 1, 0}, {"sweep-freq-log", 5, 0, 1, 1},
};

// Settings of the case's own kind that the hidden sequence carries, drawn from e.
std::vector<Setting> kindSettings(const Case& c, fuzz::Entropy& e)
{
    // White noise, silence and constant leave this empty. For them the round trip still checks
    // that the copied fields do no harm to the output.
    std::vector<Setting> out;
    switch (c.kind) {
    case 0:
        switch (c.noiseType) {
        case 1: out.push_back(realSetting(5, 10.0 + 2000.0 * e.unit())); break;
        case 2:
            out.push_back(realSetting(7, 100.0 + 1e6 * e.unit()));
            out.push_back(realSetting(8, -500.0 + 1000.0 * e.unit()));
            break;
        // Gives 3..20, as below(18) ends at 17.
        case 3: out.push_back(intSetting(9, 3 + static_cast<int32_t>(e.below(18)))); break;
        case 4:
        case 5: out.push_back(intSetting(10, 1 + static_cast<int32_t>(e.below(60)))); break;
        default: break;
        }
        break;
    case 2:
        out.push_back(intSetting(12, 1 + static_cast<int32_t>(e.below(700))));
        out.push_back(intSetting(14, 1 + static_cast<int32_t>(e.below(8))));
        out.push_back(byteSetting(13, e.chance(50) ? 1 : 0));
        break;
    case 4: {
        out.push_back(realSetting(15, 20.0 + 20000.0 * e.unit()));
        out.push_back(realSetting(16, -180.0 + 360.0 * e.unit()));
        double index[5], amp[5];
        for (int k = 0; k < 5; ++k) {
            index[k] = 0.5 + 8.0 * e.unit();
            amp[k] = 100.0 * e.unit();
        }
        out.push_back(arraySetting(17, index));
        out.push_back(arraySetting(24, amp));
        out.push_back(intSetting(25, e.chance(25) ? 1 : 0));
        break;
    }
    case 5:
        out.push_back(intSetting(19, c.domain));
        out.push_back(intSetting(18, c.law));
        out.push_back(realSetting(21, 0.02 + 0.2 * e.unit()));
        out.push_back(intSetting(14, 1 + static_cast<int32_t>(e.below(4))));
        out.push_back(byteSetting(13, e.chance(50) ? 1 : 0));
        // Properties 22 and 5 are sent for domain 0 only. Property 5 is the one the pink case sets
        // as well.
        if (c.domain == 0) {
            out.push_back(realSetting(22, 2000.0 + 20000.0 * e.unit()));
            out.push_back(realSetting(5, 20.0 + 1000.0 * e.unit()));
        }
        break;
    default: break;
    }
    return out;
}

// The settings the hidden sequence does not carry, applied the same way to both
// instances once their output is back on the case's kind.
std::vector<Setting> visibleSettings(const Case& c, fuzz::Entropy& e)
{
    std::vector<Setting> out;
    // The kind comes first, so that the settings behind it are applied while the case's own output
    // is selected.
    out.push_back(intSetting(2, c.kind));
    if (c.kind == 0) {
        // Pink draws its bank from the Gaussian source, which only "Seed" under
        // "Gaussian" resets; the other sources take the seed under their own type.
        const int32_t seed = static_cast<int32_t>(e.below(1000000));
        // Pink (type 1) yields three steps: type 2, the seed, then back to type 1. MLS (type 3)
        // needs just type 3 and the seed.
        out.push_back(intSetting(23, c.noiseType == 1 ? 2 : c.noiseType));
        out.push_back(intSetting(6, seed));
        if (c.noiseType == 1)
            out.push_back(intSetting(23, 1));
    }
    const int32_t unit = static_cast<int32_t>(e.below(3));
    out.push_back(intSetting(3, unit));
    // The range follows the unit drawn above: 100 to 20100 for unit 0, -40 to 0 for unit 1 and 0
    // to 100 for unit 2. The unit is pushed before the amplitude, so the plug-in knows it when the
    // number arrives.
    const double amplitude = unit == 0 ? 100.0 + 20000.0 * e.unit() : unit == 1 ? -40.0 * e.unit() : 100.0 * e.unit();
    out.push_back(realSetting(4, amplitude));
    out.push_back(intSetting(11, static_cast<int32_t>(e.below(300))));
    return out;
}

struct Captured {
    // Entry i of sizes and of values belong to the same field. The values are copies and not
    // addresses, because the host in runSource is gone before runTarget reads them.
    std::vector<int32_t> sizes;
    std::vector<std::vector<uint8_t>> values;
};

struct Rendered {
    std::vector<uint8_t> bytes;
    // Compared with an empty list in the test, so that equal but faulty output does not pass.
    std::vector<std::string> violations;
};

// Both instances must be built from the same configuration, or a difference in output would say
// nothing about the hidden settings. The pin count equals the block length that render asks for.
testhost::HostConfig roundTripConfig(uint32_t pinFlags)
{
    testhost::HostConfig config;
    config.blockLength = 256;
    config.sampleRate = 48000;
    config.representation = 2;
    config.pinFlags = pinFlags;
    config.pinCount = 256;
    return config;
}

void render(testhost::Host& h, uint32_t flags, Rendered* out)
{
    // Start comes after all settings are in place, and the violations are read after stop so that
    // those of the stop are included. The 12 blocks of 256 make 3072 samples, or 64 ms at 48000
    // Hz.
    h.start();
    for (int block = 0; block < 12; ++block) {
        const std::vector<uint8_t> b = h.renderBlock(flags, 256);
        out->bytes.insert(out->bytes.end(), b.begin(), b.end());
    }
    h.stop();
    out->violations = h.violations();
}

// Instance A gets its settings through the setters, goes to "Silence" and hands out its
// hidden settings; the host keeps copies of the bytes.
void runSource(const Case& c, const std::vector<Setting>& own, const std::vector<Setting>& visible, uint32_t flags,
               Captured* captured, Rendered* out)
{
    testhost::Host h(roundTripConfig(flags));
    // A failed ASSERT leaves only this function. The test body goes on with empty results, and
    // runTarget then fails on the field count.
    ASSERT_TRUE(h.load());
    h.announceProperties();
    // Kind and noise type are selected before the case's own settings, so these arrive while the
    // output they belong to is active.
    apply(h, intSetting(2, c.kind));
    if (c.kind == 0)
        apply(h, intSetting(23, c.noiseType));
    for (const Setting& s : own)
        apply(h, s);
    if (c.kind == 0)
        apply(h, intSetting(23, 0));
    // The list of fields depends on the signal output, so A must be on the same output as B when
    // each hands over its list.
    apply(h, intSetting(2, 1));
    h.passHiddenSettings13();
    // The list is filled by the call above and must be read after it. The copies are taken before
    // the visible settings are applied, so they hold the state that the setters alone produced.
    for (const testhost::Host::HiddenField& f : h.hiddenFields()) {
        captured->sizes.push_back(f.size);
        const uint8_t* p = static_cast<const uint8_t*>(f.address);
        captured->values.emplace_back(p, p + f.size);
    }
    for (const Setting& s : visible)
        apply(h, s);
    render(h, flags, out);
}

// Instance B starts fresh, goes to "Silence" too and receives the copies through the
// addresses of passHiddenSettings14.
void runTarget(const std::vector<Setting>& visible, uint32_t flags, const Captured& captured, Rendered* out)
{
    testhost::Host h(roundTripConfig(flags));
    ASSERT_TRUE(h.load());
    h.announceProperties();
    // Nothing of the case's own settings is applied here: the copied bytes are the only way they
    // can reach this instance.
    apply(h, intSetting(2, 1));
    h.passHiddenSettings14();
    const std::vector<testhost::Host::HiddenField>& fields = h.hiddenFields();
    // Count and size are checked before each copy, since the memcpy writes straight into the
    // plug-in's memory and a longer value would run past its field.
    ASSERT_EQ(fields.size(), captured.sizes.size()) << "passHiddenSettings13 and 14 hand over different field lists";
    for (size_t i = 0; i < fields.size(); ++i) {
        ASSERT_EQ(fields[i].size, captured.sizes[i]) << "field " << i;
        memcpy(fields[i].address, captured.values[i].data(), captured.values[i].size());
    }
    // These must follow the copies: they switch the output back to the case's kind, and anything
    // they set would otherwise be overwritten.
    for (const Setting& s : visible)
        apply(h, s);
    render(h, flags, out);
}

TEST(RoundTrip, HiddenSettingsCopiedIntoAFreshInstanceGiveTheSameOutput)
{
    const uint32_t kFlags[] = {0x0002, 0x0001 | 0x0020, 0x0001 | 0x0008};
    for (const Case& c : kCases) {
        for (uint64_t variant = 0; variant < 3; ++variant) {
            const uint32_t flags = kFlags[variant];
            // The sum differs for each case, so no two share a seed: sweep-freq-log gives 50 + 0 +
            // 3 + 1 = 54 and thus seeds 54000 to 54002.
            fuzz::SeedEntropy e(1000 * static_cast<uint64_t>(c.kind * 10 + c.noiseType + c.domain * 3 + c.law) + variant);
            // Both lists are drawn once, from one source and in this order, and then shared, so A
            // and B cannot differ through the draws.
            const std::vector<Setting> own = kindSettings(c, e);
            const std::vector<Setting> visible = visibleSettings(c, e);
            Captured captured;
            Rendered a, b;
            // Fresh threads: the white noise's sequence is per thread.
            std::thread ta([&] { runSource(c, own, visible, flags, &captured, &a); });
            // The first thread must be done before the second starts, because it fills captured
            // without a lock.
            ta.join();
            std::thread tb([&] { runTarget(visible, flags, captured, &b); });
            tb.join();
            SCOPED_TRACE(testing::Message() << c.name << ", variant " << variant << ", flags 0x" << std::hex << flags);
            EXPECT_EQ(a.violations, std::vector<std::string>());
            EXPECT_EQ(b.violations, std::vector<std::string>());
            ASSERT_EQ(a.bytes.size(), b.bytes.size());
            // The size stands for "no difference". Reporting the first differing byte keeps a
            // failure short, where comparing the vectors would print their contents.
            size_t firstDiff = a.bytes.size();
            for (size_t i = 0; i < a.bytes.size(); ++i)
                if (a.bytes[i] != b.bytes[i]) {
                    firstDiff = i;
                    break;
                }
            EXPECT_EQ(firstDiff, a.bytes.size()) << "outputs differ from byte " << firstDiff;
        }
    }
}

}  // namespace
