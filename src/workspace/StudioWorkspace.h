// Where one running studio keeps its working files, how two studios keep apart, and what is cleaned when.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

namespace sonavel {

// The per-user workspace (~/.local/share/Sonavel) as one running studio sees it.
//
// The studio that owns the workspace (it holds Root/Sonavel.lock) works in Root/Temp and keeps
// its last take in Root/AudioRecorder.wav. A studio started while another one runs gets a folder
// of its own, Root/Instances/<id>/, locked by Root/Instances/<id>.lock, and works there fully:
// its Temp files and its take never meet the first studio's. Locks are released by the system
// when a process ends, however it ends, so whatever a studio that is gone left behind is found
// and removed by the next studio that starts: its instance folder, or the owner's workspace files
// in Temp (the four fixed names and the hidden save temporaries named after them). Other
// programs' files in Temp are never touched, and the owner's last take stays.
class StudioWorkspace {
public:
    // The files a studio writes into its Temp folder.
    static const QStringList& FixedTempNames();
    // The same names by what they hold: the song, the mix, and the voice and clip that mixes of
    // earlier versions wrote there (removed with the other leftovers).
    struct TempNames {
        QString song, mix, voice, clip;
    };
    static const TempNames& FixedTemps();
    // The take's file name, kept in the workspace's root across runs.
    static QString TakeName();

    // Opens the workspace under root, or under the per-user data folder
    // (QStandardPaths::AppLocalDataLocation) when root is empty, creating the folders it needs
    // owner-only and cleaning what studios that are gone left behind. GUI thread; blocks only on
    // the file system. Never throws: a workspace that cannot be made says so in Problem(), and
    // the editors' own operations fail later in their own words.
    explicit StudioWorkspace(const QString& root = QString());
    // Releases the lock; files stay until Clear().
    ~StudioWorkspace();
    StudioWorkspace(const StudioWorkspace&) = delete;
    StudioWorkspace& operator=(const StudioWorkspace&) = delete;

    // True when another studio owned the workspace at start: this one works in a folder of its
    // own (the window can say so in one line).
    bool IsSecondStudio() const { return second_; }
    // Empty when the workspace is ready; otherwise one sentence naming the folder and the cause.
    const QString& Problem() const { return problem_; }

    // All folders end with '/'.
    QString Root() const { return root_; }
    // This studio's Temp folder: Root/Temp/ for the owner, its instance folder for a second studio.
    QString TempDir() const { return temp_; }
    // A file of this studio's Temp folder: TempPath("Temp1.wav").
    QString TempPath(const QString& name) const { return temp_ + name; }
    // This studio's take: Root/AudioRecorder.wav for the owner, else in its instance folder.
    QString TakePath() const { return take_; }

    // The close clean-up. The owner deletes from Temp the fixed files, their hidden save
    // temporaries, and files named after them that appeared during this run; the take stays. A
    // second studio removes its whole instance folder and gives up its lock. Nothing of another
    // studio is touched. GUI thread; safe to call more than once.
    void Clear();

    // Tests only: whether name (a file in Temp) is one of a studio's workspace files that a
    // studio that is gone may leave behind.
    static bool IsLeftoverName(const QString& name);

private:
    void OpenAsOwner();
    void OpenAsSecond();
    void RemoveAbandonedInstances();

    QString root_;
    QString temp_;
    QString take_;
    QString problem_;
    QString instanceDir_;  // a second studio's own folder
    QStringList tempAtStart_;
    bool second_ = false;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonavel
