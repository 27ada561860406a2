// The lead melody of a song, heard from the song itself: its centred lead voice brought forward, a
// predominant pitch tracked through it every 10 ms, and silence wherever nobody sings.
#pragma once

#include <atomic>
#include <exception>
#include <string>

#include "audio/AudioTypes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

enum class MelodyOutcome {
    kFound,        // a lead voice was followed
    kMono,         // one channel, or two that carry the same sound: the voice cannot be told from its centre
    kNoLeadVoice,  // nothing voice-like sings in the centre (an instrumental, a karaoke track)
};

struct MelodySettings {
    // Bring the stereo centre between about 150 Hz and 8 kHz forward before tracking (the inverse of the
    // vocal reduction). Without it the plain mix is tracked, a mono song too.
    bool bringLeadForward = true;
};

struct LeadMelody {
    // Every 10 ms of the song; unvoiced wherever the lead is not sung (all of it unless kFound).
    PitchTrace trace;
    MelodyOutcome outcome = MelodyOutcome::kNoLeadVoice;
};

// Thrown out of ExtractLeadMelody when its cancel flag is raised.
class MelodyCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The melody extraction was cancelled."; }
};

// The song's lead melody. Any thread; blocks (about a second of one core for a 4-minute song); checks
// cancel now and then.
LeadMelody ExtractLeadMelody(const PcmBuffer& song, const MelodySettings& settings = {},
                             const std::atomic<bool>* cancel = nullptr);

// Why a song has no melody, in one Chinese sentence for the banner ("" for kFound).
std::string MelodyOutcomeNotice(MelodyOutcome outcome);

}  // namespace sonavel::pitch
