// The studio's session on disk: what was open and how it was set, so that the next start comes back to it.
#pragma once

#include <QDir>
#include <QLockFile>
#include <QString>
#include <cstdint>
#include <memory>

namespace sonavel {

// What a session remembers. Plain values: the window reads them from the rows and gives them back.
struct SessionData {
    QString song;  // the song's file; empty: none was open
    int32_t clipStartFrames = 0;
    int32_t clipEndFrames = 0;
    int keySemitones = 0;
    bool reduceVocals = false;
    bool normaliseLoudness = false;
    int32_t voiceVolume = 65535;
    bool voiceOn = true;
    int32_t musicVolume = 65535;
    bool musicOn = true;
    int32_t lyricsOffsetMs = 0;  // how far the song's lyrics are moved against it
    // The take the voice row holds: take number chosenTake of takeSong's list (empty: takes sung without a
    // song); 0: none.
    QString takeSong;
    int chosenTake = 0;
    // 监听, its reverb (监听混响) and the reverb the mix gives the voice (合成 › 人声混响). Reverbs as the
    // engine numbers them: 0 none, 1 small room, 2 hall. Sessions written before these existed read as off
    // and dry.
    bool monitoring = false;
    int monitorReverb = 0;
    int voiceReverb = 0;
    // 人声效果: the voice effect chosen by name (empty: none) and its chain of plugins with their control values
    // in the chain's text form, on the monitor and the mix. Older sessions read as none.
    QString voiceEffect;
    QString voiceEffectChain;

    bool operator==(const SessionData&) const = default;
};

// What reading a session found.
struct SessionRead {
    enum class Status {
        kNone,     // no session: a first start, or after 新的开始
        kRead,     // data holds it
        kRefused,  // damaged, or written by a newer Sonavel: problem says which, and the studio starts empty
    };
    Status status = Status::kNone;
    SessionData data;
    QString problem;
};

class SessionFile {
public:
    // The version goes up when a file of it would mislead an older Sonavel. A field an older one can do
    // without is optional on read and keeps the version: version 1 readers ignore what they do not know, so
    // monitoring and reverb came in as optional version 1 fields.
    static constexpr int kVersion = 1;

    // The session of one running studio in the workspace root: Session.json for the studio that owns the
    // workspace; a studio started while another runs takes the first numbered session no running studio
    // holds (Session-2.json, ...), so that each keeps working on its own and finds it again next time.
    // GUI thread; blocks on the file system.
    SessionFile(const QString& workspaceRoot, bool secondStudio);
    ~SessionFile();
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;

    QString Path() const { return path_; }

    // A file that cannot be used is moved aside (Path() + ".refused"), so that the next write harms nothing a
    // newer Sonavel could still read; so is one that is no regular file (a FIFO, a device: never opened for
    // reading) or larger than a session can be.
    SessionRead Read() const;
    // Replaces the file safely, never outside the workspace (a link there is replaced, not followed); empty
    // on success, else one sentence on what failed.
    QString Write(const SessionData& data) const;
    // 新的开始: the session is gone (the takes stay).
    void Forget() const;

    // The bytes Write puts on disk, and their reading (for tests and tools).
    static QByteArray Encode(const SessionData& data);
    static SessionRead Decode(const QByteArray& bytes);

private:
    void TakeSecondSlot(const QDir& root);

    QString root_;
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonavel
