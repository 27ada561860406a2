// The mix row on the real window (offscreen, virtual sound card): play, pause, stop, rebuilds, export, faults.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "testing/WindowFixture.h"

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
    MixRow& Mix() { return w.Mix(); }
    const AudioEditor& Mixer() { return w.Mix().Editor(); }
    QString Song(const std::vector<Tone>& tones = {{660, 3000}}) {
        QString path = QDir(w.WorkDir()).filePath(QString("song%1.wav").arg(songs_++));
        WriteToneWav(path, tones);
        return path;
    }
    void OpenSong(const QString& path) {
        w.Dialogs().AnswerOpen(path);
        w.Click(w.Music().OpenButton());
        ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
    }
    void RecordVoice(int ms, const std::vector<Tone>& capture = {{440, 5000}}) {
        w.Device().SetCapture(ToneSamples(capture));
        w.Click(w.Voice().RecordButton());
        ASSERT_EQ(w.Voice().State(), RowState::kRecording) << w.ErrorText();
        w.Run(ms);
        if (w.Voice().State() == RowState::kRecording) w.Click(w.Voice().RecordButton());
        ASSERT_EQ(w.Voice().State(), RowState::kReady);
        w.Run(50);
    }
    // Voice and song ready, mix built once and its content kept, so that a rebuild shows itself by the new
    // content the mix editor holds (a build hands the mixer a new buffer; playing and saving share the one it has).
    void BuiltAndPlayedToTheEnd() {
        OpenSong(Song());
        RecordVoice(800);
        PlayToTheEnd();
        ASSERT_FALSE(w.Model().MixStale());
        KeepBuilt();
    }
    void KeepBuilt() { built_ = Mixer().ContentSnapshot(); }
    void PlayToTheEnd() {
        w.Click(Mix().PlayButton());
        ASSERT_EQ(Mix().State(), RowState::kPlaying) << w.ErrorText();
        w.Run(Mixer().Position.SamplesToMs(Mixer().Position.Length()) + 300);
        ASSERT_EQ(Mix().State(), RowState::kReady);
    }
    bool Rebuilt() { return Mixer().ContentSnapshot() != built_; }
    // The voice and music rows' transport buttons accept the mouse (not locked).
    bool RowsOneTwoFree() { return w.Voice().RecordButton()->isEnabled() && w.Music().OpenButton()->isEnabled(); }

    WindowFixture w;
    int songs_ = 0;
    std::shared_ptr<const PcmBuffer> built_;
};

TEST_F(MixRowTest, PlayPauseResumeStopAndTheEndFollowTheStates) {
    OpenSong(Song({{660, 2000}}));
    RecordVoice(1000);
    ASSERT_EQ(Mix().State(), RowState::kReady);
    ASSERT_TRUE(w.Model().MixStale());

    w.Click(Mix().PlayButton());
    EXPECT_FALSE(w.Model().MixStale());
    EXPECT_EQ(Mix().State(), RowState::kPlaying);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);  // stored states survive the lock
    EXPECT_FALSE(RowsOneTwoFree());
    EXPECT_EQ(Mixer().PlayDevice.Volume(), 65535);
    EXPECT_EQ(w.Enables(), "00000 000000 0110");
    w.Run(300);
    const int32_t playedTo = Mixer().Position.PlayPosition();
    EXPECT_GT(playedTo, 0);

    w.Click(Mix().PauseButton());
    EXPECT_EQ(Mix().State(), RowState::kPaused);
    w.Run(300);
    EXPECT_EQ(Mixer().Position.PlayPosition(), playedTo);
    w.Click(Mix().PlayButton());  // resume
    EXPECT_EQ(Mix().State(), RowState::kPlaying);
    w.Run(200);
    EXPECT_GT(Mixer().Position.PlayPosition(), playedTo);

    w.Click(Mix().PauseButton());
    w.Click(Mix().StopButton());  // stop while paused
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_EQ(Mixer().Position.PlayPosition(), 0);
    w.Run(100);  // the end of playback gives rows 1 and 2 back
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_TRUE(Mix().PlayButton()->isEnabled() && Mix().SaveButton()->isEnabled());

    // Play after stop starts at the beginning.
    w.Click(Mix().PlayButton());
    w.Run(100);
    EXPECT_LT(Mixer().Position.PlayPosition(), playedTo);
    w.Run(Mixer().Position.SamplesToMs(Mixer().Position.Length()));
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_TRUE(RowsOneTwoFree());
    EXPECT_EQ(Mixer().Position.PlayPosition(), 0);

    // After the end, again from the beginning.
    w.Click(Mix().PlayButton());
    w.Run(100);
    EXPECT_LT(Mixer().Position.PlayPosition(), playedTo);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST_F(MixRowTest, AFreshMixIsNotRebuilt) {
    BuiltAndPlayedToTheEnd();
    PlayToTheEnd();
    w.Dialogs().CancelSave();
    w.Click(Mix().SaveButton());
    EXPECT_FALSE(Rebuilt());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST_F(MixRowTest, EachKindOfChangeMakesTheNextPlayRebuild) {
    const struct {
        const char* change;
        std::function<void(MixRowTest&)> apply;
    } changes[] = {
        {"new take", [](MixRowTest& t) { t.RecordVoice(500); }},
        {"newly opened music",
         [](MixRowTest& t) {
             t.OpenSong(t.Song({{330, 2000}}));
         }},
        {"changed clip", [](MixRowTest& t) { t.w.Drag(t.w.Music().StartKnob(), 40); }},
        {"volume", [](MixRowTest& t) { t.w.Drag(t.w.Voice().Volume().Knob(), -10); }},
        {"mute", [](MixRowTest& t) { t.w.Click(t.w.Music().Volume().MuteButton()); }},
    };
    BuiltAndPlayedToTheEnd();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply(*this);
        EXPECT_TRUE(w.Model().MixStale());
        PlayToTheEnd();
        EXPECT_TRUE(Rebuilt());
        // What changed is heard: the mix holds other audio.
        EXPECT_NE(Mixer().Content().samples, built_->samples);
        EXPECT_FALSE(w.Model().MixStale());
        KeepBuilt();
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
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
        // The type's extension goes on only when the name does not end with it, in any letter case.
        {1, "typed.mp3", "typed.mp3", "mp3"},
        {2, "LOUD.WMA", "LOUD.WMA", "wmav2"},
        {3, "out.mp3", "out.mp3.vox", nullptr},
    };
    const int mixMs = 2500;
    for (const auto& row : table) {
        SCOPED_TRACE(row.saved);
        w.Dialogs().AnswerSave(QDir(dir).filePath(row.typed), row.entry);
        w.Click(Mix().SaveButton());
        const QString saved = QDir(dir).filePath(row.saved);
        ASSERT_TRUE(QFile::exists(saved)) << w.ErrorText();
        if (row.codec != nullptr) {
            const auto [codec, ms] = Probe(saved);
            EXPECT_EQ(codec, row.codec);
            EXPECT_NEAR(ms, mixMs, 60);
        } else {
            EXPECT_NEAR(VoxMs(saved), mixMs, 5);
        }
        EXPECT_EQ(Mixer().Position.SelectionStart(), 0);
        EXPECT_EQ(Mixer().Position.SelectionEnd(), Mixer().Position.Length());
    }
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("typed.mp3.mp3")));
    EXPECT_TRUE(w.Dialogs().ReplaceAsked().isEmpty()) << "nothing was there to replace";

    // The dialog: title, filter, first the song's name in the Music folder at entry 1, then the last name and
    // entry.
    const auto& offers = w.Dialogs().Offered();
    ASSERT_EQ(offers.size(), 7u);  // one open, six saves
    EXPECT_EQ(offers[1].title, "保存合成音频");
    EXPECT_EQ(offers[1].filter, "MP3|*.mp3|WMA|*.wma|VOX|*.vox");
    EXPECT_EQ(offers[1].fileName, QDir(w.Home()).filePath("Music/song0 - 我的演唱.mp3"));
    EXPECT_EQ(offers[1].filterIndex, 1);
    EXPECT_EQ(offers[2].fileName, QDir(dir).filePath("song"));
    EXPECT_EQ(offers[3].fileName, QDir(dir).filePath("take"));
    EXPECT_EQ(offers[3].filterIndex, 2);
    EXPECT_EQ(offers[4].filterIndex, 3);
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// The question names the file that is written, and nothing is replaced without a yes.
TEST_F(MixRowTest, AnExistingFileIsReplacedOnlyAfterAYes) {
    OpenSong(Song({{660, 1500}}));
    const QString dir = w.WorkDir();
    const struct {
        const char* name;
        const char* typed;
        const char* existing;  // the file that is there, and the one that would be written
        bool answer;
    } cases[] = {
        {"typed without the extension, no", "out", "out.mp3", false},
        {"typed with the extension, no", "typed.mp3", "typed.mp3", false},
        {"typed with the extension, yes", "kept.mp3", "kept.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString existing = QDir(dir).filePath(c.existing);
        {
            QFile old(existing);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier take");
        }
        const int asked = int(w.Dialogs().ReplaceAsked().size());
        w.Dialogs().AnswerSave(QDir(dir).filePath(c.typed), 1);
        w.Dialogs().AnswerReplace(c.answer);
        w.Click(Mix().SaveButton());
        ASSERT_EQ(w.Dialogs().ReplaceAsked().size(), asked + 1);
        EXPECT_EQ(w.Dialogs().ReplaceAsked().back(), existing);
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll() == QByteArray("an earlier take"), !c.answer);
        EXPECT_EQ(QDir(dir).entryList({QString(c.existing) + "*"}, QDir::Files), QStringList{c.existing})
            << "nothing written beside it";
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// The saved song is named after the song sung to; a mix of no audio is refused with a reason, not written.
TEST_F(MixRowTest, ASavedMixCarriesTheSongsNameAndAnEmptyMixIsRefused) {
    OpenSong(Song({{660, 1500}}));
    RecordVoice(500);
    const QString named = QDir(w.WorkDir()).filePath("named.mp3");
    w.Dialogs().AnswerSave(named, 1);
    w.Click(Mix().SaveButton());
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    const QString title = RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title", "-of",
                                              "default=noprint_wrappers=1:nokey=1", named});
    EXPECT_EQ(title, "song0（我的演唱）");

    // Both rows muted: the mix holds nothing.
    w.Click(w.Voice().Volume().MuteButton());
    w.Click(w.Music().Volume().MuteButton());
    const QString empty = QDir(w.WorkDir()).filePath("empty.mp3");
    w.Dialogs().AnswerSave(empty, 1);
    w.Click(Mix().SaveButton());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_TRUE(w.Errors()[0].startsWith("无法保存“empty.mp3”：没有可以保存的声音。")) << w.ErrorText();
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_EQ(w.Enables(), "11001 110011 1001");
}

// The first save offers the song's name in the Music folder; later runs offer the folder saved to last; a
// save says where it went, and the menu opens that folder.
TEST(MixSave, SuggestsANameAndAFolderAndSaysWhereTheFileWent) {
    QTemporaryDir config;
    QTemporaryDir elsewhere;
    const QString saved = QDir(elsewhere.path()).filePath("first take.wma");
    {
        WindowFixture w(guitest::WindowOptions().ConfigIn(config.path()));
        const QString song = QDir(w.WorkDir()).filePath("Moon River.wav");
        WriteToneWav(song, {{660, 1500}});
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        w.Dialogs().AnswerSave(saved, 2);
        w.Click(w.Mix().SaveButton());
        ASSERT_TRUE(QFile::exists(saved)) << w.ErrorText();
        EXPECT_EQ(w.Dialogs().Offered().back().fileName, QDir(w.Home()).filePath("Music/Moon River - 我的演唱.mp3"));
        EXPECT_TRUE(w.Window().Banner().Notice()->isVisible());
        EXPECT_EQ(w.Window().Banner().Notice()->text(), "已保存：first take.wma");
        QAction* open = nullptr;
        for (QAction* action : w.Window().Menu().Menu()->actions()) {
            if (action->text() == "打开所在文件夹") open = action;
        }
        ASSERT_NE(open, nullptr);
        QMetaObject::invokeMethod(w.Window().Menu().Menu(), "aboutToShow");
        ASSERT_TRUE(open->isEnabled());
        open->trigger();
        EXPECT_EQ(w.Dialogs().ShownFolders(), QStringList{elsewhere.path()});
        // The same song again: the dialog offers what it returned.
        w.Dialogs().CancelSave();
        w.Click(w.Mix().SaveButton());
        EXPECT_EQ(w.Dialogs().Offered().back().fileName, saved);
        EXPECT_EQ(w.Dialogs().Offered().back().filterIndex, 2);
    }
    WindowFixture w(guitest::WindowOptions().ConfigIn(config.path()));
    w.Model().TakeChanged();
    w.Dialogs().CancelSave();
    w.Click(w.Mix().SaveButton());
    EXPECT_EQ(w.Dialogs().Offered().back().fileName, QDir(elsewhere.path()).filePath("我的演唱.mp3"));
}

TEST_F(MixRowTest, ACancelledSaveLeavesTheMixBuiltAndSelected) {
    OpenSong(Song({{660, 1500}}));
    const QStringList before = QDir(w.WorkDir()).entryList(QDir::Files);
    w.Dialogs().CancelSave();
    w.Click(Mix().SaveButton());
    EXPECT_FALSE(w.Model().MixStale());
    // Built: with no take the mix is the clip (the whole song) at full level, sample for sample.
    EXPECT_EQ(Mixer().Content().samples, w.Music().Editor().Content().samples);
    EXPECT_EQ(Mixer().Position.Length(), Mixer().Position.MsToSamples(1500));
    EXPECT_EQ(Mixer().Position.SelectionStart(), 0);
    EXPECT_EQ(Mixer().Position.SelectionEnd(), Mixer().Position.Length());
    EXPECT_EQ(QDir(w.WorkDir()).entryList(QDir::Files), before);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST_F(MixRowTest, AFailedBuildGivesEveryRowBack) {
    OpenSong(Song());
    RecordVoice(500);
    // A computer with too little memory for the mix: its build is refused.
    Mix().SetMemoryBudget(1024);

    w.Click(Mix().PlayButton());
    EXPECT_EQ(w.Errors().size(), 1);
    EXPECT_TRUE(w.Model().MixStale());
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_EQ(w.Enables(), "11001 110011 1001");

    // Saving rebuilds first and fails the same way, before the dialog.
    w.Click(Mix().SaveButton());
    EXPECT_EQ(w.Errors().size(), 2);
    EXPECT_EQ(w.Dialogs().Offered().size(), 1u);  // the open dialog only

    // With memory enough the next play builds and plays.
    Mix().SetMemoryBudget(std::nullopt);
    w.Click(Mix().PlayButton());
    EXPECT_EQ(Mix().State(), RowState::kPlaying);
    EXPECT_FALSE(w.Model().MixStale());
}

TEST_F(MixRowTest, AFailedPlayLeavesNoRowLocked) {
    OpenSong(Song());
    w.Hub().Device().Close();  // as an idle studio closes its stream: the next play opens it again
    w.Device().SetFailOpen(true);
    w.Click(Mix().PlayButton());
    EXPECT_EQ(w.Errors().size(), 1);
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_EQ(w.Enables(), "10000 110011 1001");

    w.Device().SetFailOpen(false);
    w.Click(Mix().PlayButton());
    EXPECT_EQ(Mix().State(), RowState::kPlaying);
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
    w.Click(Mix().SaveButton());
    ASSERT_FALSE(w.Model().MixStale());
    // A disk that fills up after a few kilobytes: writes past the limit fail with EFBIG.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    w.Dialogs().AnswerSave(QDir(w.WorkDir()).filePath("keep"), 1);
    w.Dialogs().AnswerReplace(true);
    w.Click(Mix().SaveButton());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(w.Errors().size(), 1);
    // The message names the file that could not be written.
    EXPECT_TRUE(w.Errors()[0].contains("keep.mp3")) << w.ErrorText();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an earlier take"));
    // No half-written file is left beside it.
    QStringList leftovers = QDir(w.WorkDir()).entryList({"*keep*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"keep.mp3"});
    EXPECT_EQ(Mix().State(), RowState::kReady);
    EXPECT_TRUE(Mix().SaveButton()->isEnabled());
}

// The typical use: open a song, narrow the clip, sing over it, listen to the mix, save it.
TEST_F(MixRowTest, TypicalSessionSavesVoiceOverTheClip) {
    // Song: 660 Hz for 4 s, then 990 Hz for 4 s.
    OpenSong(Song({{660, 4000}, {990, 4000}}));
    // Start about 3 s in, end about 2 s before the end: the clip is 660 Hz for about a second, then 990 Hz.
    w.Drag(w.Music().StartKnob(), 148);
    w.Drag(w.Music().EndKnob(), -99);
    const Clip clip = w.Model().GetClip();
    const int32_t clipStartMs = w.Music().Editor().Position.SamplesToMs(clip.startFrames);
    ASSERT_GT(clipStartMs, 2500);
    ASSERT_LT(clipStartMs, 3500);
    ASSERT_GT(clip.lengthMs, 2500);
    ASSERT_EQ(w.Model().RecordLimitMs(), clip.lengthMs);

    // The singer is silent for a second, sings 440 Hz for a second, then stops; the take ends by itself at
    // the end of the clip.
    RecordVoice(clip.lengthMs + 500, {{0, 1000}, {440, 1000}, {0, 5000}});
    const AudioEditor& take = w.Voice().Editor();
    EXPECT_NEAR(take.Position.SamplesToMs(take.Position.Length()), clip.lengthMs, 60);

    PlayToTheEnd();
    const QString name = QDir(w.WorkDir()).filePath("session");
    w.Dialogs().AnswerSave(name, 1);
    w.Click(Mix().SaveButton());
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();

    const std::vector<float> mix = DecodeMono(name + ".mp3");
    ASSERT_NEAR(double(mix.size()) / kRate * 1000, clip.lengthMs, 60);
    const int switchMs = 4000 - clipStartMs;  // where the clip goes from 660 to 990 Hz
    // Voice where the singer sang, the clip's 660 Hz before its switch and 990 Hz after it.
    const struct {
        int from, to;
        bool voice;
    } windows[] = {{100, 900, false}, {1150, 1850, true}, {2100, clip.lengthMs - 100, false}};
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
