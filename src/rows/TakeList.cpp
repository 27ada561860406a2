// The take list: keeping each take as it ends, the panel's actions, and clearing forgotten songs.
#include "rows/TakeList.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "codec/Codec.h"
#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "rows/MusicRow.h"
#include "rows/PunchIn.h"
#include "rows/StudioModel.h"
#include "rows/TransportRule.h"
#include "rows/VoiceRow.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/FileDialogs.h"
#include "ui/KnobLabel.h"
#include "ui/PaletteSheet.h"
#include "ui/TimeLabel.h"

namespace sonavel {

namespace {

QString PanelStyle() {
    return PaletteSheet(QStringLiteral(
        "QFrame#takes { background: %1; border: 1px solid %3; }"
        "QLabel { color: %2; background: transparent; font-size: 12px; }"
        "QListWidget { background: %5; color: %2; border: 1px solid %3; font-size: 12px; }"
        "QListWidget::item { padding: 2px; }"
        "QListWidget::item:selected { background: %4; color: %5; }"
        "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 3px 8px; font-size: 12px; }"
        "QPushButton:hover { border-color: %4; }"
        "QPushButton:pressed { background: %4; color: %5; }"
        "QPushButton:disabled { color: %3; }"));
}

// The clip's key and voice as the list names them.
QString SoundText(const TakeInfo& take) {
    // Only what departs from the plain song is named: a key of -2 becomes 降 2, and a key of 0 adds
    // nothing.
    QStringList parts;
    if (take.keySemitones > 0) parts << QStringLiteral("升 %1").arg(take.keySemitones);
    if (take.keySemitones < 0) parts << QStringLiteral("降 %1").arg(-take.keySemitones);
    if (take.reduceVocals) parts << QStringLiteral("消除原唱");
    if (take.punchedInto != 0) parts << QStringLiteral("补录自第 %1 遍").arg(take.punchedInto);
    if (take.recovered) parts << QStringLiteral("（意外中断后找回）");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

QString TakeLine(const TakeInfo& take, bool chosen) {
    // Takes without a star get spaces in its place, which keeps the numbers of the lines roughly
    // under each other.
    QString line = QStringLiteral("%1第 %2 遍  %3  %4")
                       .arg(take.favourite ? QStringLiteral("★ ") : QStringLiteral("   "))
                       .arg(take.number)
                       .arg(take.made.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")))
                       .arg(TimeText(take.lengthMs));
    const QString sound = SoundText(take);
    if (!sound.isEmpty()) line += QStringLiteral("  ") + sound;
    // The test is whether there is a score, not its value, so a score of 0 is shown as well.
    if (take.score) line += QStringLiteral("  %1 分").arg(*take.score);
    if (chosen) line += QStringLiteral("  （选用）");
    return line;
}

TakeList::TakeList(RowContext& context, VoiceRow& voice, MusicRow& music, TakeStore& store)
    : QObject(context.surface),
      context_(context),
      voice_(voice),
      music_(music),
      store_(store),
      recovery_(context.files.takeFile),
      punchIn_(std::make_unique<PunchIn>(context, voice, music)),
      player_(std::make_unique<AudioEditor>(context.hub)) {
    player_->TempDirectory = context.files.tempFolder.toStdString();
    connect(&voice_, &VoiceRow::takeEnded, this, context.errors.Guarded([this] { TakeEnded(); }));
    // While a take records, the workspace says so: a studio that never ends it leaves it to the next start.
    connect(&voice_, &VoiceRow::takeStarting, this, [this] {
        // Records the music as it is when the take starts. Length is left out because it is not
        // known yet; TakeEnded fills in a TakeInfo of its own.
        const Clip& clip = context_.model.GetClip();
        TakeInfo info;
        info.made = QDateTime::currentDateTime();
        // Without a song both clip values are 0, which MusicDiffers later reads as a take with no
        // music to bring back.
        info.clipStartMs = context_.model.HasSong() ? clip.startMs : 0;
        info.clipLengthMs = context_.model.HasSong() ? clip.lengthMs : 0;
        info.keySemitones = context_.model.GetClipSound().keySemitones;
        info.reduceVocals = context_.model.GetClipSound().reduceVocals;
        recovery_.Started(Song(), info);
    });
    // The model emits this signal for a new take as well as for a new song, so SongOpened also
    // runs after takes and must bear being repeated for the same song.
    connect(&context.model, &StudioModel::sourcesChanged, this, context.errors.Guarded([this] { SongOpened(); }));

    // Over the three rows: while it shows, nothing else of them is at hand, so a take it plays stops with it.
    panel_ = new QFrame(context.surface);
    panel_->setObjectName(QStringLiteral("takes"));
    panel_->setStyleSheet(PanelStyle());
    panel_->setGeometry(20, 92, 500, 262);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    title_ = new QLabel(panel_);
    layout->addWidget(title_);
    list_ = new QListWidget(panel_);
    list_->setObjectName(QStringLiteral("takes.list"));
    layout->addWidget(list_, 1);
    disk_ = new QLabel(panel_);
    layout->addWidget(disk_);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // Builds one button of the bottom row. The action is connected through Guarded, so an
    // exception such as the one StartPunchIn throws is handled there and not left to Qt's event
    // loop.
    auto button = [this, buttons](const QString& text, const QString& hint, const char* name, auto action) {
        auto* b = new QPushButton(text, panel_);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(text + QStringLiteral("：") + hint);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, context_.errors.Guarded(action));
        return b;
    };
    play_ = button(QStringLiteral("试听"), QStringLiteral("听一听选中的这一遍，不改变选用的录音。"), "takes.play",
                   [this] { Play(Selected()); });
    choose_ = button(QStringLiteral("选用"), QStringLiteral("人声一行播放、合成时使用选中的这一遍。"), "takes.choose",
                     [this] { Choose(Selected()); });
    favourite_ = button(QStringLiteral("收藏"), QStringLiteral("给选中的这一遍加上或去掉星号。"), "takes.favourite",
                        [this] { ToggleFavourite(Selected()); });
    delete_ = button(QStringLiteral("删除"), QStringLiteral("删除选中的这一遍（会先问一下）。"), "takes.delete",
                     [this] { Delete(Selected()); });
    punch_ = button(QStringLiteral("补录"), QStringLiteral("从人声旋钮的位置重唱一段，结果是新的一遍。"), "takes.punch",
                    [this] { StartPunchIn(); });
    close_ = button(QStringLiteral("关闭"), QStringLiteral("收起录音列表。"), "takes.close", [this] { Close(); });
    // The punch-in button is not among these: it works on the chosen take and the voice knob, not
    // on the selected line, and Refresh decides it.
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        const bool any = Selected() != 0;
        for (QPushButton* b : {play_, choose_, favourite_, delete_}) b->setEnabled(any);
    });
    panel_->hide();
}

TakeList::~TakeList() = default;

// An empty name stands for no song; takes sung without one are kept and compared under it.
QString TakeList::Song() const { return context_.model.HasSong() ? context_.model.Song().file : QString(); }

// The list is filled on every opening, because TakeEnded and SongOpened refresh it only while the
// panel is visible.
void TakeList::Open() {
    Refresh();
    panel_->show();
    panel_->raise();
    emit panelShown(true);
}

// Playback is stopped before the test for a hidden panel, so Close silences the player in either
// case. The signal is sent only when the panel really goes from shown to hidden.
void TakeList::Close() {
    StopPlaying();
    if (panel_->isHidden()) return;
    panel_->hide();
    emit panelShown(false);
}

void TakeList::Refresh() {
    const SongTakes takes = Takes();
    // Read before the list is cleared, since clearing drops the current line; the loop below
    // selects the same number again if it is still listed.
    const int selected = Selected();
    title_->setText(
        context_.model.HasSong()
            ? QStringLiteral("录音列表：%1（共 %2 遍）").arg(context_.model.Song().title).arg(takes.takes.size())
            : QStringLiteral("录音列表：没有伴奏时的录音（共 %1 遍）").arg(takes.takes.size()));
    list_->clear();
    // Newest first: the take just sung is at the top.
    for (auto it = takes.takes.rbegin(); it != takes.takes.rend(); ++it) {
        // A take number means something only together with its song, so the chosen mark needs both
        // to match. Otherwise take 3 of one song would be marked because take 3 of another was
        // chosen.
        auto* item = new QListWidgetItem(TakeLine(*it, song_ == takes.song && it->number == chosen_), list_);
        item->setData(Qt::UserRole, it->number);
        if (it->number == selected) list_->setCurrentItem(item);
    }
    // When the earlier number is gone, for example after a deletion, the selection falls to the
    // newest take.
    if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0);
    const bool any = Selected() != 0;
    // Set here as well as in the currentRowChanged handler, because a list that was empty and
    // stays empty sends no such signal and the buttons would remain enabled.
    for (QPushButton* b : {play_, choose_, favourite_, delete_}) b->setEnabled(any);
    // When the punch-in is refused, the tooltip gives the reason in place of the usual hint.
    const QString punchWhyNot = PunchWhyNot();
    punch_->setEnabled(punchWhyNot.isEmpty());
    punch_->setToolTip(punchWhyNot.isEmpty() ? QStringLiteral("补录：从人声旋钮的位置重唱一段，结果是新的一遍。")
                                             : QStringLiteral("补录：") + punchWhyNot);
    disk_->setText(QStringLiteral("全部录音占用 %1").arg(DiskSizeText(store_.DiskBytes())));
}

// Returns the take number stored with the current line, or 0 when there is none. The buttons'
// enables take 0 as no selection.
int TakeList::Selected() const {
    const QListWidgetItem* item = list_->currentItem();
    return item != nullptr ? item->data(Qt::UserRole).toInt() : 0;
}

// Turns the recording that just ended into a kept take and makes it the chosen one. For a
// punch-in, the splice must come first: it replaces the voice row's take, so the length read below
// is that of the whole spliced take and not of the newly sung part.
void TakeList::TakeEnded() {
    // Taken before Finish, which ends Running, and before chosen_ moves on to the new take.
    // Punching into take 3 thus gives the new one punchedInto 3, and an ordinary take gives 0.
    const int into = punchIn_->Running() ? chosen_ : 0;
    if (punchIn_->Running()) punchIn_->Finish();
    const AudioEditor& take = voice_.Editor();
    const Clip& clip = context_.model.GetClip();
    TakeInfo info;
    info.made = QDateTime::currentDateTime();
    info.lengthMs = take.Position.SamplesToMs(take.Position.Length());
    info.clipStartMs = context_.model.HasSong() ? clip.startMs : 0;
    info.clipLengthMs = context_.model.HasSong() ? clip.lengthMs : 0;
    info.keySemitones = context_.model.GetClipSound().keySemitones;
    info.reduceVocals = context_.model.GetClipSound().reduceVocals;
    // The number is dropped if the chosen take belonged to another song, where it would name the
    // wrong take.
    info.punchedInto = song_ == Song() ? into : 0;
    const TakeInfo kept = store_.Add(Song(), context_.files.takeFile, info);
    // Only after the store has the take: if Add throws, the recording stays marked as unfinished
    // for recovery.
    recovery_.Ended();
    song_ = Song();
    chosen_ = kept.number;
    if (panel_->isVisible()) Refresh();
    emit chosenChanged(chosen_);
}

QString TakeList::RecoverInterrupted() { return recovery_.Recover(store_); }

void TakeList::SongOpened() {
    if (context_.model.HasSong()) store_.MarkOpened(Song(), QDateTime::currentDateTime());
    if (panel_->isVisible()) Refresh();
}

// Makes a take the voice row's own, asking first if the song's clip, key or vocal setting is no
// longer what the take was sung to. Agreeing restores that music before the take is loaded;
// declining leaves music and choice alone.
void TakeList::Choose(int number) {
    const SongTakes takes = Takes();
    const TakeInfo* take = takes.Find(number);
    if (take == nullptr) return;
    const QString differs = MusicDiffers(*take);
    if (!differs.isEmpty()) {
        // ChooseOf would refuse in these cases anyway; testing here spares the singer a pointless
        // question and keeps the music from being changed for it.
        if (context_.transport.Running() || context_.busy.Running()) return;
        if (!context_.dialogs.Confirm(
                context_.surface, QStringLiteral("选用录音"),
                QStringLiteral("第 %1 遍是跟着%2唱的，现在的伴奏是%3。选用它，并把伴奏换回它唱时的样子？")
                    .arg(number)
                    .arg(differs.section(QLatin1Char('|'), 0, 0), differs.section(QLatin1Char('|'), 1, 1)),
                QStringLiteral("选用并换回伴奏"))) {
            return;
        }
        BringBackMusic(*take);
    }
    ChooseOf(takes, number, {});
}

namespace {

// "片段 00:32.0–00:55.0，升 1，消除原唱": the music as the question names it.
QString MusicText(int32_t startMs, int32_t lengthMs, const ClipSound& sound) {
    QString text = QStringLiteral("片段 %1–%2").arg(TimeTextTenths(startMs), TimeTextTenths(startMs + lengthMs));
    text += sound.keySemitones == 0  ? QStringLiteral("，原调")
            : sound.keySemitones > 0 ? QStringLiteral("，升 %1").arg(sound.keySemitones)
                                     : QStringLiteral("，降 %1").arg(-sound.keySemitones);
    if (sound.reduceVocals) text += QStringLiteral("，消除原唱");
    return text;
}

}  // namespace

QString TakeList::MusicDiffers(const TakeInfo& take) const {
    // A take sung without a song, or listed under another song, has no music of this one to bring back.
    if (!context_.model.HasSong() || take.clipLengthMs <= 0) return {};
    const Clip& clip = context_.model.GetClip();
    const ClipSound now = context_.model.GetClipSound();
    const ClipSound then{take.keySemitones, take.reduceVocals};
    // The comparison is exact: a clip moved by a single millisecond already counts as different
    // music.
    if (clip.startMs == take.clipStartMs && clip.lengthMs == take.clipLengthMs && now == then) return {};
    // Two texts in one string, the take's music first and the present music second. Choose cuts
    // them apart at the bar, so MusicText must not produce one itself.
    return MusicText(take.clipStartMs, take.clipLengthMs, then) + QLatin1Char('|') +
           MusicText(clip.startMs, clip.lengthMs, now);
}

void TakeList::BringBackMusic(const TakeInfo& take) {
    const AudioEditor& song = music_.Editor();
    // Clip times are stored in milliseconds and converted at the song's rate. At 44100 Hz a start
    // of 32000 ms is frame 1411200, and a length of 23000 ms adds 1014300, so the clip ends at
    // frame 2425500.
    const int32_t start = song.Position.MsToSamples(take.clipStartMs);
    music_.SetClipFrames(start, start + song.Position.MsToSamples(take.clipLengthMs));
    music_.SetKey(take.keySemitones);
    music_.SetReduceVocals(take.reduceVocals);
}

// Loads a take into the voice row and records the choice once loading has succeeded. If the take
// is not found or something is running, nothing changes and the callback receives no failure; a
// caller that needs to know must look at chosen_ and song_, as Restore does.
void TakeList::ChooseOf(const SongTakes& takes, int number, std::function<void(std::exception_ptr failure)> then) {
    auto told = [&then] {
        if (then) then(nullptr);
    };
    const TakeInfo* take = takes.Find(number);
    if (take == nullptr) return told();
    // Only while nothing plays or records: the take a row plays, or the mix made of it, stays what it is.
    if (context_.transport.Running() || context_.busy.Running()) return told();
    if (voice_.State() != RowState::kReady && voice_.State() != RowState::kEmpty) return told();
    StopPlaying();
    // Copied for the callback, which then needs nothing from the caller's list of takes.
    const QString song = takes.song;
    voice_.LoadTake(store_.PathOf(takes.song, *take),
                    [this, song, number, then](bool loaded, std::exception_ptr failure) {
                        // The stored choice, chosen_ and the list move together, and only now. A
                        // failed load leaves the earlier choice in place.
                        if (loaded) {
                            store_.Choose(song, number);
                            song_ = song;
                            chosen_ = number;
                            Refresh();
                            emit chosenChanged(chosen_);
                        }
                        if (then) {
                            then(failure);
                        } else if (failure) {
                            // Without a callback nobody else would hear of the failure, so it is
                            // rethrown inside the error report's Run.
                            context_.errors.Run([&failure] { std::rethrow_exception(failure); });
                        }
                    });
}

// Chooses a take by song and number without asking about the music, which stays as it is. A
// missing entry or a missing file is answered at once with found false and no failure.
void TakeList::Restore(const QString& song, int number,
                       std::function<void(bool found, std::exception_ptr failure)> then) {
    const SongTakes takes = store_.Read(song);
    const TakeInfo* take = takes.Find(number);
    if (take == nullptr || !QFileInfo(store_.PathOf(takes.song, *take)).isFile()) {
        then(false, nullptr);
        return;
    }
    ChooseOf(takes, number, [this, song, number, then = std::move(then)](std::exception_ptr failure) {
        // No failure does not mean success, since ChooseOf also reports none when it refuses. The
        // result is therefore judged by what is chosen now.
        then(chosen_ == number && song_ == song, std::move(failure));
    });
}

// Plays a take through the list's own player, so the voice row keeps its take and the choice does
// not change. Decoding runs as busy work, and playback starts in the handler that follows it.
void TakeList::Play(int number) {
    const SongTakes takes = Takes();
    const TakeInfo* take = takes.Find(number);
    if (take == nullptr) return;
    if (context_.transport.Running() || context_.busy.Running()) return;
    StopPlaying();
    // Shared by the work that fills it and the handler that empties it, both of which outlive this
    // call.
    auto decoded = std::make_shared<std::pair<PcmBuffer, LoadReport>>();
    const std::string path = store_.PathOf(takes.song, *take).toStdString();
    context_.busy.Start(
        QStringLiteral("正在载入录音"), [decoded, path] { decoded->first = DecodeFile(path, &decoded->second); },
        [this, number, decoded](const BusyWork::Outcome& outcome) {
            context_.errors.Run([&] {
                if (outcome.cancelled) return;
                Explain(QStringLiteral("无法试听第 %1 遍").arg(number), [&] {
                    // Comes before the decoded audio is touched: if decoding failed, this throws
                    // and Explain puts the take's number into the message.
                    outcome.Rethrow();
                    // Something may have started while the take loaded: the take list waits its turn.
                    if (context_.transport.Running()) return;
                    AudioEditor& player = *player_;
                    player.LoadDecoded(std::move(decoded->first), std::move(decoded->second));
                    const Level& level = context_.model.GetLevel(Source::kVoice);
                    // The preview follows the voice row's level as it stands now, and a muted
                    // voice is played at volume 0.
                    player.PlayDevice.SetVolume(level.soundOn ? level.volume : 0);
                    player.Play();
                });
            });
        });
}

void TakeList::StopPlaying() {
    if (player_->IsPlaying()) player_->Stop();
}

void TakeList::Delete(int number) {
    const SongTakes takes = Takes();
    // With nothing selected the number is 0 and no take is found, so no question is asked.
    if (takes.Find(number) == nullptr) return;
    if (!context_.dialogs.Confirm(context_.surface, QStringLiteral("删除录音"),
                                  QStringLiteral("删除第 %1 遍录音？删除后不能恢复。").arg(number),
                                  QStringLiteral("删除"))) {
        return;
    }
    StopPlaying();
    store_.Remove(takes.song, number);
    // Deleting a take that is not the chosen one, or one of another song, leaves the choice alone.
    if (song_ == takes.song && chosen_ == number) {
        // The voice row goes on holding what it played until another take is chosen: nothing is lost with it.
        const int next = store_.Read(takes.song).chosen;
        // Cleared before ChooseOf, which may refuse or fail; chosen_ must not go on naming a
        // deleted take.
        chosen_ = 0;
        if (next != 0) {
            ChooseOf(store_.Read(takes.song), next, {});
        } else {
            emit chosenChanged(0);
        }
    }
    Refresh();
}

void TakeList::ToggleFavourite(int number) {
    const SongTakes takes = Takes();
    const TakeInfo* take = takes.Find(number);
    if (take == nullptr) return;
    // The new value is the opposite of what the list just read says, so a second press takes the
    // star off again.
    store_.SetFavourite(takes.song, number, !take->favourite);
    Refresh();
}

QString TakeList::PunchWhyNot() const {
    // Tested before the voice row's own reasons: the row can still hold audio after its take was
    // deleted or another song was opened. PunchIn::WhyNot would accept that audio, though the list
    // has no take to name as the one punched into.
    if (chosen_ == 0 || song_ != Song()) return QStringLiteral("这首歌还没有选用的录音：补录是在已有的录音上重唱一段");
    return punchIn_->WhyNot();
}

void TakeList::StartPunchIn() {
    // Asked again at the press, since the voice row or the transport may have changed since
    // Refresh last set the button.
    const QString why = PunchWhyNot();
    if (!why.isEmpty()) throw SingerError(QStringLiteral("无法补录：%1").arg(why).toStdString());
    // Closing first stops a preview and uncovers the rows, where the record button ends the take.
    // Start only begins the recording; the splice follows in TakeEnded.
    Close();
    punchIn_->Start();
}

// Works in two passes over the store: the first only counts, for the question, and the second
// removes. Nothing is deleted before the singer agrees.
void TakeList::ClearForgotten() {
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-kForgottenAfterDays);
    const TakeStore::Forgotten forgotten = store_.NotOpenedSince(cutoff, Song(), false);
    // Songs without a single take left still count as something to clear, so both must be empty
    // for the notice.
    if (forgotten.takes == 0 && forgotten.songs.isEmpty()) {
        context_.model.Notify(QStringLiteral("没有 %1 天以上没打开过的歌曲的录音").arg(kForgottenAfterDays));
        return;
    }
    if (!context_.dialogs.Confirm(
            context_.surface, QStringLiteral("清理旧录音"),
            QStringLiteral("删除 %1 首 %2 天以上没打开过的歌曲的 %3 遍录音（%4）？删除后不能恢复。")
                .arg(forgotten.songs.size())
                .arg(kForgottenAfterDays)
                .arg(forgotten.takes)
                .arg(DiskSizeText(forgotten.bytes)),
            QStringLiteral("删除"))) {
        return;
    }
    // Uses the cutoff computed before the question, so time spent in the dialog does not make
    // further songs forgotten. The notice reports this second result, what was removed, and not
    // the earlier estimate.
    const TakeStore::Forgotten removed = store_.NotOpenedSince(cutoff, Song(), true);
    context_.model.Notify(
        QStringLiteral("已删除 %1 遍旧录音，腾出 %2").arg(removed.takes).arg(DiskSizeText(removed.bytes)));
    if (panel_->isVisible()) Refresh();
}

}  // namespace sonavel
