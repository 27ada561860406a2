// The lead melody heard from generated songs of known melody: where the lead stands, what plays around it,
// and songs that have no lead to follow.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pitch/LeadMelody.h"
#include "pitch/SongSynth.h"

namespace {

using namespace sonavel::pitch;
using songsynth::Singer;
using songsynth::Song;

constexpr double kSongMs = 12000;

Song SongWithLead(uint32_t seed, double pan = 0, double leadToBackingDb = 0) {
    Song song;
    song.lengthMs = kSongMs;
    song.seed = seed;
    song.leadToBackingDb = leadToBackingDb;
    Singer lead;
    lead.notes = songsynth::Melody(kSongMs, 60, seed);
    lead.pan = pan;
    lead.breathAtMs = {150};
    song.singers.push_back(lead);
    return song;
}

struct SongCase {
    std::string name;
    Song song;
    MelodySettings settings;
    MelodyOutcome outcome;
    double minRawPitch;     // share of the lead's sung frames called voiced and within 50 cents
    double minRecall;       // share of the lead's sung frames called voiced
    double maxFalseAlarms;  // share of the frames where the lead rests called voiced
};

std::vector<SongCase> SongCases() {
    std::vector<SongCase> cases;
    cases.push_back({"centred voice", SongWithLead(3), {}, MelodyOutcome::kFound, 0.9, 0.9, 0.1});
    cases.push_back({"centred voice, another melody", SongWithLead(7), {}, MelodyOutcome::kFound, 0.9, 0.9, 0.1});
    cases.push_back({"voice a little off centre", SongWithLead(5, 0.2), {}, MelodyOutcome::kFound, 0.7, 0.7, 0.1});
    cases.push_back(
        {"voice over louder music (-5 dB)", SongWithLead(11, 0, -5), {}, MelodyOutcome::kFound, 0.8, 0.85, 0.1});

    Song instrumental = SongWithLead(3);
    instrumental.singers.clear();
    cases.push_back({"instrumental", instrumental, {}, MelodyOutcome::kNoLeadVoice, 0, 0, 0});
    Song hardLeft = SongWithLead(3, -1.0);
    cases.push_back({"voice panned hard left is no centred lead", hardLeft, {}, MelodyOutcome::kNoLeadVoice, 0, 0, 0});

    Song mono = SongWithLead(3);
    mono.mono = true;
    cases.push_back({"mono song", mono, {}, MelodyOutcome::kMono, 0, 0, 0});
    MelodySettings plain;
    plain.bringLeadForward = false;
    cases.push_back({"mono song tracked as a plain mix", mono, plain, MelodyOutcome::kFound, 0.85, 0.85, 0.15});

    Song reverb = SongWithLead(3);
    reverb.reverbWet = 0.3;
    reverb.reverbSeconds = 2.0;
    cases.push_back({"heavy reverb", reverb, {}, MelodyOutcome::kFound, 0.75, 0.75, 0.1});

    Song duet = SongWithLead(5);
    Singer second = duet.singers.front();
    for (auto& note : second.notes) note.midi -= 4;  // a third under the lead
    second.levelDb = -6;
    second.breathAtMs.clear();
    duet.singers.push_back(second);
    cases.push_back({"duet in thirds follows the louder voice", duet, {}, MelodyOutcome::kFound, 0.9, 0.9, 0.1});
    return cases;
}

TEST(LeadMelodyTest, GeneratedSongs) {
    for (const SongCase& c : SongCases()) {
        SCOPED_TRACE(c.name);
        const songsynth::GeneratedSong song = songsynth::RenderSong(c.song);
        const LeadMelody melody = ExtractLeadMelody(song.pcm, c.settings);
        EXPECT_EQ(melody.outcome, c.outcome);
        ASSERT_EQ(melody.trace.frames.size(), size_t(kSongMs / kHopMs));
        for (size_t n = 0; n < melody.trace.frames.size(); ++n) {
            ASSERT_EQ(melody.trace.frames[n].timeMs, int64_t(n) * kHopMs);
        }
        const synth::Accuracy a = songsynth::Measure(song, melody.trace);
        printf("%-45s raw pitch %.3f recall %.3f false alarms %.3f\n", c.name.c_str(), a.rawPitch, a.voicingRecall,
               a.falseAlarms);
        fflush(stdout);
        if (c.outcome != MelodyOutcome::kFound) {
            // Notes that are not there are not guessed: nothing at all is voiced.
            for (const PitchFrame& f : melody.trace.frames) ASSERT_FALSE(f.Voiced()) << f.timeMs;
            EXPECT_FALSE(MelodyOutcomeNotice(c.outcome).empty());
            continue;
        }
        EXPECT_TRUE(MelodyOutcomeNotice(c.outcome).empty());
        EXPECT_GE(a.rawPitch, c.minRawPitch);
        EXPECT_GE(a.voicingRecall, c.minRecall);
        EXPECT_LE(a.falseAlarms, c.maxFalseAlarms);
    }
}

TEST(LeadMelodyTest, RatesAndEdges) {
    // The same song at 48 kHz, and songs too short or silent to hold a melody.
    Song at48 = SongWithLead(3);
    at48.sampleRate = 48000;
    const songsynth::GeneratedSong song = songsynth::RenderSong(at48);
    const LeadMelody melody = ExtractLeadMelody(song.pcm);
    EXPECT_EQ(melody.outcome, MelodyOutcome::kFound);
    EXPECT_GE(songsynth::Measure(song, melody.trace).rawPitch, 0.9);

    sonavel::PcmBuffer empty;
    EXPECT_TRUE(ExtractLeadMelody(empty).trace.frames.empty());
    sonavel::PcmBuffer silence;
    silence.samples.assign(2 * 44100, 0);
    const LeadMelody quiet = ExtractLeadMelody(silence);
    EXPECT_EQ(quiet.outcome, MelodyOutcome::kNoLeadVoice);
    EXPECT_EQ(quiet.trace.frames.size(), 100u);
}

TEST(LeadMelodyTest, CancelStopsTheWork) {
    sonavel::PcmBuffer song;
    // Two channels apart (a mono song ends before any work) of a hum.
    for (int i = 0; i < 44100 * 3; ++i) {
        song.samples.push_back(int16_t(3000 * std::sin(i * 0.05)));
        song.samples.push_back(int16_t(-2000 * std::sin(i * 0.07)));
    }
    std::atomic<bool> cancel{true};
    EXPECT_THROW(ExtractLeadMelody(song, {}, &cancel), MelodyCancelled);
}

}  // namespace
