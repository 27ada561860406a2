// Row 3 on the real window (offscreen, virtual sound card): play, pause, stop, rebuilds, export, faults.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <csignal>
#include <functional>
#include <vector>

#include "app/testing/WindowFixture.h"
#include "engine/Codec.h"
#include "engine/VirtualDevice.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Tone {
    double hz;  // 0: silence
    int ms;
};

// Interleaved stereo float samples of consecutive tones at amplitude 0.4.
std::vector<float> ToneSamples(const std::vector<Tone>& tones) {
    std::vector<float> out;
    for (const Tone& t : tones) {
        const int64_t frames = int64_t(t.ms) * kRate / 1000;
        for (int64_t i = 0; i < frames; ++i) {
            const float v = t.hz > 0 ? float(0.4 * std::sin(2 * kPi * t.hz * double(i) / kRate)) : 0.0f;
            out.push_back(v);
            out.push_back(v);
        }
    }
    return out;
}

void WriteToneWav(const QString& path, const std::vector<Tone>& tones) {
    PcmBuffer pcm;
    for (float v : ToneSamples(tones)) pcm.samples.push_back(int16_t(std::lround(v * 32767)));
    EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// ffprobe's view of a file: codec name and duration in ms.
std::pair<QString, int> Probe(const QString& path) {
    const QString out = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                                            "default=noprint_wrappers=1:nokey=1", path});
    const QStringList lines = out.split('\n');
    if (lines.size() < 2) return {out, -1};
    return {lines[0].trimmed(), int(std::lround(lines[1].toDouble() * 1000))};
}

// sox's reading of a headerless VOX file: its length in ms.
int VoxMs(const QString& path) {
    QProcess p;
    p.start("sox", {"-t", "vox", "-r", "8000", "-c", "1", path, "-n", "stat"});
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression(R"(Length \(seconds\):\s*([0-9.]+))").match(err);
    return m.hasMatch() ? int(std::lround(m.captured(1).toDouble() * 1000)) : -1;
}

// An independent decode (the ffmpeg program) to mono floats at 44100 Hz.
std::vector<float> DecodeMono(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<float> out(size_t(raw.size()) / 2);
    const auto* s = reinterpret_cast<const int16_t*>(raw.constData());
    for (size_t i = 0; i < out.size(); ++i) out[i] = s[i] / 32768.0f;
    return out;
}

// Amplitude of one frequency over [fromMs, toMs) (Goertzel).
double ToneLevel(const std::vector<float>& x, double hz, int fromMs, int toMs) {
    const size_t a = size_t(int64_t(fromMs) * kRate / 1000),
                 b = std::min(x.size(), size_t(int64_t(toMs) * kRate / 1000));
    if (b <= a) return 0;
    const double w = 2 * kPi * hz / kRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(b - a);
}

class MixRowTest : public ::testing::Test {
public:  // the change table's steps call the helpers
    TMainForm& F() { return w.Form(); }
    QString TempFile(const char* name) { return QDir(w.Temp()).filePath(name); }
    QString Song(const std::vector<Tone>& tones = {{660, 3000}}) {
        const QString path = QDir(w.WorkDir()).filePath(QString("song%1.wav").arg(songs_++));
        WriteToneWav(path, tones);
        return path;
    }
    void OpenSong(const QString& path) {
        w.Dialogs().AnswerOpen(path);
        w.Click(F().OpenBtn2);
        ASSERT_EQ(F().V.PlayerState, psReady) << w.Errors().join("; ").toStdString();
    }
    void RecordVoice(int ms, const std::vector<Tone>& capture = {{440, 5000}}) {
        w.Device().SetCapture(ToneSamples(capture));
        w.Click(F().RecordBtn1);
        ASSERT_EQ(F().V.RecorderState, psRecording) << w.Errors().join("; ").toStdString();
        w.Run(ms);
        if (F().V.RecorderState == psRecording) w.Click(F().RecordBtn1);
        ASSERT_EQ(F().V.RecorderState, psReady);
        w.Run(50);
    }
    // Voice and song ready, mix built once and the temporary files removed, so that a
    // rebuild shows itself by writing them again.
    void BuiltAndPlayedToTheEnd() {
        OpenSong(Song());
        RecordVoice(800);
        PlayToTheEnd();
        ASSERT_TRUE(F().V.MixUpToDate);
        QFile::remove(TempFile("Temp1.wav"));
        QFile::remove(TempFile("Temp2.wav"));
    }
    void PlayToTheEnd() {
        w.Click(F().PlayBtn3);
        ASSERT_EQ(F().V.MixerState, psPlaying) << w.Errors().join("; ").toStdString();
        const int mixMs = F().AudioMixer->Position.SamplesToMs(F().AudioMixer->Position.Length());
        w.Run(mixMs + 300);
        ASSERT_EQ(F().V.MixerState, psReady);
    }
    bool Rebuilt() { return QFile::exists(TempFile("Temp1.wav")) || QFile::exists(TempFile("Temp2.wav")); }
    // Row 1 and 2's transport buttons accept the mouse (not locked).
    bool RowsOneTwoFree() { return F().RecordBtn1->isEnabled() && F().OpenBtn2->isEnabled(); }

    WindowFixture w;
    int songs_ = 0;
};

TEST_F(MixRowTest, PlayPauseResumeStopAndTheEndFollowTheStates) {
    OpenSong(Song({{660, 2000}}));
    RecordVoice(1000);
    ASSERT_EQ(F().V.MixerState, psReady);
    ASSERT_FALSE(F().V.MixUpToDate);

    w.Click(F().PlayBtn3);
    EXPECT_TRUE(F().V.MixUpToDate);
    EXPECT_EQ(F().V.MixerState, psPlaying);
    EXPECT_EQ(F().V.RecorderState, psReady);  // stored states survive the lock
    EXPECT_FALSE(RowsOneTwoFree());
    EXPECT_EQ(F().AudioMixer->PlayDevice.Volume(), 65535);
    EXPECT_TRUE(F().PauseBtn3->isEnabled() && F().StopBtn3->isEnabled() && !F().OKBtn3->isEnabled());
    w.Run(300);
    const int32_t playedTo = F().AudioMixer->Position.PlayPosition();
    EXPECT_GT(playedTo, 0);

    w.Click(F().PauseBtn3);
    EXPECT_EQ(F().V.MixerState, psPaused);
    w.Run(300);
    EXPECT_EQ(F().AudioMixer->Position.PlayPosition(), playedTo);
    w.Click(F().PlayBtn3);  // resume
    EXPECT_EQ(F().V.MixerState, psPlaying);
    w.Run(200);
    EXPECT_GT(F().AudioMixer->Position.PlayPosition(), playedTo);

    w.Click(F().PauseBtn3);
    w.Click(F().StopBtn3);  // stop while paused
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_EQ(F().AudioMixer->Position.PlayPosition(), 0);
    w.Run(100);  // the end of playback gives rows 1 and 2 back
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_TRUE(F().PlayBtn3->isEnabled() && F().OKBtn3->isEnabled());

    // Play after stop starts at the beginning.
    w.Click(F().PlayBtn3);
    w.Run(100);
    EXPECT_LT(F().AudioMixer->Position.PlayPosition(), playedTo);
    const int mixMs = F().AudioMixer->Position.SamplesToMs(F().AudioMixer->Position.Length());
    w.Run(mixMs);
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_EQ(F().AudioMixer->Position.PlayPosition(), 0);

    // After the end, again from the beginning.
    w.Device().ClearOutput();
    w.Click(F().PlayBtn3);
    w.Run(100);
    EXPECT_LT(F().AudioMixer->Position.PlayPosition(), playedTo);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();
}

TEST_F(MixRowTest, AFreshMixIsNotRebuilt) {
    BuiltAndPlayedToTheEnd();
    PlayToTheEnd();
    w.Dialogs().CancelSave();
    w.Click(F().OKBtn3);
    EXPECT_FALSE(Rebuilt());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();
}

TEST_F(MixRowTest, EachKindOfChangeMakesTheNextPlayRebuild) {
    const struct {
        const char* change;
        std::function<void(MixRowTest&)> apply;
    } changes[] = {
        {"new recording", [](MixRowTest& t) { t.RecordVoice(500); }},
        {"newly opened music",
         [](MixRowTest& t) {
             t.OpenSong(t.Song({{330, 2000}}));
         }},
        {"changed clip", [](MixRowTest& t) { t.w.Drag(t.F().LeftSlider2, 40); }},
        {"volume", [](MixRowTest& t) { t.w.Drag(t.F().VolumeSlider1, -10); }},
        {"mute", [](MixRowTest& t) { t.w.Click(t.F().VolumeBtn2); }},
    };
    BuiltAndPlayedToTheEnd();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply(*this);
        EXPECT_FALSE(F().V.MixUpToDate);
        PlayToTheEnd();
        EXPECT_TRUE(Rebuilt());
        EXPECT_TRUE(F().V.MixUpToDate);
        QFile::remove(TempFile("Temp1.wav"));
        QFile::remove(TempFile("Temp2.wav"));
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();
}

TEST_F(MixRowTest, ExportsTheWholeMixInTheChosenFormat) {
    OpenSong(Song({{660, 2500}}));
    RecordVoice(1500);
    const QString dir = w.WorkDir();
    const struct {
        int entry;
        const char* typed;
        const char* saved;
        const char* codec;  // nullptr: VOX, read by sox
    } table[] = {
        {1, "song", "song.mp3", "mp3"},
        {2, "take", "take.wma", "wmav2"},
        {3, "phone", "phone.vox", nullptr},
        {1, "song.mp3", "song.mp3.mp3", "mp3"},
    };
    const int mixMs = 2500;
    for (const auto& row : table) {
        SCOPED_TRACE(row.saved);
        w.Dialogs().AnswerSave(QDir(dir).filePath(row.typed), row.entry);
        w.Click(F().OKBtn3);
        const QString saved = QDir(dir).filePath(row.saved);
        ASSERT_TRUE(QFile::exists(saved)) << w.Errors().join("; ").toStdString();
        if (row.codec != nullptr) {
            const auto [codec, ms] = Probe(saved);
            EXPECT_EQ(codec, row.codec);
            EXPECT_NEAR(ms, mixMs, 60);
        } else {
            EXPECT_NEAR(VoxMs(saved), mixMs, 5);
        }
        EXPECT_EQ(F().AudioMixer->Position.SelectionStart(), 0);
        EXPECT_EQ(F().AudioMixer->Position.SelectionEnd(), F().AudioMixer->Position.Length());
    }

    // The dialog: filter and options, first offer empty at entry 1, then the last name and entry.
    const auto& offers = w.Dialogs().Offered();
    ASSERT_EQ(offers.size(), 5u);  // one open, four saves
    EXPECT_EQ(offers[1].filter, "MP3|*.mp3|WMA|*.wma|VOX|*.vox");
    EXPECT_EQ(offers[1].fileName, "");
    EXPECT_EQ(offers[1].filterIndex, 1);
    EXPECT_EQ(offers[2].fileName, QDir(dir).filePath("song"));
    EXPECT_EQ(offers[3].fileName, QDir(dir).filePath("take"));
    EXPECT_EQ(offers[3].filterIndex, 2);
    EXPECT_EQ(offers[4].filterIndex, 3);
    EXPECT_TRUE(F().SaveDlg.HideReadOnly && F().SaveDlg.NoChangeDir && F().SaveDlg.EnableSizing);
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();
}

TEST_F(MixRowTest, ACancelledSaveLeavesTheMixBuiltAndSelected) {
    OpenSong(Song({{660, 1500}}));
    const QStringList before = QDir(w.WorkDir()).entryList(QDir::Files);
    w.Dialogs().CancelSave();
    w.Click(F().OKBtn3);
    EXPECT_TRUE(F().V.MixUpToDate);
    EXPECT_TRUE(QFile::exists(TempFile("Temp2.wav")));
    EXPECT_EQ(F().AudioMixer->Position.Length(), F().AudioMixer->Position.MsToSamples(1500));
    EXPECT_EQ(F().AudioMixer->Position.SelectionStart(), 0);
    EXPECT_EQ(F().AudioMixer->Position.SelectionEnd(), F().AudioMixer->Position.Length());
    EXPECT_EQ(QDir(w.WorkDir()).entryList(QDir::Files), before);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();
}

TEST_F(MixRowTest, AFailedBuildGivesEveryRowBack) {
    OpenSong(Song());
    RecordVoice(500);
    // The workspace's Temp folder is gone and a plain file stands in its place: nothing can be
    // written there, also not by root.
    ASSERT_TRUE(QDir(w.Temp()).removeRecursively());
    QFile blocker(QDir::cleanPath(w.Temp()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    w.Click(F().PlayBtn3);
    EXPECT_EQ(w.Errors().size(), 1);
    EXPECT_FALSE(F().V.MixUpToDate);
    EXPECT_EQ(F().V.RecorderState, psReady);
    EXPECT_EQ(F().V.PlayerState, psReady);
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_TRUE(F().PlayBtn1->isEnabled() && F().PlayBtn2->isEnabled());
    EXPECT_TRUE(F().PlayBtn3->isEnabled() && F().OKBtn3->isEnabled());

    // Saving rebuilds first and fails the same way, before the dialog.
    w.Click(F().OKBtn3);
    EXPECT_EQ(w.Errors().size(), 2);
    EXPECT_EQ(w.Dialogs().Offered().size(), 1u);  // the open dialog only

    // With the workspace back the next play builds and plays.
    QFile::remove(QDir::cleanPath(w.Temp()));
    ASSERT_TRUE(QDir().mkpath(w.Temp()));
    w.Click(F().PlayBtn3);
    EXPECT_EQ(F().V.MixerState, psPlaying);
    EXPECT_TRUE(F().V.MixUpToDate);
}

TEST_F(MixRowTest, AFailedPlayLeavesNoRowLocked) {
    OpenSong(Song());
    w.Device().SetFailOpen(true);
    w.Click(F().PlayBtn3);
    EXPECT_EQ(w.Errors().size(), 1);
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_TRUE(F().PlayBtn2->isEnabled() && F().PlayBtn3->isEnabled() && !F().StopBtn3->isEnabled());

    w.Device().SetFailOpen(false);
    w.Click(F().PlayBtn3);
    EXPECT_EQ(F().V.MixerState, psPlaying);
    EXPECT_EQ(w.Errors().size(), 1);
}

TEST_F(MixRowTest, AFailedSaveLeavesTheOldFileAndSaysWhy) {
    OpenSong(Song({{660, 3000}}));
    const QString target = QDir(w.WorkDir()).filePath("keep.mp3");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier take");
    }
    // Build the mix first, so that only the save meets the full disk.
    w.Dialogs().CancelSave();
    w.Click(F().OKBtn3);
    ASSERT_TRUE(F().V.MixUpToDate);
    // A disk that fills up after a few kilobytes: writes past the limit fail with EFBIG.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    w.Dialogs().AnswerSave(QDir(w.WorkDir()).filePath("keep"), 1);
    w.Click(F().OKBtn3);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(w.Errors().size(), 1);
    // The message names the file that could not be written.
    EXPECT_TRUE(w.Errors()[0].contains("keep.mp3")) << w.Errors()[0].toStdString();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an earlier take"));
    // No half-written file is left beside it.
    QStringList leftovers = QDir(w.WorkDir()).entryList({"keep*"}, QDir::Files);
    EXPECT_EQ(leftovers, QStringList{"keep.mp3"});
    EXPECT_EQ(F().V.MixerState, psReady);
    EXPECT_TRUE(F().OKBtn3->isEnabled());
}

// The typical use: open a song, narrow the clip, sing over it, listen to the mix, save it.
TEST_F(MixRowTest, TypicalSessionSavesVoiceOverTheClip) {
    // Song: 660 Hz for 4 s, then 990 Hz for 4 s.
    OpenSong(Song({{660, 4000}, {990, 4000}}));
    // Start about 3 s in, end about 2 s before the end: the clip is 660 Hz for about a second, then 990 Hz.
    w.Drag(F().LeftSlider2, 148);
    w.Drag(F().RightSlider2, -99);
    const int32_t clipStartMs = F().AudioPlayer->Position.SamplesToMs(F().V.ClipStart);
    const int32_t clipMs = F().V.ClipLength;
    ASSERT_GT(clipStartMs, 2500);
    ASSERT_LT(clipStartMs, 3500);
    ASSERT_GT(clipMs, 2500);
    ASSERT_EQ(F().V.RecordLimit, clipMs);

    // The singer is silent for a second, sings 440 Hz for a second, then stops; the
    // recording ends by itself at the end of the clip.
    RecordVoice(clipMs + 500, {{0, 1000}, {440, 1000}, {0, 5000}});
    EXPECT_NEAR(F().V.VoiceLength, clipMs, 60);

    PlayToTheEnd();
    const QString name = QDir(w.WorkDir()).filePath("session");
    w.Dialogs().AnswerSave(name, 1);
    w.Click(F().OKBtn3);
    ASSERT_TRUE(w.Errors().isEmpty()) << w.Errors().join("; ").toStdString();

    const std::vector<float> mix = DecodeMono(name + ".mp3");
    ASSERT_NEAR(double(mix.size()) / kRate * 1000, clipMs, 60);
    const int switchMs = 4000 - clipStartMs;  // where the clip goes from 660 to 990 Hz
    // Voice where the singer sang, the clip's 660 Hz before its switch and 990 Hz after it.
    const struct {
        int from, to;
        bool voice;
    } windows[] = {{100, 900, false}, {1150, 1850, true}, {2100, clipMs - 100, false}};
    for (const auto& win : windows) {
        SCOPED_TRACE(testing::Message() << win.from << "-" << win.to << " ms, switch at " << switchMs);
        const double voice = ToneLevel(mix, 440, win.from, win.to);
        EXPECT_EQ(voice > 0.1, win.voice) << voice;
        if (win.to <= switchMs || win.from >= switchMs) {
            const bool beforeSwitch = win.to <= switchMs;
            EXPECT_EQ(ToneLevel(mix, 660, win.from, win.to) > 0.1, beforeSwitch);
            EXPECT_EQ(ToneLevel(mix, 990, win.from, win.to) > 0.1, !beforeSwitch);
        }
    }
}

}  // namespace
}  // namespace sonavel
