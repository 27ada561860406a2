// The music a take is sung to: the voice row starts it with the take and stops it with the take.
#pragma once

namespace sonavel {

class PlayAlong {
public:
    virtual ~PlayAlong() = default;
    // Whether a song is there to sing to (the music row holds one, locked or not).
    virtual bool CanPlayAlong() const = 0;
    // Starts the clip from its start; called in the same handler as the take's start, so that both begin on
    // the same frame of the sound card.
    virtual void StartAlong() = 0;
    // Stops the clip if it still plays and rewinds it to its start.
    virtual void StopAlong() = 0;
};

}  // namespace sonavel
