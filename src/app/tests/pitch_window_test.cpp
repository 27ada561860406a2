// The pitch trace in the window: the strip drawn at given moments (the voice coloured on, near and off its
// notes, the piano-roll without notes), takes traced live and scored against the song's karaoke notes, the
// score kept with the take and read back, and the strip of its own for a song without lyrics.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QThread>
#include <cmath>

#include "app/LyricsControl.h"
#include "app/PitchControl.h"
#include "app/PitchStrip.h"
#include "app/StudioMenu.h"
#include "pitch/PitchTracker.h"
#include "pitch/SongSynth.h"
#include "pitch/UltraStarNotes.h"
#include "pitch/VoiceSynth.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/tests/RowTestSupport.h"
#include "skin/SkinTable.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

constexpr int64_t kSongFrames = int64_t(20) * rowtest::kRate;

// Two lines of A4 (UltraStar pitch 9), each a second long from the song's start (a beat is 50 ms).
const char* const kNotes = "#TITLE:A4\n#BPM:300\n#GAP:0\n: 0 20 9 la\n- 20\n: 20 20 9 lu\nE\n";

double Semitones(double hz, double semitones) { return hz * std::exp2(semitones / 12.0); }

// Whether a pixel within a pixel of p has colour rgb (channels within tolerance: the line is antialiased).
bool ColourNear(const QImage& image, QPointF p, QRgb rgb, int tolerance = 10) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint at(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
            if (!image.rect().contains(at)) continue;
            const QRgb c = image.pixel(at);
            if (std::abs(qRed(c) - qRed(rgb)) <= tolerance && std::abs(qGreen(c) - qGreen(rgb)) <= tolerance &&
                std::abs(qBlue(c) - qBlue(rgb)) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

int Brightness(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

class PitchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&w.Model(), &StudioModel::notice, [this](const QString& text) { notices << text; });
    }

    // A silent 20 s song, with a karaoke file beside it when notes are given.
    QString Song(const QString& name, const QByteArray& notes) {
        QString path = w.WorkDir() + "/" + name + ".wav";
        PcmBuffer pcm;
        pcm.samples.assign(size_t(kSongFrames) * 2, 0);
        rowtest::WriteSong(path, pcm);
        if (!notes.isEmpty()) {
            QFile file(w.WorkDir() + "/" + name + ".txt");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(notes);
        }
        return path;
    }

    PitchStrip& Strip() { return w.Window().TraceView(); }
    PitchControl& Pitch() { return w.Window().Pitch(); }

    QImage Drawn() {
        QImage image(Strip().size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        Strip().render(&image);
        return image;
    }

    // A take of a steady tone (hz 0: nothing sung) through the record button, then its trace and score.
    void SingTake(double hz, int ms) {
        w.Device().SetCapture(hz > 0 ? rowtest::ToneSamples(hz, ms + 1000) : std::vector<float>{});
        w.Click(w.Voice().RecordButton());
        w.Run(ms);
        w.Click(w.Voice().RecordButton());
        WaitForScore();
    }

    // The trace and score of a take worked out off the window's thread, waited for as the singer would.
    void WaitForScore() {
        QElapsedTimer waited;
        waited.start();
        while (Pitch().Tracing() && waited.elapsed() < 30000) {
            w.ProcessEvents();
            QThread::msleep(5);
        }
        w.ProcessEvents();
        ASSERT_FALSE(Pitch().Tracing());
    }

    std::optional<int> KeptScore() {
        const SongTakes takes = w.Window().Takes().Takes();
        const TakeInfo* take = takes.Find(w.Window().Takes().Chosen());
        EXPECT_NE(take, nullptr);
        return take != nullptr ? take->score : std::nullopt;
    }

    // A generated 12 s song with a centred lead (none when instrumental), its melody waited for.
    QString MelodySong(const QString& name, bool instrumental) {
        pitch::songsynth::Song song;
        song.sampleRate = rowtest::kRate;
        song.lengthMs = 12000;
        song.seed = 3;
        if (!instrumental) {
            pitch::songsynth::Singer lead;
            lead.notes = pitch::songsynth::Melody(song.lengthMs, 60, 3);
            song.singers.push_back(lead);
        }
        const QString path = w.WorkDir() + "/" + name + ".wav";
        rowtest::WriteSong(path, pitch::songsynth::RenderSong(song).pcm);
        return path;
    }
    void WaitForMelody() {
        QElapsedTimer waited;
        waited.start();
        while ((Pitch().HearingMelody() || !Pitch().SongMelody()) && waited.elapsed() < 60000) {
            w.ProcessEvents();
            QThread::msleep(5);
        }
        w.ProcessEvents();
        ASSERT_TRUE(Pitch().SongMelody().has_value());
    }

    void OpenLeakingSong(bool probed, int64_t airFrames);
    void ExpectTracedWithItsMusic(const std::shared_ptr<const PcmBuffer>& played, int64_t firstFrame);

    WindowFixture w;
    QStringList notices;
};

TEST_F(PitchWindowTest, TheStripColoursTheVoiceByHowNearItSingsToTheNoteUnderIt) {
    // A4 from 0 to 4 s; the voice on it, a semitone sharp, three semitones sharp, an octave below.
    pitch::Note note;
    note.startMs = 0;
    note.lengthMs = 4000;
    note.midi = 69;
    pitch::PitchTrace trace;
    for (int64_t ms = 0; ms < 4000; ms += pitch::kHopMs) {
        const double semitones = ms < 1000 ? 0.2 : ms < 2000 ? 1.0 : ms < 3000 ? 3.0 : -12.0;
        trace.frames.push_back({ms, float(Semitones(440, semitones)), 0.9f});
    }
    Strip().Trace().SetNotes({note});
    Strip().Trace().SetTrace(trace);
    Strip().ShowTrace(true);
    w.Window().Lyrics().SetTraceShown(true);
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), QSize(540, 425));
    const struct {
        int64_t atMs;
        int64_t frameMs;
        double drawnMidi;
        QRgb colour;
    } cases[] = {
        {1500, 700, 69.2, 0x3CC84A},   // within half a semitone: green
        {1500, 1500, 70.0, 0xF2A51A},  // within one and a half: amber
        {1500, 2500, 72.0, 0xE5483B},  // further: red
        {3000, 3500, 69.0, 0x3CC84A},  // an octave below is on the note, drawn on it
        {3000, 2200, 72.0, 0xE5483B},  // what was sung before the moment stays drawn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameMs);
        Strip().ShowTraceAt(c.atMs);
        const QImage image = Drawn();
        const QPointF point = Strip().PointOf(c.frameMs, c.drawnMidi);
        ASSERT_TRUE(Strip().Plot().contains(point));
        EXPECT_TRUE(ColourNear(image, point, c.colour));
        // Off the line, above it: no colour of the line.
        EXPECT_FALSE(ColourNear(image, point - QPointF(0, 9), c.colour, 30));
    }
    // The note's bar lies under the line where the voice is elsewhere.
    Strip().ShowTraceAt(1500);
    const QImage withNotes = Drawn();
    const QPointF bar = Strip().PointOf(2500, 69.0);
    EXPECT_TRUE(ColourNear(withNotes, bar, 0x5B6B8C));

    // Without notes: a piano-roll (black keys' rows darker, the white keys' names at the left) under a grey line.
    Strip().Trace().SetNotes({});
    Strip().TraceChanged();
    Strip().ShowTraceAt(500);
    const QImage roll = Drawn();
    EXPECT_TRUE(ColourNear(roll, Strip().PointOf(500, 69.2), 0xB8B8C0));
    const auto [low, high] = Strip().ShownRange();
    ASSERT_GE(high - low, 12);
    const int black = 70, white = 71;  // A#4 and B4, far from the line at 4.1 s
    ASSERT_TRUE(low <= black && white <= high);
    const QPointF blackRow = Strip().PointOf(3200, black), whiteRow = Strip().PointOf(3200, white);
    EXPECT_LT(Brightness(roll.pixel(blackRow.toPoint())) + 8, Brightness(roll.pixel(whiteRow.toPoint())));
    // The lowest white key's name is written in the names' column.
    const int named =
        (low % 12 == 1 || low % 12 == 3 || low % 12 == 6 || low % 12 == 8 || low % 12 == 10) ? low + 1 : low;
    const double nameY = Strip().PointOf(0, named).y();
    int lit = 0;
    for (int x = int(Strip().Plot().left() - PitchStrip::kNamesWidth); x < int(Strip().Plot().left()); ++x) {
        for (int y = int(nameY) - 3; y <= int(nameY) + 3; ++y) lit += Brightness(roll.pixel(x, y)) > 110 ? 1 : 0;
    }
    EXPECT_GT(lit, 6) << "no name drawn at the row of " << named;
}

TEST_F(PitchWindowTest, ATakeIsTracedLiveScoredAgainstTheNotesAndKeepsItsScore) {
    const QString song = Song(QStringLiteral("歌"), kNotes);
    rowtest::OpenSong(w, song);
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ASSERT_NE(w.Window().Lyrics().Current(), nullptr);
    ASSERT_EQ(w.Window().Lyrics().Current()->notes.size(), 2u);
    // The notes move with the clip's start and key.
    const std::vector<pitch::Note> moved = Pitch().NotesForTake(500, -2);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].startMs, 500);
    EXPECT_EQ(moved[1].midi, 67);

    // On the note: while it records the strip follows the voice live.
    w.Device().SetCapture(rowtest::ToneSamples(440, 3500));
    w.Click(w.Voice().RecordButton());
    w.Run(1500);
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_TRUE(Strip().TraceShown());
    // The virtual card's clock runs ahead of the writer: once the writer has kept what was captured so far,
    // the line reaches within the tracker's delay of the take's end.
    int32_t writtenMs = -1;
    QElapsedTimer waited;
    waited.start();
    while (rowtest::TakeMs(w) != writtenMs && waited.elapsed() < 10000) {
        writtenMs = rowtest::TakeMs(w);
        QThread::msleep(200);
    }
    Pitch().Follow();
    const auto& liveFrames = Strip().Trace().Trace().frames;
    ASSERT_FALSE(liveFrames.empty()) << "no frame while recording";
    EXPECT_GE(liveFrames.back().timeMs, Strip().TraceMs() - 100) << "the live line lags the take";
    w.Run(1000);
    w.Click(w.Voice().RecordButton());
    w.ProcessEvents();
    // Traced live: only the score is worked out afterwards, off the window's thread.
    EXPECT_TRUE(Pitch().TracedLive());
    WaitForScore();
    ASSERT_FALSE(Pitch().Tracing());
    EXPECT_TRUE(Pitch().TracedLive());
    // The live trace is the trace of the take as saved.
    const pitch::PitchTrace whole = pitch::TracePitch(*w.Voice().Editor().ContentSnapshot());
    const pitch::PitchTrace& shown = Strip().Trace().Trace();
    ASSERT_EQ(shown.frames.size(), whole.frames.size());
    for (size_t n = 0; n < whole.frames.size(); ++n) {
        ASSERT_EQ(shown.frames[n].hz, whole.frames[n].hz) << "frame " << n;
    }
    ASSERT_TRUE(Pitch().Score().has_value());
    const pitch::TakeScore first = *Pitch().Score();
    ASSERT_TRUE(first.overall.has_value());
    EXPECT_GE(*first.overall, 85);
    EXPECT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(KeptScore(), int(std::lround(*first.overall)));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("第 1 遍得分 %1 分").arg(std::lround(*first.overall))))
        << notices.last().toStdString();
    EXPECT_TRUE(notices.last().contains(QStringLiteral("各句"))) << notices.last().toStdString();
    EXPECT_EQ(w.Window().size(), QSize(540, 425));

    // A semitone sharp: a third of the credit.
    SingTake(Semitones(440, 1), 2500);
    ASSERT_TRUE(Pitch().Score().has_value());
    const double sharp = *Pitch().Score()->overall;
    EXPECT_GT(sharp, 20);
    EXPECT_LT(sharp, 50);
    EXPECT_EQ(KeptScore(), int(std::lround(sharp)));
    // The list shows each take's score, and a store opened anew reads them back.
    const SongTakes kept = TakeStore(w.Root()).Read(song);
    ASSERT_EQ(kept.takes.size(), 2u);
    EXPECT_EQ(kept.takes[0].score, int(std::lround(*first.overall)));
    EXPECT_EQ(kept.takes[1].score, int(std::lround(sharp)));
    w.Window().Takes().Open();
    EXPECT_TRUE(w.Window().Takes().List()->item(0)->text().contains(QStringLiteral("%1 分").arg(std::lround(sharp))));
    w.Window().Takes().Close();

    // Played back, the strip follows the take: amber around the moment played.
    w.Click(w.Voice().PlayButton());
    w.Run(1200);
    Pitch().Follow();
    EXPECT_NEAR(double(Strip().TraceMs()), 1200, 250);
    const QImage image = Drawn();
    const int64_t at = Strip().TraceMs() - 300;
    const QPointF point = Strip().PointOf(at, 70.0);
    EXPECT_TRUE(ColourNear(image, point, 0xF2A51A, 14));
    EXPECT_FALSE(Strip().LineScoreText().isEmpty());
}

// Share of a trace's frames called voiced.
double VoicedShare(const pitch::PitchTrace& trace) {
    if (trace.frames.empty()) return 0;
    int voiced = 0;
    for (const pitch::PitchFrame& frame : trace.frames) voiced += frame.Voiced() ? 1 : 0;
    return double(voiced) / double(trace.frames.size());
}

// A backing track with a melody of its own, heard by the microphone from the speakers (airFrames after the
// stream played it); nobody sings.
void PitchWindowTest::OpenLeakingSong(bool probed, int64_t airFrames) {
    pitch::synth::Scene scene;
    scene.lengthMs = 8000;
    scene.seed = 5;
    const pitch::synth::Take generated = pitch::synth::Render(scene);
    PcmBuffer song;
    for (float v : generated.music) song.samples.insert(song.samples.end(), 2, int16_t(std::lround(v * 20000.0f)));
    const QString path = w.WorkDir() + "/伴奏.wav";
    rowtest::WriteSong(path, song);
    rowtest::OpenSong(w, path);
    // probed: as from a sound server's stream whose takes are lined up by the probe before them (the air
    // included); else by the latencies the stream reports (the air left out).
    constexpr int64_t kRoundTrip = 3000;
    w.Device().SetMeasuresRoundTrip(probed);
    w.Device().SetClockRoundTrip(-1);
    w.Device().SetLatency(probed ? 4000 : kRoundTrip / 2, probed ? 1500 : kRoundTrip / 2);
    w.Device().SetLoopback(kRoundTrip + airFrames, 0.5f);
    w.Device().SetCapture({});
}

// The take just sung: traced with the music it heard (played: the song or its render), as late as it heard it,
// calling no frame voiced where the same take traced without the music calls many.
void PitchWindowTest::ExpectTracedWithItsMusic(const std::shared_ptr<const PcmBuffer>& played, int64_t firstFrame) {
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    const std::shared_ptr<const PcmBuffer> take = w.Voice().Editor().ContentSnapshot();
    ASSERT_GT(rowtest::Rms(*take), 0.01) << "the microphone hears the song";
    const HeardMusic music = Pitch().TracedMusic();
    ASSERT_NE(music.pcm, nullptr);
    EXPECT_EQ(music.pcm.get(), played.get());
    // Within the room's dulling of the speakers' sound.
    EXPECT_NEAR(double(music.firstFrame), double(firstFrame), 2.0);
    const pitch::PitchTrace& shown = Strip().Trace().Trace();
    EXPECT_LE(VoicedShare(shown), 0.02) << "the song's melody taken for a voice";
    EXPECT_GE(VoicedShare(pitch::TracePitch(*take)), 0.1) << "without the music it passes for a voice";
    const pitch::PitchTrace whole = pitch::TracePitch(*take, music.pcm.get(), music.firstFrame);
    ASSERT_EQ(shown.frames.size(), whole.frames.size());
    for (size_t n = 0; n < whole.frames.size(); ++n) ASSERT_EQ(shown.frames[n].hz, whole.frames[n].hz) << n;
}

TEST_F(PitchWindowTest, TheSongLeakingFromTheSpeakersIsNotTakenForTheVoice) {
    // Lined up by the probe, the speaker 3 ms off (included): the music is where the take heard it.
    OpenLeakingSong(true, 132);
    for (const int key : {0, 1}) {
        SCOPED_TRACE(key);
        if (key != 0) {
            w.Music().SetKey(key);
            QElapsedTimer waited;
            waited.start();
            while (w.Music().Rendering() && waited.elapsed() < 60000) {
                w.ProcessEvents();
                QThread::msleep(10);
            }
            w.ProcessEvents();
            ASSERT_FALSE(w.Music().Rendering());
        }
        SingTake(0, 3000);
        // The song itself from the clip's start, or its render in the new key.
        if (key == 0) {
            ExpectTracedWithItsMusic(w.Music().Editor().ContentSnapshot(), w.Model().GetClip().startFrames);
        } else {
            ExpectTracedWithItsMusic(w.ClipForMix(), 0);
        }
        EXPECT_TRUE(Pitch().TracedLive());
    }
}

TEST_F(PitchWindowTest, MusicHeardLateFromFarSpeakersIsFoundAndAllowedFor) {
    // Lined up by the stream's latencies, the speakers 12 ms off: the first take is traced again with the music
    // where it heard it; the next take's live trace already allows for it.
    constexpr int64_t kAir = 529;
    OpenLeakingSong(false, kAir);
    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        SingTake(0, 3000);
        ExpectTracedWithItsMusic(w.Music().Editor().ContentSnapshot(), w.Model().GetClip().startFrames - kAir);
        EXPECT_EQ(Pitch().TracedLive(), take == 2);
    }
}

TEST_F(PitchWindowTest, ASongWithoutLyricsGetsAStripOfItsOwnAndNoScore) {
    rowtest::OpenSong(w, Song(QStringLiteral("plain"), {}));
    EXPECT_FALSE(Strip().isVisible());
    SingTake(440, 1500);
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), QSize(540, 425));
    EXPECT_EQ(Strip().Lyrics(), nullptr);
    EXPECT_FALSE(Strip().Trace().HasNotes());
    EXPECT_FALSE(Strip().Trace().Trace().frames.empty());
    EXPECT_FALSE(Pitch().Score().has_value());
    EXPECT_FALSE(KeptScore().has_value());
    for (const QString& n : notices) EXPECT_FALSE(n.contains(QStringLiteral("得分"))) << n.toStdString();
    // Another song takes the strip away until a take of it is sung.
    rowtest::OpenSong(w, Song(QStringLiteral("plain2"), {}));
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), skin::kWindowSize);
}

TEST_F(PitchWindowTest, ASongWithALeadAndNoKaraokeFileIsScoredAgainstItsOwnMelody) {
    const QString song = MelodySong(QStringLiteral("sung"), false);
    rowtest::OpenSong(w, song);
    WaitForMelody();
    const pitch::KeptMelody& melody = *Pitch().SongMelody();
    EXPECT_EQ(melody.outcome, pitch::MelodyOutcome::kFound);
    ASSERT_FALSE(melody.notes.empty());
    // The banner tells the notes and their key.
    EXPECT_TRUE(notices.join("|").contains(QStringLiteral("原唱旋律：听出 %1 个音符，%2")
                                               .arg(melody.notes.size())
                                               .arg(QString::fromStdString(melody.key.Name()))))
        << notices.join("|").toStdString();
    EXPECT_EQ(Strip().NotesSource(), QStringLiteral("原唱旋律"));
    // Kept in the workspace by the song's content.
    const QDir kept(w.Window().Work().Root() + QStringLiteral("/Melodies"));
    ASSERT_EQ(kept.entryList(QDir::Files).size(), 1);

    // A take sung on the melody's first note is scored against the melody, and the banner says so.
    const pitch::Note first = melody.notes.front();
    w.Click(w.Voice().RecordButton());
    w.Device().SetCapture(rowtest::ToneSamples(pitch::MidiToHz(first.midi), int(first.EndMs()) + 1000));
    w.Run(int(first.EndMs()) + 200);
    w.Click(w.Voice().RecordButton());
    QElapsedTimer waited;
    waited.start();
    while (Pitch().Tracing() && waited.elapsed() < 30000) {
        w.ProcessEvents();
        QThread::msleep(5);
    }
    w.ProcessEvents();
    EXPECT_TRUE(Strip().Trace().HasNotes());
    ASSERT_TRUE(Pitch().Score().has_value());
    EXPECT_TRUE(Pitch().Score()->overall.has_value());
    EXPECT_TRUE(notices.join("|").contains(QStringLiteral("按原唱旋律评分"))) << notices.join("|").toStdString();

    // The same song opened again reads its melody back instead of working it out.
    const QString keptFile = kept.entryList(QDir::Files).front();
    QFile file(kept.filePath(keptFile));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("0 70 99\n");  // a mark only the kept file has
    file.close();
    rowtest::OpenSong(w, MelodySong(QStringLiteral("instrumental"), true));
    WaitForMelody();
    rowtest::OpenSong(w, song);
    WaitForMelody();
    EXPECT_EQ(Pitch().SongMelody()->notes.back().midi, 99);

    // 导出乐谱 writes the notes beside the song as its karaoke file; the studio's reader reads them back.
    QMenu* words = w.Window().Menu().Submenu(QStringLiteral("歌词"));
    emit words->aboutToShow();
    QAction* exporting = nullptr;
    for (QAction* action : words->actions()) {
        if (action->text() == QStringLiteral("导出乐谱")) exporting = action;
    }
    ASSERT_NE(exporting, nullptr);
    ASSERT_TRUE(exporting->isEnabled());
    exporting->trigger();
    w.ProcessEvents();
    const QString written = QFileInfo(song).dir().filePath(QStringLiteral("sung.txt"));
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_TRUE(notices.join("|").contains(QStringLiteral("已导出乐谱：sung.txt"))) << notices.join("|").toStdString();
    const pitch::UltraStarSong back = pitch::ReadUltraStar(written.toStdString());
    const std::vector<pitch::Note>& heard = Pitch().SongMelody()->notes;
    ASSERT_EQ(back.notes.size(), heard.size());
    for (size_t k = 0; k < heard.size(); ++k) {
        EXPECT_EQ(back.notes[k].startMs, heard[k].startMs) << k;
        EXPECT_EQ(back.notes[k].lengthMs, heard[k].lengthMs) << k;
        EXPECT_EQ(back.notes[k].midi, heard[k].midi) << k;
    }
    // A second export leaves the song's karaoke file as it is and writes beside it.
    EXPECT_TRUE(Pitch().ExportNotes().endsWith(QStringLiteral("sung - 原唱旋律.txt")));
}

TEST_F(PitchWindowTest, ASongWithoutALeadGetsNoMelodyAndTheBannerSaysWhy) {
    rowtest::OpenSong(w, MelodySong(QStringLiteral("instrumental"), true));
    WaitForMelody();
    EXPECT_EQ(Pitch().SongMelody()->outcome, pitch::MelodyOutcome::kNoLeadVoice);
    EXPECT_TRUE(Pitch().SongMelody()->notes.empty());
    EXPECT_TRUE(Strip().NotesSource().isEmpty());
    // Said after the take that could not be scored.
    EXPECT_FALSE(notices.join("|").contains(QStringLiteral("没有听到领唱的人声"))) << notices.join("|").toStdString();
    SingTake(440, 1500);
    EXPECT_FALSE(Strip().Trace().HasNotes());
    EXPECT_FALSE(Pitch().Score().has_value());
    EXPECT_TRUE(notices.join("|").contains(QStringLiteral("这遍没有评分：这首歌中间没有听到领唱的人声")))
        << notices.join("|").toStdString();
}

TEST_F(PitchWindowTest, AKaraokeFileWinsOverTheMelody) {
    rowtest::OpenSong(w, Song(QStringLiteral("withnotes"), kNotes));
    WaitForMelody();
    // The silent song has no melody, but its karaoke file has notes: nothing is said of the melody.
    for (const QString& n : notices) EXPECT_FALSE(n.contains(QStringLiteral("原唱旋律"))) << n.toStdString();
    EXPECT_EQ(Pitch().NotesSource(), QStringLiteral("乐谱"));
    SingTake(440, 1500);
    EXPECT_EQ(Strip().NotesSource(), QStringLiteral("乐谱"));
    EXPECT_TRUE(Pitch().Score().has_value());
}

}  // namespace
}  // namespace sonavel
