// The music a take is sung to: the voice row starts it with the take and stops it with the take.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/AudioTypes.h"

namespace sonavel {

class PlayAlong {
public:
    virtual ~PlayAlong() = default;
    // Whether a song is there to sing to (the music row holds one, locked or not).
    virtual bool CanPlayAlong() const = 0;
    // Before the take starts: the clip is made ready as it will sound (may take a moment, may fail).
    virtual void PrepareAlong() = 0;
    // Starts the clip from its start; called in the same handler as the take's start, so that both begin on
    // the same frame of the sound card.
    virtual void StartAlong() = 0;
    // Stops the clip if it still plays and rewinds it to its start.
    virtual void StopAlong() = 0;
    // Like StartAlong, from clipOffsetMs into the clip (a punch-in's pre-roll).
    virtual void StartAlongAt(int32_t clipOffsetMs) = 0;
};

// The clip as the mix takes it when it does not sound as the song does.
class ProcessedClip {
public:
    virtual ~ProcessedClip() = default;
    // The clip rendered with its key and voice settings (made now when needed: may take a moment, may fail),
    // or nullptr when it sounds as the song does.
    virtual std::shared_ptr<const PcmBuffer> ClipForMix() = 0;
};

}  // namespace sonavel
