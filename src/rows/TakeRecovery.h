// A take the studio was recording when it ended without a close (a crash, a kill): marked while it records,
// found again at the next start, its WAV header repaired and kept as a take of its song.
#pragma once

#include <QString>

#include "workspace/TakeStore.h"

namespace sonavel {

class TakeRecovery {
public:
    // takeFile: where the take streams while it records (the workspace's take file).
    explicit TakeRecovery(const QString& takeFile);

    // A take starts over the song (empty: none) sung over take's clip, key and 消除原唱: marked on disk, so that a
    // studio that never gets to end it leaves word of it. GUI thread; blocks on the disk for a moment.
    void Started(const QString& song, const TakeInfo& take);
    // The take ended (kept, or never started): the mark goes.
    void Ended();

    // What a studio that ended mid-take left: its take file (header repaired when it says less than the file
    // holds) added to the song's takes as a recovered take. The sentence for the banner, empty when nothing
    // was found. Throws std::runtime_error with one sentence when the take is there but cannot be kept.
    QString Recover(TakeStore& store);

    // Rewrites a canonical 16-bit WAV header whose sizes fall short of (or run past) what the file holds.
    // The frames it holds; -1 when it is no such WAV file. True in repaired when the header was rewritten.
    static int64_t RepairHeader(const QString& wav, bool* repaired, int* sampleRate);

private:
    QString takeFile_;
    QString mark_;
};

}  // namespace sonavel
