// How the clip sounds, chosen in the studio's menu: the key and the song's lead voice reach the music row's
// playback, the music along with a take and the mix; the loudness choice reaches the saved mix.
#include <gtest/gtest.h>

#include <QMenu>
#include <cmath>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "dsp/Loudness.h"
#include "rows/tests/RowTestSupport.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::kRate;
constexpr double kPi = 3.14159265358979323846;

// A song of a centred tone (both channels alike) and, when given, a tone on the left channel only.
QString ToneSong(WindowFixture& w, const QString& name, double centreHz, double leftHz, int seconds, int channels = 2) {
    // The caller decides the layout: with channels 1 only the first push runs, so a left tone
    // would be summed into the single channel. The mono case therefore passes leftHz 0.
    PcmBuffer song;
    song.channels = channels;
    for (int64_t i = 0; i < int64_t(seconds) * kRate; ++i) {
        const double t = double(i) / kRate;
        const double centre = 0.3 * std::sin(2 * kPi * centreHz * t);
        const double left = leftHz > 0 ? 0.3 * std::sin(2 * kPi * leftHz * t) : 0.0;
        // Both tones at 0.3 peak at 0.6 together, about 19660 of 32767, so the sum fits int16
        // without clipping.
        song.samples.push_back(int16_t(std::lround((centre + left) * 32767)));
        if (channels == 2) song.samples.push_back(int16_t(std::lround(centre * 32767)));
    }
    QString path = w.WorkDir() + "/" + name;
    rowtest::WriteSong(path, song);
    return path;
}

// Amplitude of one frequency in interleaved stereo float (left channel), Goertzel over the whole buffer.
double Level(const std::vector<float>& stereo, double hz, size_t skipFrames = 2048) {
    const size_t frames = stereo.size() / 2;
    // With the default skip, 3048 frames or fewer (about 69 ms) read as 0. A missing sound would
    // therefore pass a "less than" check, so it needs a "greater than" check on the same buffer
    // beside it.
    if (frames <= skipFrames + 1000) return 0;
    const double w = 2 * kPi * hz / kRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t f = skipFrames; f < frames; ++f) {
        // The recurrence resonates at hz: each step adds the left sample to c times the last state
        // minus the one before, so only two values are kept however long the buffer is.
        const double s0 = stereo[2 * f] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the squared magnitude slightly below zero, which sqrt would turn into NaN,
    // hence the floor at 0. Scaling by 2 / frames makes a steady sine of amplitude 0.3 read about
    // 0.3; silence inside the measured span lowers the reading in proportion.
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / double(frames - skipFrames);
}

// Takes the first and last channel of each frame, so mono comes out doubled into the stereo layout
// that Level expects.
std::vector<float> Floats(const PcmBuffer& pcm) {
    std::vector<float> out;
    for (size_t i = 0; i + 1 < pcm.samples.size(); i += size_t(pcm.channels)) {
        out.push_back(pcm.samples[i] / 32768.0f);
        out.push_back(pcm.samples[i + size_t(pcm.channels) - 1] / 32768.0f);
    }
    return out;
}

// Emits the menu's aboutToShow first, so handlers connected to it run as if the user had opened
// the menu. The text is matched by its start and the first hit wins; null when nothing matches.
QAction* Item(QMenu* menu, const QString& text) {
    QMetaObject::invokeMethod(menu, "aboutToShow");
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return action;
    }
    return nullptr;
}

TEST(ClipSound, AKeyShiftReachesThePlaybackTheTakeAndTheMix) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, "tone.wav", 220, 0, 4));
    QMenu* clip = w.Window().Menu().Submenu("伴奏");
    // Each trigger raises the key by one semitone, and the item is looked up afresh for the second
    // step.
    for (int step = 0; step < 2; ++step) {
        QAction* up = Item(clip, "升调");
        ASSERT_NE(up, nullptr);
        ASSERT_TRUE(up->isEnabled());
        up->trigger();
    }
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 2);
    EXPECT_TRUE(w.Model().MixStale());
    EXPECT_TRUE(w.Window().BannerShows().line2.endsWith("+2")) << w.Window().BannerShows().line2.toStdString();
    // Two semitones up is 220 * 2^(2/12), about 246.9 Hz. That is some 27 Hz from the original,
    // far enough apart for Level to tell the two over a second or more of sound.
    const double shifted = 220.0 * std::pow(2.0, 2.0 / 12.0);

    // The music row plays the shifted clip, from the clip's start.
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    w.Run(1500);
    EXPECT_GT(Level(w.Device().Output(), shifted), 0.2);
    EXPECT_LT(Level(w.Device().Output(), 220), 0.03);
    // A key change must not change the tempo: after 1.5 s of playing, the elapsed time still reads
    // one second.
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:01");
    w.Click(w.Music().StopButton());
    w.Run(50);

    // And along with a take.
    w.Device().SetCapture({});
    // Drops what the music row played, so the levels below come only from the music heard along
    // with the take.
    w.Device().ClearOutput();
    w.Click(w.Voice().RecordButton());
    w.Run(1500);
    w.Click(w.Voice().RecordButton());
    EXPECT_GT(Level(w.Device().Output(), shifted), 0.2);
    EXPECT_LT(Level(w.Device().Output(), 220), 0.03);

    // And in the mix.
    w.Click(w.Mix().PlayButton());
    w.Run(200);
    // Reads the mix from its editor rather than the device, so the row's playback volume has no
    // part in the result.
    const std::vector<float> mix = Floats(w.Mix().Editor().Content());
    EXPECT_GT(Level(mix, shifted), 0.2);
    EXPECT_LT(Level(mix, 220), 0.03);
    EXPECT_EQ(w.Mix().Editor().Position.Length(), 4 * kRate) << "the shifted clip keeps its length";

    // Back to the original key.
    w.Click(w.Mix().StopButton());
    w.Run(50);
    Item(clip, "原调")->trigger();
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    w.Run(1000);
    EXPECT_GT(Level(w.Device().Output(), 220), 0.2);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(ClipSound, TheLeadVoiceIsTakenOutOfPlaybackAndMixAndAMonoSongSaysItStays) {
    WindowFixture w;
    // Level reads the left channel, which carries both tones, so one buffer shows the voice going
    // and the guitar staying.
    rowtest::OpenSong(w, ToneSong(w, "song.wav", 440, 1200, 4));  // a centred "voice" and a side "guitar"
    QMenu* clip = w.Window().Menu().Submenu("伴奏");
    QAction* vocals = Item(clip, "消除原唱");
    ASSERT_NE(vocals, nullptr);
    vocals->trigger();
    EXPECT_TRUE(w.Model().GetClipSound().reduceVocals);
    // Looked up again so that aboutToShow runs before the check mark is read.
    EXPECT_TRUE(Item(clip, "消除原唱")->isChecked());

    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    w.Run(2000);
    const double voice = Level(w.Device().Output(), 440);
    const double guitar = Level(w.Device().Output(), 1200);
    EXPECT_LT(voice, 0.3 / 10) << "the centred tone is down by 20 dB or more";
    EXPECT_NEAR(guitar, 0.3, 0.04) << "the side tone stays";
    w.Click(w.Music().StopButton());
    w.Run(50);
    w.Click(w.Mix().PlayButton());
    w.Run(100);
    const std::vector<float> mix = Floats(w.Mix().Editor().Content());
    EXPECT_LT(Level(mix, 440), 0.3 / 10);
    EXPECT_NEAR(Level(mix, 1200), 0.3, 0.04);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();

    // A mono song has nothing to take out: one notice, and it plays as it is.
    w.Click(w.Mix().StopButton());
    w.Run(50);
    rowtest::OpenSong(w, ToneSong(w, "mono.wav", 440, 0, 3, 1));
    // The trigger below depends on this: the item toggles, so a choice left on from the last song
    // would be switched off instead.
    EXPECT_FALSE(w.Model().GetClipSound().reduceVocals) << "a new song starts with its own voice";
    Item(clip, "消除原唱")->trigger();
    ASSERT_TRUE(w.Model().GetClipSound().reduceVocals);
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    w.Run(1000);
    EXPECT_TRUE(w.Window().Banner().Notice()->isVisible());
    EXPECT_FALSE(w.Window().Banner().Notice()->text().isEmpty());
    EXPECT_GT(Level(w.Device().Output(), 440), 0.2);
}

TEST(ClipSound, LoudnessNormalisationReachesTheSavedMix) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, "quiet.wav", 330, 0, 4));
    QAction* loudness = Item(w.Window().Menu().Submenu("合成"), "响度标准化");
    ASSERT_NE(loudness, nullptr);
    EXPECT_FALSE(loudness->isChecked()) << "off by default";
    // Clears the stale mark first, so that the stale mix checked below can only come from the
    // loudness choice.
    w.Model().MarkMixFresh();
    loudness->trigger();
    EXPECT_TRUE(w.Model().NormaliseLoudness());
    EXPECT_TRUE(w.Model().MixStale());
    w.Click(w.Mix().PlayButton());
    w.Run(100);
    const std::vector<float> mix = Floats(w.Mix().Editor().Content());
    // The length is passed in frames, half the interleaved sample count. The result must lie
    // between -14.5 and -13.5.
    EXPECT_NEAR(dsp::IntegratedLoudness(mix.data(), int64_t(mix.size() / 2), 2, kRate), -14.0, 0.5);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
