// A song's melody kept in the workspace: the notes heard from it, its key and why it has none, under a name
// made from the song's decoded content, so that the same song is worked out once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "pitch/LeadMelody.h"
#include "pitch/MelodyNotes.h"
#include "pitch/Notes.h"

namespace sonavel::pitch {

struct KeptMelody {
    MelodyOutcome outcome = MelodyOutcome::kNoLeadVoice;
    std::vector<Note> notes;  // song time, line 0, no text
    SongKey key;
};

// 16 hexadecimal digits from the song's rate, channels and samples (FNV-1a). Any thread; reads it all once.
std::string MelodyContentKey(const PcmBuffer& song);

// The whole work for a song: its lead melody, notes and key. Any thread; blocks. Throws MelodyCancelled.
KeptMelody HearMelody(const PcmBuffer& song, const std::atomic<bool>* cancel = nullptr);

// Writes the melody as text beside path and puts it in place (a reader never sees half a file); false when it
// cannot be written. Any thread.
bool WriteMelodyFile(const std::string& path, const KeptMelody& melody);
// The melody kept at path; none when there is no such file or it is not one this writer wrote.
std::optional<KeptMelody> ReadMelodyFile(const std::string& path);

}  // namespace sonavel::pitch
