// Tracing takes off the GUI thread, following them in the strip, and keeping their scores.
#include "app/PitchControl.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "app/LyricsControl.h"
#include "app/PitchStrip.h"
#include "app/StudioMenu.h"
#include "engine/AudioEditor.h"
#include "pitch/MelodyExport.h"
#include "pitch/MelodyNotes.h"
#include "pitch/PitchTracker.h"
#include "pitch/UltraStarNotes.h"
#include "rows/Messages.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/VoiceRow.h"

namespace sonavel {

struct PitchControl::Job {
    std::shared_ptr<const PcmBuffer> take;
    HeardMusic music;
    std::vector<pitch::Note> notes;
    QString song;
    int number = 0;
    bool justRecorded = false;
    QString notice;  // what the banner said as the take ended
    int generation = 0;
    pitch::PitchTrace trace;  // written by the tracing thread, read after it finished
    pitch::TakeScore score;   // likewise: a long take against many notes is no work for the window's thread
};

QString ScoreNotice(int takeNumber, const pitch::TakeScore& score, bool fromMelody) {
    if (!score.overall) return {};
    QString text = takeNumber > 0 ? QStringLiteral("第 %1 遍得分 %2 分").arg(takeNumber).arg(qRound(*score.overall))
                                  : QStringLiteral("得分 %1 分").arg(qRound(*score.overall));
    if (score.lines.size() > 1) {
        constexpr size_t kShownLines = 8;
        QStringList lines;
        for (size_t i = 0; i < score.lines.size() && i < kShownLines; ++i) {
            lines << QString::number(qRound(score.lines[i].score));
        }
        if (score.lines.size() > kShownLines) lines << QStringLiteral("…");
        text += QStringLiteral("（各句 %1）").arg(lines.join(QStringLiteral("、")));
    }
    if (fromMelody) text += QStringLiteral("，按原唱旋律评分");
    return text;
}

PitchControl::PitchControl(const Parts& parts, QObject* parent)
    : QObject(parent), parts_(parts), live_(std::make_shared<pitch::LiveTrace>()) {
    // A minute of frames collected per follow at most, without the list growing.
    fresh_.reserve(6000);
    parts_.voice->SourceForMix().AddTakeListener(live_);
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, &PitchControl::Follow);
    // The trace of the take held stays until a new take really records (one given up while it waited for its
    // music leaves it).
    connect(parts_.voice, &VoiceRow::takeStarted, this, &PitchControl::TakeStarted);
    // The live trace hears the take's music before the take's first frames reach it.
    connect(parts_.voice, &VoiceRow::takeStarting, this, [this](const HeardMusic& music) {
        live_->SetMusic(music.pcm, music.pcm == nullptr ? 0
                                                        : pitch::MusicFirstFrameHeard(
                                                              music.firstFrame, musicLate_, music.pcm->sampleRate,
                                                              parts_.voice->Editor().SampleRate()));
    });
    connect(parts_.voice, &Row::stateChanged, this, [this](RowState) {
        UpdateShown();
        Follow();
    });
    connect(parts_.takes, &TakeList::chosenChanged, this, &PitchControl::TraceChosenTake);
    // What the banner said of the take as it ended (not lined up with the music, ...) stays beside its score.
    connect(parts_.model, &StudioModel::notice, this, [this](const QString& text) {
        if (recorded_) takeNotice_ = text;
        lastNotice_.start();
    });
    // A take that came back another way (the last run's take) is traced once the change has settled.
    connect(parts_.model, &StudioModel::sourcesChanged, this, [this] {
        // Another song: the last take's trace goes until a take of it is sung or played.
        const QString song = parts_.model->HasSong() ? parts_.model->Song().file : QString();
        if (song != song_) {
            song_ = song;
            afterTake_ = false;
            HearMelody();
        }
        UpdateShown();
        QTimer::singleShot(0, this, [this] {
            if (recorded_ || parts_.voice->State() != RowState::kReady) return;
            if (parts_.voice->Editor().ContentSnapshot().get() != traced_) TraceHeld(0);
        });
    });
    UpdateShown();
}

PitchControl::~PitchControl() {
    parts_.voice->SourceForMix().RemoveTakeListener(live_);
    for (auto& [thread, cancel] : melodyThreads_) cancel->store(true);
    for (auto& [thread, cancel] : melodyThreads_) {
        thread->wait();
        delete thread;
    }
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

std::vector<pitch::Note> PitchControl::NotesForTake(int32_t clipStartMs, int keySemitones) const {
    const std::shared_ptr<const lyrics::Lyrics> words = parts_.lyrics->Current();
    if (words != nullptr && !words->notes.empty()) {
        // Words shown earlier by the advance are sung earlier: their notes move with them.
        return pitch::NotesForTake(pitch::NotesOf(words->notes), int64_t{clipStartMs} + parts_.lyrics->AdvanceMs(),
                                   keySemitones);
    }
    if (!melody_ || melody_->notes.empty()) return {};
    // The melody is the song's own: the lyrics' advance moves the words, not it. Their lines become its lines.
    std::vector<pitch::Note> notes = words != nullptr ? pitch::AlignToLyrics(melody_->notes, *words) : melody_->notes;
    return pitch::NotesForTake(std::move(notes), clipStartMs, keySemitones);
}

QString PitchControl::NotesSource() const {
    const std::shared_ptr<const lyrics::Lyrics> words = parts_.lyrics->Current();
    if (words != nullptr && !words->notes.empty()) return QStringLiteral("乐谱");
    if (melody_ && !melody_->notes.empty()) return QStringLiteral("原唱旋律");
    return {};
}

void PitchControl::HearMelody() {
    ++melodyGeneration_;
    melody_.reset();
    for (auto& [thread, cancel] : melodyThreads_) cancel->store(true);
    ShowNotesSource();
    const std::shared_ptr<const PcmBuffer> pcm = song_.isEmpty() ? nullptr : parts_.music->Editor().ContentSnapshot();
    if (pcm == nullptr || pcm->frames() == 0) return;
    struct Hearing {
        std::shared_ptr<const PcmBuffer> pcm;
        std::string folder;
        pitch::KeptMelody melody;
        bool done = false;
    };
    auto hearing = std::make_shared<Hearing>();
    hearing->pcm = pcm;
    hearing->folder = parts_.melodyFolder.toStdString();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QThread* thread = QThread::create([hearing, cancel] {
        try {
            const std::string path = hearing->folder.empty()
                                         ? std::string()
                                         : hearing->folder + "/" + pitch::MelodyContentKey(*hearing->pcm) + ".txt";
            if (!path.empty()) {
                if (std::optional<pitch::KeptMelody> kept = pitch::ReadMelodyFile(path)) {
                    hearing->melody = std::move(*kept);
                    hearing->done = true;
                    return;
                }
            }
            hearing->melody = pitch::HearMelody(*hearing->pcm, cancel.get());
            hearing->done = true;
            // A melody that cannot be kept is worked out again next time; nothing else is lost.
            if (!path.empty() && QDir().mkpath(QString::fromStdString(hearing->folder))) {
                pitch::WriteMelodyFile(path, hearing->melody);
            }
        } catch (const std::exception&) {
            hearing->done = false;  // cancelled, or no memory for it: the song has no melody this time
        }
    });
    const int generation = melodyGeneration_;
    const QString song = song_;
    melodyThread_ = thread;
    melodyThreads_.emplace_back(thread, cancel);
    // An older one ends soon by its cancel flag; its result is dropped by the generation.
    connect(thread, &QThread::finished, this, [this, thread, hearing, generation, song] {
        std::erase_if(melodyThreads_, [thread](const auto& entry) { return entry.first == thread; });
        thread->wait();
        thread->deleteLater();
        if (melodyThread_ == thread) melodyThread_ = nullptr;
        if (generation == melodyGeneration_ && hearing->done) MelodyHeard(song, hearing->melody);
    });
    thread->start(QThread::LowPriority);
}

void PitchControl::MelodyHeard(const QString& song, const pitch::KeptMelody& melody) {
    if (song != song_) return;
    melody_ = melody;
    const std::shared_ptr<const lyrics::Lyrics> words = parts_.lyrics->Current();
    const bool hasScore = words != nullptr && !words->notes.empty();
    // The karaoke file's notes win: the melody is said only for songs without one, and not over a notice the
    // singer may still be reading (a song without a melody says why after its first take instead).
    const bool noticeShowing = lastNotice_.isValid() && lastNotice_.elapsed() < kQuietBeforeMelodyMs;
    if (!hasScore && !noticeShowing && melody.outcome == pitch::MelodyOutcome::kFound && !melody.notes.empty()) {
        parts_.model->Notify(QStringLiteral("原唱旋律：听出 %1 个音符，%2。没有乐谱也能打分。")
                                 .arg(melody.notes.size())
                                 .arg(QString::fromStdString(melody.key.Name())));
    }
    if (parts_.voice->State() != RowState::kRecording) {
        const StudioModel& model = *parts_.model;
        parts_.strip->Trace().SetNotes(model.HasSong()
                                           ? NotesForTake(model.GetClip().startMs, model.GetClipSound().keySemitones)
                                           : std::vector<pitch::Note>{});
        parts_.strip->TraceChanged();
    }
    ShowNotesSource();
    emit melodyReady();
}

void PitchControl::AddMenu(StudioMenu& menu) {
    QMenu* words = menu.Submenu(QStringLiteral("歌词"));
    QAction* exporting = menu.AddItem(words, QStringLiteral("导出乐谱"), [this] {
        const QString written = ExportNotes();
        parts_.model->Notify(QStringLiteral("已导出乐谱：%1").arg(QFileInfo(written).fileName()));
    });
    connect(words, &QMenu::aboutToShow, this,
            [this, exporting] { exporting->setEnabled(NotesSource() == QStringLiteral("原唱旋律")); });
}

QString PitchControl::ExportNotes() {
    if (!melody_ || melody_->notes.empty() || song_.isEmpty()) {
        throw SingerError(QStringLiteral("这首歌没有听出的原唱旋律，没有乐谱可导出。").toStdString());
    }
    const QFileInfo song(song_);
    const std::shared_ptr<const lyrics::Lyrics> words = parts_.lyrics->Current();
    pitch::UltraStarExport out;
    const SongInfo& info = parts_.model->Song();
    out.title = (info.title.isEmpty() ? song.completeBaseName() : info.title).toStdString();
    out.artist = info.artist.toStdString();
    out.audioFile = song.fileName().toStdString();
    out.notes = words != nullptr && words->timed && !words->lines.empty() ? pitch::AlignToLyrics(melody_->notes, *words)
                                                                          : pitch::LinesAtRests(melody_->notes);
    // The song's own <song>.txt is the karaoke file the studio looks for; one that holds something else stays.
    QString target = song.dir().filePath(song.completeBaseName() + QStringLiteral(".txt"));
    if (QFileInfo::exists(target)) {
        target = song.dir().filePath(song.completeBaseName() + QStringLiteral(" - 原唱旋律.txt"));
    }
    QSaveFile file(target);
    const QByteArray bytes = QByteArray::fromStdString(pitch::UltraStarText(out));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw SingerError(QStringLiteral("无法导出乐谱到“%1”：%2").arg(target, file.errorString()).toStdString());
    }
    return target;
}

void PitchControl::ShowNotesSource() { parts_.strip->SetNotesSource(NotesSource()); }

void PitchControl::TakeStarted() {
    ++generation_;
    recorded_ = true;
    takeNotice_.clear();
    afterTake_ = true;
    score_.reset();
    const StudioModel& model = *parts_.model;
    PitchStrip& strip = *parts_.strip;
    strip.Trace().SetNotes(model.HasSong() ? NotesForTake(model.GetClip().startMs, model.GetClipSound().keySemitones)
                                           : std::vector<pitch::Note>{});
    strip.Trace().ClearTrace();
    strip.SetScore(std::nullopt);
    strip.TraceChanged();
}

void PitchControl::TraceChosenTake(int number) {
    if (parts_.voice->State() != RowState::kReady) return;
    TraceHeld(number);
}

void PitchControl::TraceHeld(int number) {
    auto job = std::make_shared<Job>();
    job->take = parts_.voice->Editor().ContentSnapshot();
    if (job->take == nullptr || job->take->frames() == 0) return;
    traced_ = job->take.get();
    job->number = number;
    job->justRecorded = recorded_;
    job->notice = recorded_ ? takeNotice_ : QString();
    recorded_ = false;
    job->generation = ++generation_;
    // The notes of the clip the take was sung over, when it was sung to the song open now.
    job->song = parts_.takes->ChosenSong();
    const StudioModel& model = *parts_.model;
    if (number > 0) {
        const SongTakes takes = parts_.takes->Store().Read(job->song);
        const TakeInfo* info = takes.Find(number);
        if (info != nullptr && model.HasSong() && job->song == model.Song().file) {
            job->notes = NotesForTake(info->clipStartMs, info->keySemitones);
            job->music = MusicOfTake(info);
        }
    } else if (model.HasSong()) {
        job->notes = NotesForTake(model.GetClip().startMs, model.GetClipSound().keySemitones);
        job->music = MusicOfTake(nullptr);
    }
    // The speakers' sound reaches the microphone a little later than the music is lined up with the take (not
    // at all in headphones): the trace holds the music apart from where the take heard it.
    if (job->music.pcm != nullptr) musicLate_ = pitch::PlaceMusicWhereHeard(*job->take, job->music);
    // A take just recorded was traced live: that trace is the saved take's when the take was not mended or
    // put together afterwards (a punch-in), and its music was placed where this take heard it.
    CollectLive();
    tracedLive_ = job->justRecorded && live_->Ended() && !live_->Mended() &&
                  live_->EndedFrames() == job->take->frames() && live_->Music() == job->music.pcm &&
                  (job->music.pcm == nullptr || live_->MusicFirstFrame() == job->music.firstFrame) &&
                  parts_.strip->Trace().Trace().frames.size() ==
                      size_t((job->take->frames() * 100 + job->take->sampleRate - 1) / job->take->sampleRate);
    if (tracedLive_) {
        job->trace = parts_.strip->Trace().Trace();
        // The trace shows at once; its score follows from a thread of its own.
        parts_.strip->Trace().SetNotes(job->notes);
        parts_.strip->TraceChanged();
    }
    const bool traced = tracedLive_;
    QThread* thread = QThread::create([job, traced] {
        if (!traced) job->trace = pitch::TracePitch(*job->take, job->music.pcm.get(), job->music.firstFrame);
        job->score = pitch::ScoreTake(job->trace, job->notes);
    });
    threads_.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, job] {
        std::erase(threads_, thread);
        thread->wait();
        thread->deleteLater();
        if (job->generation == generation_) Traced(*job);
    });
    thread->start(QThread::LowPriority);
}

HeardMusic PitchControl::MusicOfTake(const TakeInfo* info) const {
    const StudioModel& model = *parts_.model;
    // A take sung over another clip or sound heard music the row no longer holds: it is traced without it.
    if (info != nullptr &&
        (info->clipStartMs != model.GetClip().startMs || info->keySemitones != model.GetClipSound().keySemitones ||
         info->reduceVocals != model.GetClipSound().reduceVocals)) {
        return {};
    }
    return parts_.music->MusicFrom(0);
}

void PitchControl::Traced(const Job& job) {
    tracedMusic_ = job.music.pcm;
    tracedMusicFirst_ = job.music.firstFrame;
    PitchStrip& strip = *parts_.strip;
    strip.Trace().SetNotes(job.notes);
    strip.Trace().SetTrace(job.trace);
    ShowNotesSource();
    const pitch::TakeScore& score = job.score;
    score_.reset();
    if (score.overall) score_ = score;
    strip.SetScore(score_);
    strip.TraceChanged();
    if (job.number > 0) {
        try {
            parts_.takes->Store().SetScore(
                job.song, job.number,
                score.overall ? std::optional<int>(int(std::lround(*score.overall))) : std::nullopt);
        } catch (const std::exception& e) {
            parts_.model->Notify(QString::fromStdString(e.what()));
        }
    }
    if (job.justRecorded && !score_ && job.notice.isEmpty() && NotesSource().isEmpty() && melody_ &&
        job.song == song_) {
        // No notes to score against: why the song gave none.
        const std::string why = pitch::MelodyOutcomeNotice(melody_->outcome);
        if (!why.empty()) parts_.model->Notify(QStringLiteral("这遍没有评分：") + QString::fromStdString(why));
    }
    if (job.justRecorded && score_) {
        const QString said = job.notice.isEmpty() ? QString() : QStringLiteral("。") + job.notice;
        parts_.model->Notify(ScoreNotice(job.number, *score_, NotesSource() == QStringLiteral("原唱旋律")) + said);
    }
    Follow();
    emit traceReady();
}

void PitchControl::UpdateShown() {
    const RowState state = parts_.voice->State();
    // While a take records or plays, and after a take until another song opens.
    const bool shown = state == RowState::kRecording || state == RowState::kPlaying || state == RowState::kPaused ||
                       (afterTake_ && parts_.model->HasTake());
    parts_.strip->ShowTrace(shown);
    parts_.lyrics->SetTraceShown(shown);
    if (shown) {
        follow_->start();
    } else {
        follow_->stop();
    }
}

void PitchControl::CollectLive() {
    const bool started = live_->Collect(fresh_);
    pitch::PitchStripModel& trace = parts_.strip->Trace();
    if (started) trace.ClearTrace();
    for (const pitch::PitchFrame& frame : fresh_) trace.Append(frame);
    if (started || !fresh_.empty()) parts_.strip->TraceChanged();
}

void PitchControl::Follow() {
    if (parts_.voice->State() == RowState::kRecording) CollectLive();
    if (!parts_.strip->TraceShown()) return;
    const AudioEditor& take = parts_.voice->Editor();
    const int32_t samples =
        parts_.voice->State() == RowState::kRecording ? take.Position.Length() : take.Position.PlayPosition();
    parts_.strip->ShowTraceAt(take.Position.SamplesToMs(samples));
}

}  // namespace sonavel
