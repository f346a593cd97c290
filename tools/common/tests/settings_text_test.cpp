// The stored settings text of version 1, as files already rendered carry it: the reader
// must take this literal text and the writer must give it back byte for byte, so that a
// change of the format is a deliberate one. (render_tool_tests checks that
// sonivane-render writes the same text for the command that made it.)
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "render_settings.h"

namespace {

std::string fixture()
{
    std::ifstream in(SONIVANE_SETTINGS_FIXTURE, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SettingsText, VersionOneReadsAndWritesAsStored)
{
    const std::string text = fixture();
    ASSERT_FALSE(text.empty());
    render::RenderSettings s;
    std::string error;
    ASSERT_TRUE(render::parseRenderSettings(text, &s, &error)) << error;
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.block, 512);
    EXPECT_EQ(s.representation, 16);
    EXPECT_EQ(s.pin, "double");
    EXPECT_EQ(s.samples, 48000);
    EXPECT_EQ(s.channels, 2);
    ASSERT_EQ(s.sets.size(), 18u);
    EXPECT_EQ(s.sets.front(), "Signal Output=Pure Tone");
    EXPECT_EQ(s.sets[11], "2:Amplitude=5614.593464979473");
    EXPECT_EQ(s.fadeIn, 0.01);
    EXPECT_EQ(s.fadeOut, 0.5);
    EXPECT_EQ(s.bits, "24");
    EXPECT_TRUE(s.dither);
    EXPECT_EQ(s.ditherSeed, 1u);
    EXPECT_EQ(s.level, "rms -20");
    ASSERT_EQ(s.levelAmplitude.size(), 2u);
    EXPECT_EQ(s.levelAmplitude[1], 5614.593464979473);
    EXPECT_EQ(render::formatRenderSettings(s), text);

    const auto per = render::settingsPerChannel(s.sets, s.channels);
    ASSERT_EQ(per.size(), 2u);
    EXPECT_EQ(per[0].size(), 9u);
    EXPECT_EQ(per[1].size(), 18u);  // every line without a channel, then its own
    EXPECT_EQ(per[1][9], "Signal Output=Pure Tone");
}

TEST(SettingsText, RefusesWhatIsNotVersionOne)
{
    const std::string text = fixture();
    const std::string body = text.substr(text.find('\n') + 1);
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"sonivane-render settings 2\n" + body, "version 1"},
        {"sonivane-render settings 1\nrate=0\n", "rate"},
        {"sonivane-render settings 1\nchannels=65\n", "channel count"},
        {"sonivane-render settings 1\nsamples=1099511627777\n", "sample count"},
        {"sonivane-render settings 1\nset=no assignment\n", "set line"},
        {"sonivane-render settings 1\nfade-in=nan\n", "fade"},
        {"sonivane-render settings 1\nlevel-amplitude=1,,2\n", "level-amplitude"},
    };
    for (const Case& c : cases) {
        render::RenderSettings s;
        std::string error;
        EXPECT_FALSE(render::parseRenderSettings(c.text, &s, &error)) << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // Keys of a later writer are passed over.
    render::RenderSettings s;
    std::string error;
    EXPECT_TRUE(render::parseRenderSettings(text + "colour=blue\n", &s, &error)) << error;
    EXPECT_EQ(render::formatRenderSettings(s), text);
}

}  // namespace
