// Row 3: builds the mix of the take and the clip when it is stale, plays it, and saves it as MP3, WMA or VOX.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rows/PlayAlong.h"
#include "rows/PlaybackRow.h"
#include "ui/FileDialogs.h"

namespace sonavel {

class MixRow : public PlaybackRow {
    Q_OBJECT
public:
    // voice, music: the editors the mix is taken from (the other rows'); clip: the clip when it does not sound
    // as the song does.
    MixRow(RowContext& context, AudioEditor& voice, AudioEditor& music, ProcessedClip& clip);
    ~MixRow() override;

    SkinImage* SaveButton() const { return save_; }

    // The save button's action: the mix (built first by a job when stale), the save dialog, the file (written
    // by a job). Every row is locked until the file is written; then runs afterwards with whether a file was
    // written (a failure was told). GUI thread; returns at once (the save dialog is modal).
    void Save(std::function<void(bool saved)> then = {});
    // A save runs (from the click to the file in place).
    bool Saving() const { return saving_; }
    // A save whose mix still builds (or waits for the clip's render) is given up: nothing is written, the
    // rows come back. Nothing once its file is being written. GUI thread.
    void CancelSave();

    // Whether the mix as the rows stand now was saved (nothing changed since the last save).
    bool Saved() const { return saved_; }
    // The last file saved in this run (empty before the first).
    QString LastSaved() const { return lastSaved_; }

    // The file of a save: the dialog's name with the extension of the chosen type unless it already ends
    // with it (in any letter case).
    static QString SavedName(const QString& typed, int filterIndex);
    // The singer's name (我的名字), kept in the settings: the artist of every saved mix. Empty: none given, and
    // the mix names no artist. Set trims it; an empty name forgets it.
    static QString SingerName();
    static void SetSingerName(const QString& name);

    Progress CurrentProgress() const override;

    // The most memory a build of the mix may take besides the editors' audio (MixInputs); none: the
    // computer's own budget (MixMemoryBudget). A build over it fails with a message and leaves the mix stale.
    void SetMemoryBudget(std::optional<int64_t> bytes) { memoryBudget_ = bytes; }

signals:
    // A file of the mix was written (after its notice); what else belongs in it may be added now.
    void saved(const QString& file);

protected:
    QString PlayingWhat() const override { return QStringLiteral("播放合成音频"); }
    QString EmptyReason() const override { return QStringLiteral("请先录音或打开背景音乐"); }
    void BeforePlay() override;
    void WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) override;
    void DropStart() override;
    void Rewind() override;

private:
    // Mixes the take and the clip as the rows stand (the clip rendered first when it must be) by a job into
    // the mix editor; then runs with whether the mix was built, before a failure is told. The caller keeps the
    // rows locked meanwhile.
    void BuildMix(const std::function<void(bool built)>& then);
    // The build that runs is given up: its continuation never runs.
    void DropBuild();
    // The save dialog and the file, once the mix is built.
    void AskAndWrite();
    // The save ends: the rows come back and its caller learns whether a file was written.
    void FinishSave(bool saved);
    void SourcesChanged();

    // What the save dialog offers: the last name saved for this song, else "<song> - 我的演唱" in the folder
    // saved to last (remembered across runs), or the user's Music folder the first time.
    void OfferName();

    AudioEditor& voice_;
    AudioEditor& music_;
    ProcessedClip& clip_;
    SkinImage* save_;
    FileDialogData saveDialog_;
    bool saved_ = false;
    QString lastSaved_;
    QString lastSavedSong_;  // the song the last save was sung to
    std::optional<int64_t> memoryBudget_;
    // The build that runs: its job (0 while the clip's render is awaited), and a number that tells a stale
    // continuation from the current one.
    uint64_t buildJob_ = 0;
    uint64_t buildGeneration_ = 0;
    bool building_ = false;
    bool saving_ = false;
    TransportRule::Activity saveActivity_;
    std::function<void(bool saved)> saveThen_;
};

}  // namespace sonavel
