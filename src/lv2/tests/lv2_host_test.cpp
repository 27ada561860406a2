// The LV2 host on lv2-examples' amplifier, whose output is known to the bit: discovery, ports, controls, chains and
// the chain's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lv2/Lv2Host.h"

namespace sonavel {
namespace {

// The tests that build chains need this plugin installed; the ChainSpec test uses the URI only as
// text.
constexpr const char* kAmp = "http://lv2plug.in/plugins/eg-amp";

// The amplifier's own arithmetic: its gain in dB as a factor, nothing at -90 dB and under.
float AmpFactor(float db) { return db > -90.0f ? powf(10.0f, db * 0.05f) : 0.0f; }

// A sine, not a straight ramp: 0.01 radian a frame, so about 628 frames a cycle, within ±0.5.
// Neighbouring samples differ, so a block written to the wrong place shows up in an exact
// comparison.
std::vector<float> Ramp(int64_t frames) {
    std::vector<float> mono(static_cast<size_t>(frames));
    for (int64_t f = 0; f < frames; ++f) mono[size_t(f)] = float(std::sin(0.01 * double(f))) * 0.5f;
    return mono;
}

TEST(Lv2Host, FindsTheAmplifierWithItsPortsAndLeavesOutWhatCannotGoOnTheVoice) {
    const std::vector<Lv2EffectInfo> effects = Lv2Host::Shared().Effects();
    const auto amp = std::find_if(effects.begin(), effects.end(), [](const auto& e) { return e.uri == kAmp; });
    // Stops the test here, since amp is dereferenced below.
    ASSERT_NE(amp, effects.end()) << "lv2-examples is installed by scripts/install-deps.sh";
    EXPECT_EQ(amp->audioInputs, 1);
    EXPECT_EQ(amp->audioOutputs, 1);
    ASSERT_EQ(amp->controls.size(), 1u);
    EXPECT_EQ(amp->controls[0].symbol, "gain");
    EXPECT_EQ(amp->controls[0].minimum, -90.0f);
    EXPECT_EQ(amp->controls[0].maximum, 24.0f);
    EXPECT_EQ(amp->controls[0].defaultValue, 0.0f);
    // Both plugins are installed yet are no effects: Installed answers for any plugin, while Find
    // and Effects hold only those that fit the voice.
    for (const char* notAnEffect : {"http://lv2plug.in/plugins/eg-sampler", "http://lv2plug.in/plugins/eg-metro"}) {
        EXPECT_TRUE(Lv2Host::Shared().Installed(notAnEffect));
        EXPECT_FALSE(Lv2Host::Shared().Find(notAnEffect).has_value()) << notAnEffect << " has no audio input to use";
        EXPECT_TRUE(std::none_of(effects.begin(), effects.end(), [&](const auto& e) { return e.uri == notAnEffect; }));
    }
    // Holds for whatever else the machine has installed, not only for the example plugins.
    for (const Lv2EffectInfo& effect : effects) {
        EXPECT_TRUE(effect.audioInputs == 1 || effect.audioInputs == 2) << effect.uri;
        EXPECT_TRUE(effect.audioOutputs == 1 || effect.audioOutputs == 2) << effect.uri;
    }
}

TEST(Lv2Host, AChainOfAmplifiersGivesTheirGainsExactlyInBlocksOfAnySize) {
    struct Case {
        std::vector<float> gainsDb;
        int64_t blockFrames;
    };
    // The block sizes do not divide 5000 evenly except for 1, so the others end on a short block:
    // 441 gives eleven full blocks and one of 149. -90 dB is the edge at which AmpFactor becomes
    // 0, and the three gains of 3 check that every plugin in a longer chain is applied.
    const Case cases[] = {
        {{0}, 128}, {{-6}, 441}, {{6, -12}, 1024}, {{24}, 3000}, {{-90}, 64}, {{3, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        ChainSpec spec;
        for (const float db : c.gainsDb) spec.plugins.push_back({kAmp, {{"gain", db}}});
        Lv2BuildError error;
        std::unique_ptr<Lv2Chain> chain = Lv2Host::Shared().Build(spec, 48000, &error);
        ASSERT_NE(chain, nullptr) << error.message;
        EXPECT_EQ(chain->PluginCount(), int(c.gainsDb.size()));
        EXPECT_EQ(chain->LatencyFrames(), 0);
        const std::vector<float> mono = Ramp(5000);
        // 99 is out of the signal's reach (0.5 at 24 dB is about 7.9), so a sample the chain
        // leaves unwritten fails the comparison.
        std::vector<float> out(mono.size() * 2, 99.0f);
        for (size_t done = 0; done < mono.size(); done += size_t(c.blockFrames)) {
            const int64_t n = std::min<int64_t>(c.blockFrames, int64_t(mono.size() - done));
            // The input is mono and the output interleaved stereo, hence done for one offset and 2
            // * done for the other.
            chain->Process(mono.data() + done, out.data() + 2 * done, n);
        }
        for (size_t f = 0; f < mono.size(); ++f) {
            // Each amplifier multiplies in turn, in single precision.
            float expected = mono[f];
            for (const float db : c.gainsDb) expected *= AmpFactor(db);
            // Compared exactly, not within a tolerance. Adding up the decibels first and
            // multiplying once could round differently and fail here.
            ASSERT_EQ(out[2 * f], expected) << "frame " << f << ", block " << c.blockFrames;
            ASSERT_EQ(out[2 * f + 1], expected) << "a mono chain plays on both sides";
        }
    }
}

TEST(Lv2Host, ControlsAreClampedToTheirRangesAndTakeEffectAtTheNextBlock) {
    // The null error shows that a caller who does not want the reason may leave it out. The gain
    // of 100 lies past the plugin's maximum of 24.
    std::unique_ptr<Lv2Chain> chain = Lv2Host::Shared().Build({{{kAmp, {{"gain", 100}}}}}, 44100, nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->Control(0, "gain"), 24.0f) << "a value past the range is taken at its end";
    EXPECT_FALSE(chain->SetControl(0, "nonesuch", 1));
    EXPECT_FALSE(chain->SetControl(1, "gain", 1)) << "no second plugin";
    // NaN marks an unknown control, because any ordinary number could be a real setting. It is
    // unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(chain->Control(0, "nonesuch")));
    const std::vector<float> mono(256, 0.25f);
    std::vector<float> out(512);
    // Each step gives the value set and the value expected back: -200 is held at -90, where
    // AmpFactor gives 0 and the block falls silent, and 12 then brings the sound back.
    const struct { float set, expect; } steps[] = {{-6, -6}, {-200, -90}, {12, 12}};
    for (const auto& step : steps) {
        ASSERT_TRUE(chain->SetControl(0, "gain", step.set));
        EXPECT_EQ(chain->Control(0, "gain"), step.expect);
        chain->Process(mono.data(), out.data(), 256);
        EXPECT_EQ(out[0], 0.25f * AmpFactor(step.expect));
        // 511 is the right side of frame 255, the block's last. With out[0] it shows the new gain
        // holding from the first frame to the end, with no glide between.
        EXPECT_EQ(out[511], 0.25f * AmpFactor(step.expect));
    }
    // The spec reflects the controls as they stand now: the 12 of the last step, not the 100 the
    // chain was built with.
    const ChainSpec spec = chain->Spec();
    ASSERT_EQ(spec.plugins.size(), 1u);
    EXPECT_EQ(spec.plugins[0].uri, kAmp);
    EXPECT_EQ(spec.plugins[0].controls, (std::vector<std::pair<std::string, float>>{{"gain", 12.0f}}));
}

TEST(Lv2Host, AChainWithAMissingPluginIsNotBuiltAndSaysWhichIsMissing) {
    Lv2BuildError error;
    // The first plugin is installed and only the second is missing, so this also shows that no
    // shortened chain is returned.
    const ChainSpec spec{{{kAmp, {}}, {"urn:sonavel:no-such-plugin", {}}}};
    EXPECT_EQ(Lv2Host::Shared().Build(spec, 48000, &error), nullptr);
    EXPECT_EQ(error.missingUris, std::vector<std::string>{"urn:sonavel:no-such-plugin"});
    EXPECT_EQ(error.uri, "urn:sonavel:no-such-plugin");
    EXPECT_FALSE(Lv2Host::Shared().Installed("urn:sonavel:no-such-plugin"));
    // The other kind of failure: the plugin is installed but unsuitable. uri is filled in both
    // cases, so missingUris is what tells them apart: it stays empty here and message gives the
    // reason.
    Lv2BuildError refused;
    EXPECT_EQ(Lv2Host::Shared().Build({{{"http://lv2plug.in/plugins/eg-sampler", {}}}}, 48000, &refused), nullptr);
    EXPECT_TRUE(refused.missingUris.empty());
    EXPECT_EQ(refused.uri, "http://lv2plug.in/plugins/eg-sampler");
    EXPECT_NE(refused.message.find("cannot go on the voice"), std::string::npos) << refused.message;
}

TEST(ChainSpec, ReadsBackWhatItWritesAndRefusesWhatDoesNotRead) {
    // The empty chain must read back as an empty chain, not as a failure. 1/3 has no short decimal
    // form, so it comes back equal only if the text carries enough digits for a float.
    const ChainSpec chains[] = {
        {},
        {{{kAmp, {{"gain", -6.5f}}}}},
        {{{"urn:dragonfly:room", {{"size", 12}, {"decay", 0.4f}}}, {"http://gareus.org/oss/lv2/fil4#mono", {}}}},
        {{{kAmp, {{"gain", 1.0f / 3.0f}}}}},
    };
    for (const ChainSpec& chain : chains) {
        const std::optional<ChainSpec> back = ChainFromText(ChainToText(chain));
        ASSERT_TRUE(back.has_value()) << ChainToText(chain);
        EXPECT_EQ(*back, chain) << ChainToText(chain);
    }
    // In turn: no value, no symbol, a word for a number, no equals sign, and characters left over
    // after the number.
    for (const char* bad : {"urn:a gain=", "urn:a =1", "urn:a gain=one", "urn:a gain", "urn:a gain=1x"}) {
        EXPECT_FALSE(ChainFromText(bad).has_value()) << bad;
    }
    EXPECT_EQ(ChainFromText("\n\nurn:a\n")->plugins.size(), 1u) << "empty lines are skipped";
}

}  // namespace
}  // namespace sonavel
