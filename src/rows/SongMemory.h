// What each song was last set to in the studio (its clip, key and 消除原唱), found again when it opens.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "dsp/ClipRender.h"

namespace sonavel {

struct SongSettings {
    int32_t clipStartFrames = 0;
    int32_t clipEndFrames = 0;  // 0 with a start of 0: the whole song
    dsp::ClipSettings sound;

    bool operator==(const SongSettings&) const = default;
};

// The settings last kept for the song's file (by its absolute path), if any. GUI thread.
std::optional<SongSettings> RecallSong(const QString& songPath);
// Kept in the studio's settings, so that they outlive the session and a second song. GUI thread.
void RememberSong(const QString& songPath, const SongSettings& settings);

}  // namespace sonavel
