// The music a take is sung to: the voice row starts it with the take and stops it with the take.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "audio/AudioTypes.h"

namespace sonavel {

class PlayAlong {
public:
    virtual ~PlayAlong() = default;
    // Whether a song is there to sing to (the music row holds one, locked or not).
    virtual bool CanPlayAlong() const = 0;
    // Before the take starts: the clip is made ready to sound from fromClipMs on, without waiting for it (a
    // render runs ahead on its own threads; starting it may fail here). ready runs once the clip can start at
    // once: within this call when it can now, else later from the event loop. abandoned runs instead when it
    // never can (its render failed, which is reported after it, or was stopped). One of them runs at most once;
    // CancelPrepare drops both. GUI thread.
    virtual void PrepareAlong(int32_t fromClipMs, std::function<void()> ready, std::function<void()> abandoned) = 0;
    // The take that was prepared for does not start: neither of PrepareAlong's calls comes any more.
    virtual void CancelPrepare() = 0;
    // Starts the clip from its start; called in the same handler as the take's start, so that both begin on
    // the same frame of the sound card.
    virtual void StartAlong() = 0;
    // Stops the clip if it still plays and rewinds it to its start.
    virtual void StopAlong() = 0;
    // Like StartAlong, from clipOffsetMs into the clip (a punch-in's pre-roll).
    virtual void StartAlongAt(int32_t clipOffsetMs) = 0;
    // What StartAlongAt(fromClipMs) plays, lined up with the take that starts with it, once ready has run (null
    // while a render still streams it: only a finished buffer may be read by other threads). GUI thread; never
    // blocks.
    virtual HeardMusic MusicFrom(int32_t fromClipMs) const = 0;
    // What the banner calls a take sung along this (empty: an ordinary take, 录音中).
    virtual QString TakeWhat() const { return {}; }
};

// The clip as the mix takes it when it does not sound as the song does.
class ProcessedClip {
public:
    virtual ~ProcessedClip() = default;
    // Hands ready the clip rendered with its key and voice settings (at once, or from the event loop once its
    // render finished), or nullptr when it sounds as the song does; failed instead when it never comes. One
    // such wait at a time. GUI thread; never blocks.
    virtual void WhenClipForMix(std::function<void(std::shared_ptr<const PcmBuffer>)> ready,
                                std::function<void(std::exception_ptr)> failed) = 0;
    // The wait is given up: neither is called. GUI thread.
    virtual void DropClipForMix() = 0;
};

}  // namespace sonavel
