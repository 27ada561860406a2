// The named voice effects on the real plugins: the monitor's chain and the mix's offline run sound alike, a missing
// plugin falls back to the built-in reverb and names its package, and the monitor swaps chains while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/VoiceMonitor.h"
#include "lv2/Lv2Host.h"
#include "lv2/VoicePresets.h"

namespace sonavel {
namespace {

constexpr int kRate = 48000;

// A sung-like voice: a tone with vibrato and harmonics, swelling and stopping, with a breath of noise and an
// "s" between phrases, as 16-bit samples.
std::vector<int16_t> SungVoice(int64_t frames) {
    // The same samples come out on every call: the noise starts from a fixed seed and nothing else
    // varies. Two runs over the voice can therefore be compared sample by sample.
    std::vector<int16_t> voice(static_cast<size_t>(frames));
    uint32_t noise = 12345;
    double phase = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const double t = double(f) / kRate;
        // The vibrato swings 0.3 semitone either way, 5.5 times a second, so the pitch moves
        // between about 216 and 224 Hz.
        const double hz = 220 * std::pow(2.0, 0.3 / 12 * std::sin(2 * M_PI * 5.5 * t));
        // The phase is summed frame by frame, because sin(2π * hz * t) with a changing hz would
        // jump instead of bending the pitch.
        phase += 2 * M_PI * hz / kRate;
        // Every second holds a phrase of 0.7 s shaped as half a sine, then 0.3 s without tone. At
        // t = 0.35 it is at its peak of 1.
        const double phrase = std::fmod(t, 1.0) < 0.7 ? std::sin(M_PI * std::fmod(t, 1.0) / 0.7) : 0.0;
        noise = noise * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which the division brings to 0 up to 1 and the subtraction to
        // -0.5 up to 0.5. The hiss thus stays within ±0.005 under a phrase and ±0.075 between
        // phrases.
        const double hiss = (double(noise >> 8) / double(1 << 24) - 0.5) * (phrase > 0 ? 0.01 : 0.15);
        const double tone = 0.4 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
        // 32000 after the clamp keeps the result inside the range of int16_t, whose end is 32767.
        voice[size_t(f)] = int16_t(std::lround(std::clamp(phrase * tone + hiss, -1.0, 1.0) * 32000));
    }
    return voice;
}

// The voice through the live monitor, callback by callback, after a lead of silence in which it glides on.
std::vector<float> Live(VoiceEffect* effect, const std::vector<int16_t>& voice, int64_t leadFrames, int64_t block) {
    // Takes ownership of effect: the local monitor holds it and frees it when this returns, so the
    // caller must have released it and may not use it again.
    VoiceMonitor monitor(kRate);
    monitor.SetOn(true);
    monitor.SetEffect(std::unique_ptr<VoiceEffect>(effect));
    const int64_t frames = leadFrames + int64_t(voice.size());
    std::vector<float> input(size_t(frames * 2), 0.0f), output(size_t(frames * 2), 0.0f);
    for (size_t f = 0; f < voice.size(); ++f) {
        // The monitor's input is interleaved stereo, so the mono voice goes to both sides, after
        // leadFrames frames that stay zero.
        input[size_t(leadFrames) * 2 + 2 * f] = input[size_t(leadFrames) * 2 + 2 * f + 1] = float(voice[f]) / 32768.0f;
    }
    for (int64_t done = 0; done < frames; done += block) {
        const int64_t n = std::min(block, frames - done);
        monitor.Process(input.data() + 2 * done, output.data() + 2 * done, n);
    }
    // The lead is cut off, so the first sample returned belongs to the voice's first frame.
    return std::vector<float>(output.begin() + leadFrames * 2, output.end());
}

// The floor keeps log10 away from zero: complete silence reads as -240 dB instead of minus
// infinity.
double DbFs(double rms) { return 20 * std::log10(std::max(rms, 1e-12)); }

TEST(VoicePresets, EveryPresetIsBuiltFromInstalledPluginsAndTheMonitorSoundsAsTheMixWithin90Db) {
    const std::vector<int16_t> voice = SungVoice(kRate * 3);
    ASSERT_GE(VoicePresets().size(), 6u);
    EXPECT_EQ(VoicePresets().front().name, "原声");
    for (const VoicePreset& preset : VoicePresets()) {
        SCOPED_TRACE(preset.name);
        BuiltVoiceEffect live = BuildVoiceEffect(preset.chain, preset.fallback, kRate);
        // Without this the test could pass by comparing the built-in reverb with itself.
        ASSERT_FALSE(live.fellBack) << live.Warning();
        if (preset.chain.plugins.empty()) {
            EXPECT_EQ(live.effect, nullptr) << "原声 is the voice as it is";
            continue;
        }
        ASSERT_NE(live.chain, nullptr);
        EXPECT_EQ(live.chain->PluginCount(), int(preset.chain.plugins.size()));
        // Offline, as the mix runs it: the same chain made afresh, over the whole take in its own blocks.
        // The monitor glides on over a lead of silence, which the offline chain hears too.
        constexpr int64_t kLeadFrames = kRate / 20;
        // A second instance is needed because the first goes to the monitor, and because a chain
        // that has already run would start with the tail of what it played.
        BuiltVoiceEffect offline = BuildVoiceEffect(preset.chain, preset.fallback, kRate);
        ASSERT_NE(offline.chain, nullptr);
        PcmBuffer pcm{kRate, 1, std::vector<int16_t>(size_t(kLeadFrames), 0)};
        // The lead is 48000 / 20 = 2400 frames, so the offline run covers 2400 + 144000 frames.
        pcm.samples.insert(pcm.samples.end(), voice.begin(), voice.end());
        ApplyVoiceEffect(pcm, *offline.effect, false);
        ASSERT_EQ(pcm.frames(), kLeadFrames + int64_t(voice.size()));
        // The buffer went in with one channel and comes back with two. The comparison below
        // indexes it as interleaved stereo, so both checks have to stop the test if they fail.
        ASSERT_EQ(pcm.channels, 2);

        // release() hands the effect over to Live, which destroys it. live.chain points at the
        // same object and must not be used from here on.
        const std::vector<float> heard = Live(live.effect.release(), voice, kLeadFrames, 128);
        double diff = 0, signal = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            // Skips the lead on the offline side, two samples a frame, to line up with heard, from
            // which Live has already cut it.
            const double d = double(heard[i]) - double(pcm.samples[size_t(2 * kLeadFrames) + i]) / 32768.0;
            diff += d * d;
            signal += double(heard[i]) * double(heard[i]);
        }
        const double diffDb = DbFs(std::sqrt(diff / double(heard.size())));
        // Two silent outputs would agree perfectly, so the level of the signal is checked as well
        // as the difference.
        EXPECT_GT(DbFs(std::sqrt(signal / double(heard.size()))), -40) << "the chain lets the voice through";
        // The offline result is in 16-bit steps, so the two cannot be equal bit for bit. Rounding
        // to the nearest step alone comes to about -101 dBFS, which leaves some room below the
        // limit.
        EXPECT_LE(diffDb, -90) << "live and offline differ by " << diffDb << " dBFS";
    }
}

TEST(VoicePresets, AMissingPluginNamesItsPackageAndTheBuiltInReverbStandsIn) {
    struct Case {
        const char* uri;
        const char* package;
        ReverbAmount fallback;
    };
    const Case cases[] = {
        {"http://calf.sourceforge.net/plugins/NoSuchThing", "calf-plugins", ReverbAmount::kHall},
        {"urn:dragonfly:nosuch", "dragonfly-reverb-lv2", ReverbAmount::kSmallRoom},
        {"http://gareus.org/oss/lv2/nosuch", "x42-plugins", ReverbAmount::kDry},
        {"urn:sonavel:unknown", "", ReverbAmount::kHall},
    };
    const std::vector<int16_t> voice = SungVoice(kRate / 2);
    std::vector<float> mono(voice.size());
    for (size_t f = 0; f < voice.size(); ++f) mono[f] = float(voice[f]) / 32768.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // The amplifier is installed and only the second plugin is missing: the reverb replaces
        // the whole chain, not just the missing link.
        const ChainSpec chain{{{"http://lv2plug.in/plugins/eg-amp", {}}, {c.uri, {}}}};
        BuiltVoiceEffect built = BuildVoiceEffect(chain, c.fallback, kRate);
        EXPECT_TRUE(built.fellBack);
        EXPECT_EQ(built.chain, nullptr);
        EXPECT_EQ(built.missingUri, c.uri);
        EXPECT_EQ(built.missingPackage, c.package);
        EXPECT_NE(built.Warning().find(c.uri), std::string::npos);
        // Searching for an empty string always succeeds, so the check would prove nothing for the
        // unknown package.
        if (*c.package != '\0') {
            EXPECT_NE(built.Warning().find(c.package), std::string::npos) << built.Warning();
        }
        EXPECT_NE(built.Warning().find("内置混响"), std::string::npos);
        // At kDry nothing stands in, so effect is null although fellBack is set.
        if (c.fallback == ReverbAmount::kDry) {
            EXPECT_EQ(built.effect, nullptr);
            continue;
        }
        ASSERT_NE(built.effect, nullptr);
        // What stands in is the studio's own reverb at the preset's amount, sample for sample.
        VoiceReverb reverb(kRate);
        std::vector<float> expected(mono.size() * 2), got(mono.size() * 2);
        reverb.Process(mono.data(), expected.data(), int64_t(mono.size()), VoiceReverb::SettingsFor(c.fallback));
        built.effect->Process(mono.data(), got.data(), int64_t(mono.size()));
        // Both reverbs are new, have the same rate and get the same input in one block, so exact
        // equality can be asked for.
        EXPECT_EQ(got, expected);
    }
}

// Counts its instances, so that a test sees when the monitor frees one.
class CountedEffect final : public VoiceEffect {
public:
    // Keeps a reference to the counter, which must outlive every instance. The tests declare it
    // before the monitor, so that the monitor and the effects it holds are destroyed first.
    explicit CountedEffect(std::atomic<int>& alive, float gain) : alive_(alive), gain_(gain) { ++alive_; }
    ~CountedEffect() override { --alive_; }
    void Process(const float* mono, float* out, int64_t frames) noexcept override {
        for (int64_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = mono[f] * gain_;
    }
    int64_t LatencyFrames() const noexcept override { return 0; }

private:
    std::atomic<int>& alive_;
    float gain_;
};

TEST(VoiceMonitorEffect, AReplacedEffectIsFreedOffTheAudioThreadOnlyOnceACallbackHasEndedSince) {
    std::atomic<int> alive{0};
    VoiceMonitor monitor(kRate);
    monitor.SetOn(true);
    // 256 samples are 128 stereo frames, the size of each callback below.
    std::vector<float> in(256, 0.5f), out(256, 0.0f);
    monitor.SetEffect(std::make_unique<CountedEffect>(alive, 2.0f));
    monitor.Process(in.data(), out.data(), 128);
    monitor.SetEffect(std::make_unique<CountedEffect>(alive, 3.0f));
    EXPECT_EQ(alive, 2) << "a callback may still run the old effect until one ends";
    EXPECT_EQ(monitor.RetiredCount(), 1u);
    // No callback has ended since the swap, so this call must leave the old effect alone.
    monitor.FreeRetired();
    EXPECT_EQ(alive, 2);
    // Cleared so that what is read below can only come from the next callback.
    std::fill(out.begin(), out.end(), 0.0f);
    monitor.Process(in.data(), out.data(), 128);
    monitor.FreeRetired();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(monitor.RetiredCount(), 0u);
    // Index 254 is the left side of the last frame, 127, by which time the glide is over: 0.5 * 3
    // = 1.5.
    EXPECT_FLOAT_EQ(out[254], 1.5f) << "the new effect plays (after the switch's glide)";
    // Taking the effect away retires it just as a replacement does; it too waits for a callback to
    // end.
    monitor.SetEffect(nullptr);
    monitor.Process(in.data(), out.data(), 128);
    monitor.FreeRetired();
    EXPECT_EQ(alive, 0);
}

TEST(VoiceMonitorEffect, ChainsSwappedWhileTheCallbackRunsAreNeverFreedUnderIt) {
    std::atomic<int> alive{0};
    {
        // The inner scope destroys the monitor before alive is read for the last time.
        VoiceMonitor monitor(kRate);
        monitor.SetOn(true);
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> in(2 * 64, 0.25f), out(2 * 64);
            while (!stop.load()) monitor.Process(in.data(), out.data(), 64);
        });
        // Swaps run without a pause against the callback thread. Every third effect is a real
        // plugin chain at 0, 3, 6 or 9 dB; the rest are counted, so alive follows only those.
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 0) {
                BuiltVoiceEffect amp = BuildVoiceEffect(
                    {{{"http://lv2plug.in/plugins/eg-amp", {{"gain", float(i % 12)}}}}}, ReverbAmount::kDry, kRate);
                monitor.SetEffect(std::move(amp.effect));
            } else {
                monitor.SetEffect(std::make_unique<CountedEffect>(alive, float(i)));
            }
        }
        // Must come before join, or the audio thread would never leave its loop. Once it has ended
        // no callback can be using a retired effect, so FreeRetired has to clear them all.
        stop = true;
        audio.join();
        monitor.FreeRetired();
        EXPECT_EQ(monitor.RetiredCount(), 0u) << "every callback has ended";
    }
    // The last swap, i = 299, put in a counted effect that was never retired, so reaching 0 takes
    // the monitor's destructor as well as FreeRetired.
    EXPECT_EQ(alive, 0) << "the monitor frees what it holds";
}

}  // namespace
}  // namespace sonavel
