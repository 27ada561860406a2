// TAudioEditor2: content and edits, positions, and the transport on the shared hub.
//
// Every method runs on the GUI thread (content-only methods may also run on a worker
// while the GUI thread waits for it and nothing plays). Events are never raised here:
// the hub raises them from Poll.
#include "engine/AudioEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/AudioHub.h"
#include "engine/Codec.h"
#include "engine/CodecSupport.h"
#include "engine/EditorInternals.h"
#include "engine/WavReader.h"

namespace sonavel {

namespace {
int32_t ClampInt32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t Saturate(double value) { return int16_t(std::clamp(std::nearbyint(value), -32768.0, 32767.0)); }

int16_t Saturate(int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); }

// present * targetLevel% + source * sourceLevel%, rounded to the nearest value (ties to even)
// and saturated. Whole percentages (what the mix uses) are mixed in exact integer arithmetic,
// which also leaves the present audio bit for bit as it is at a target level of 100.
class LevelMixer {
public:
    LevelMixer(double targetLevel, double sourceLevel) : target_(targetLevel / 100.0), gain_(sourceLevel / 100.0) {
        exact_ = IsWholePercent(targetLevel) && IsWholePercent(sourceLevel);
        targetPercent_ = exact_ ? int32_t(targetLevel) : 0;
        sourcePercent_ = exact_ ? int32_t(sourceLevel) : 0;
    }

    void Apply(int16_t* out, const int16_t* in, size_t count) const {
        if (!exact_) {
            for (size_t i = 0; i < count; ++i) out[i] = Saturate(out[i] * target_ + in[i] * gain_);
        } else if (targetPercent_ == 100 && sourcePercent_ == 100) {
            for (size_t i = 0; i < count; ++i) out[i] = Saturate(int32_t(out[i]) + in[i]);
        } else {
            for (size_t i = 0; i < count; ++i) {
                out[i] = Saturate(RoundedPercent(out[i] * targetPercent_ + in[i] * sourcePercent_));
            }
        }
    }

private:
    // Up to 10000% keeps the weighted sum of two 16-bit values within 32 bits.
    static bool IsWholePercent(double level) { return level >= 0 && level <= 10000 && level == std::floor(level); }

    static int32_t RoundedPercent(int32_t weighted) {
        int32_t quotient = weighted / 100;
        const int32_t twiceRest = 2 * std::abs(weighted % 100);
        if (twiceRest > 100 || (twiceRest == 100 && (quotient & 1) != 0)) quotient += weighted < 0 ? -1 : 1;
        return quotient;
    }

    double target_;
    double gain_;
    bool exact_ = false;
    int32_t targetPercent_ = 0;
    int32_t sourcePercent_ = 0;
};
}  // namespace

// ---- Impl helpers ----

AudioHub::Impl& TAudioEditor2::Impl::Hub() {
    if (hub == nullptr) throw AudioError("The sound device has been shut down.");
    return *hub;
}

PcmBuffer& TAudioEditor2::Impl::Mutable(size_t capacitySamples) {
    if (content.use_count() > 1) {
        // The copy gets the room the edit needs at once, so that it is not moved a second time.
        auto copy = std::make_shared<PcmBuffer>();
        copy->sampleRate = content->sampleRate;
        copy->channels = content->channels;
        codec::ReserveSamples(copy->samples, std::max(capacitySamples, content->samples.size()));
        copy->samples.assign(content->samples.begin(), content->samples.end());
        content = std::move(copy);
    }
    return *content;
}

void TAudioEditor2::Impl::ResetSelection() {
    selectionSet = false;
    selectionStart = 0;
    selectionEnd = 0;
}

void TAudioEditor2::Impl::ClampedSelection(int64_t& start, int64_t& end) const {
    const int64_t length = Frames();
    start = std::clamp<int64_t>(selectionStart, 0, length);
    end = std::clamp<int64_t>(selectionEnd, 0, length);
    if (start > end) end = start;
}

int64_t TAudioEditor2::Impl::CurrentPlayPosition() const {
    if (transport == Transport::kRecording) return RecordedFrames();
    if ((transport == Transport::kPlaying || transport == Transport::kPaused) && hub != nullptr) {
        const uint64_t packed = hub->engine->Shared(slot).playPosition.load(std::memory_order_acquire);
        return AudioEngine::Matches(packed, playGen) ? AudioEngine::Value(packed) : playStartFrame;
    }
    return playPosition;
}

int64_t TAudioEditor2::Impl::RecordedFrames() const {
    if (hub == nullptr) return 0;
    AudioEngine::SlotShared& shared = hub->engine->Shared(slot);
    const uint64_t packed = shared.capturedFrames.load(std::memory_order_acquire);
    if (!AudioEngine::Matches(packed, recordGen)) return 0;
    const uint64_t shift = shared.recordShift.load(std::memory_order_acquire);
    const bool decided = AudioEngine::Matches(shift, recordGen) && AudioEngine::Value(shift) != AudioEngine::kUndecided;
    const int64_t estimate = provisionalShift >= 0 ? provisionalShift : recordShiftFallback;
    const int64_t kept = AudioEngine::Value(packed) - (decided ? AudioEngine::Value(shift) : estimate);
    return std::max<int64_t>(kept, 0) * content->sampleRate / hub->engine->DeviceRate();
}

void TAudioEditor2::Impl::StageCommand(EngineCommand::Kind kind, uint32_t gen) {
    EngineCommand command;
    command.kind = kind;
    command.slot = slot;
    command.gen = gen;
    hub->Stage(command);
}

// Ends whatever runs. A playback gets its end event from the next Poll; a recording none.
void TAudioEditor2::Impl::StopTransport() {
    if (transport == Transport::kRecording) {
        StopRecording();
        return;
    }
    if (transport != Transport::kPlaying && transport != Transport::kPaused) return;
    playPosition = CurrentPlayPosition();
    transport = Transport::kIdle;
    StageCommand(EngineCommand::kStopPlay, playGen);
    endPending = true;
    hub->ScheduleTick();
}

void TAudioEditor2::Impl::StopRecording() {
    // Everything the audio thread captured until now is in the ring: no waiting for it.
    const uint64_t packed = hub->engine->Shared(slot).capturedFrames.load(std::memory_order_acquire);
    const int64_t captured = AudioEngine::Matches(packed, recordGen) ? AudioEngine::Value(packed) : 0;
    StageCommand(EngineCommand::kStopRecord, recordGen);
    hub->Commit();
    transport = Transport::kIdle;
    DecideTakeShift(true);
    writer->Finish(captured);
    ReportStreamHealth();
    PcmBuffer take = writer->TakeResult();
    writer.reset();
    content = std::make_shared<PcmBuffer>(std::move(take));
    ResetSelection();
    playPosition = 0;
    recordEndPending = true;
    hub->ScheduleTick();
}

namespace {
// Frames of newly searchable round trips worth another search (a poll brings ~440).
constexpr int64_t kProbeSearchStep = 256;
// How far the round trip may move between the burst and the take's music.
constexpr int64_t kMusicReachMs = 60;

double FramesToMs(int64_t frames, int rate) { return 1000.0 * double(frames) / double(rate); }

std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}
}  // namespace

bool TAudioEditor2::Impl::DecideTakeShift(bool final) {
    AudioEngine::SlotShared& shared = hub->engine->Shared(slot);
    const int rate = hub->engine->DeviceRate();
    const uint64_t decided = shared.recordShift.load(std::memory_order_acquire);
    if (AudioEngine::Matches(decided, recordGen) && AudioEngine::Value(decided) != AudioEngine::kUndecided) {
        if (sync.source == TakeSync::Source::kNone) {
            // Decided on the audio thread from the latencies of a device that knows them exactly.
            sync.source = TakeSync::Source::kReportedLatency;
            sync.confident = true;
            sync.roundTripMs = FramesToMs(AudioEngine::Value(decided), rate);
        }
        probe.reset();
        return true;
    }
    if (provisionalShift < 0 && !FindProvisionalShift(final)) return false;
    if (probe == nullptr) {
        Decide(provisionalShift);
        return true;
    }
    // The music the take started with, heard back, has the last word: a fresh stream can still
    // step between the burst and the take. Where the burst was heard it is looked for around
    // it, else anywhere.
    const bool measured = sync.source == TakeSync::Source::kProbe;
    const int64_t reach = measured ? int64_t(rate) * kMusicReachMs / 1000 : probe->MaxRoundTripFrames();
    const int64_t from = measured ? provisionalShift - reach : 0;
    const int64_t to = measured ? provisionalShift + reach : probe->MaxRoundTripFrames();
    if (!final && !probe->Complete() && probe->MusicSearchable() < to) return false;
    const RoundTripProbe::Result music = probe->FindMusic(from, to);
    sync.musicPeak = music.peak;
    if (music.found) {
        const int64_t moved = music.roundTripFrames - provisionalShift;
        if (measured) {
            sync.roundTripMovedMs = FramesToMs(moved, rate);
        } else {
            // Not heard in the hold (too quiet for the room) but heard in the music: measured.
            sync.source = TakeSync::Source::kMusic;
            sync.doubt = TakeSync::Doubt::kNone;
            sync.confident = true;
            sync.reason.clear();
        }
        provisionalShift = music.roundTripFrames;
    }
    Decide(provisionalShift);
    return true;
}

bool TAudioEditor2::Impl::FindProvisionalShift(bool final) {
    const int rate = hub->engine->DeviceRate();
    const uint64_t clockPacked = hub->engine->Shared(slot).clockShift.load(std::memory_order_acquire);
    const bool clockKnown =
        AudioEngine::Matches(clockPacked, recordGen) && AudioEngine::Value(clockPacked) != AudioEngine::kUndecided;
    const int64_t clock =
        clockKnown && AudioEngine::Value(clockPacked) != AudioEngine::kNoClock ? AudioEngine::Value(clockPacked) : -1;
    sync.clockRoundTripMs = clock >= 0 ? FramesToMs(clock, rate) : -1;

    auto settle = [this](int64_t frames, TakeSync::Source source, TakeSync::Doubt doubt, std::string reason) {
        provisionalShift = std::max<int64_t>(frames, 0);
        sync.source = source;
        sync.doubt = doubt;
        sync.confident = doubt == TakeSync::Doubt::kNone;
        sync.reason = std::move(reason);
        return true;
    };
    TakeSync::Doubt doubt = TakeSync::Doubt::kNone;
    std::string reason;
    if (probe != nullptr) {
        // Searched as the capture comes in: the burst is found as the take's first sample
        // arrives, which then counts from the right frame.
        const int64_t searchable = probe->BurstSearchable();
        const bool whole = probe->Complete() || searchable >= probe->MaxRoundTripFrames();
        if (!whole && !final && (searchable < 0 || searchable - burstSearched < kProbeSearchStep)) return false;
        burstSearched = searchable;
        const RoundTripProbe::Result burst = probe->FindBurst();
        sync.probePeak = burst.peak;
        if (burst.found) return settle(burst.roundTripFrames, TakeSync::Source::kProbe, doubt, "");
        if (!whole && !final) return false;
        if (whole) {
            doubt = TakeSync::Doubt::kProbeNotHeard;
            reason = "the probe was not heard back (correlation " + std::to_string(burst.peak).substr(0, 5) +
                     "): headphones, or the microphone is off or far from the speakers";
        } else {
            doubt = TakeSync::Doubt::kTooShort;
            reason = "the take ended before its round trip was measured";
        }
    }
    if (!clockKnown && !final) return false;
    if (clock >= 0) {
        return settle(clock, TakeSync::Source::kStreamClock,
                      doubt == TakeSync::Doubt::kNone ? TakeSync::Doubt::kProbeNotHeard : doubt,
                      (reason.empty() ? std::string("the round trip was not measured") : reason) +
                          "; lined up by the sound server's clock, which can be off by tens of ms");
    }
    const int64_t latest = final ? hub->device->CurrentRoundTripFrames() : -1;
    if (latest >= 0) {
        if (doubt == TakeSync::Doubt::kNone) doubt = TakeSync::Doubt::kTooShort;
        return settle(latest, TakeSync::Source::kStreamClock, doubt,
                      (reason.empty() ? std::string("the take ended before its round trip was measured") : reason) +
                          "; lined up by the sound server's latest timestamps");
    }
    return settle(recordShiftFallback, TakeSync::Source::kReportedLatency,
                  doubt == TakeSync::Doubt::kNone ? TakeSync::Doubt::kNoClock : doubt,
                  (reason.empty() ? std::string() : reason + "; ") +
                      "the sound stream gave no timestamps: lined up by the latencies it reported when it opened");
}

void TAudioEditor2::Impl::Decide(int64_t frames) {
    const int64_t used = AudioEngine::DecideShift(hub->engine->Shared(slot).recordShift, recordGen, frames);
    sync.roundTripMs = FramesToMs(used, hub->engine->DeviceRate());
    probe.reset();  // the hub keeps it until the audio thread lets go
}

void TAudioEditor2::Impl::ReportStreamHealth() {
    const int rate = hub->engine->DeviceRate();
    const AudioHub::StreamHealth now = hub->Health();
    sync.underruns = now.underruns - healthAtStart.underruns;
    sync.overruns = now.overruns - healthAtStart.overruns;
    sync.delaySteps = now.delaySteps - healthAtStart.delaySteps;
    const TakeWatch::Report& watch = writer->Watch();
    sync.musicChecks = watch.checks;
    sync.musicHeard = watch.heard;
    sync.musicSteps = watch.steps;
    sync.largestStepMs = FramesToMs(watch.largestStepFrames, rate);
    auto doubt = [this](TakeSync::Doubt kind, const std::string& why) {
        if (sync.doubt == TakeSync::Doubt::kNone) sync.doubt = kind;
        sync.confident = false;
        sync.reason += (sync.reason.empty() ? "" : "; ") + why;
    };
    if (sync.underruns > 0 || sync.overruns > 0) {
        doubt(TakeSync::Doubt::kStreamRanDry, "the sound stream ran dry " + std::to_string(sync.underruns) +
                                                  " times and overflowed " + std::to_string(sync.overruns) +
                                                  " times during the take: the music moved against the voice");
    }
    if (watch.steps > 0) {
        const int64_t at =
            std::max<int64_t>(0, watch.firstStepAtFrames - int64_t(std::llround(sync.roundTripMs * rate / 1000)));
        doubt(TakeSync::Doubt::kDelayMoved, "the music came back moved by up to " + Ms(sync.largestStepMs) +
                                                " from about " + std::to_string(at / rate) + " s into the take on (" +
                                                std::to_string(watch.steps) + " times): the sound server ran dry");
    }
}

void TAudioEditor2::Impl::OnPlayReleased(const EngineNotice& notice) {
    if (notice.gen != playGen || !notice.reachedEnd) return;
    if (transport != Transport::kPlaying && transport != Transport::kPaused) return;
    transport = Transport::kIdle;
    int64_t start = 0, end = 0;
    ClampedSelection(start, end);
    playPosition = selectionSet ? start : 0;
    endPending = true;
}

// ---- TAudioEditor2 ----

TAudioEditor2::TAudioEditor2(AudioHub* hub) : impl_(std::make_unique<Impl>(*this)) {
    AudioHub& target = hub != nullptr ? *hub : AudioHub::Default();
    impl_->hub = &target.impl();
    impl_->slot = impl_->hub->Register(impl_.get());
}

TAudioEditor2::~TAudioEditor2() {
    if (impl_->hub == nullptr) return;
    try {
        impl_->StopTransport();
    } catch (const AudioError&) {
        // The audio thread stopped taking commands; the hub frees what it still holds.
    }
    impl_->writer.reset();
    impl_->hub->Commit();
    impl_->hub->Unregister(impl_->slot);
}

void TAudioEditor2::LoadFromFile(const std::string& fileName, int /*mode*/) {
    PcmBuffer decoded = DecodeFile(fileName);
    impl_->StopTransport();
    impl_->content = std::make_shared<PcmBuffer>(std::move(decoded));
    impl_->ResetSelection();
    impl_->playPosition = 0;
}

void TAudioEditor2::NewFile(int sampleRate, int channels) {
    if (sampleRate < 1000 || sampleRate > 384000) {
        throw AudioError("Cannot create a new recording at " + std::to_string(sampleRate) + " Hz.");
    }
    if (channels < 1 || channels > 2) {
        throw AudioError("Cannot create a new recording with " + std::to_string(channels) + " channels.");
    }
    impl_->StopTransport();
    auto fresh = std::make_shared<PcmBuffer>();
    fresh->sampleRate = sampleRate;
    fresh->channels = channels;
    impl_->content = std::move(fresh);
    impl_->ResetSelection();
    impl_->playPosition = 0;
}

void TAudioEditor2::SaveToFile(const std::string& fileName, bool selectionOnly, int format) {
    if (format != int(FileFormat::Wav) && format != int(FileFormat::Mp3) && format != int(FileFormat::Vox) &&
        format != int(FileFormat::Wma)) {
        throw AudioError("Cannot save \"" + fileName + "\": unknown file format " + std::to_string(format) + ".");
    }
    int64_t first = 0, count = impl_->Frames();
    if (selectionOnly && impl_->selectionSet) {
        int64_t end = 0;
        impl_->ClampedSelection(first, end);
        count = end - first;
    }
    EncodeFile(fileName, *impl_->content, first, count, FileFormat(format));
}

void TAudioEditor2::CloseFile() {
    impl_->StopTransport();
    auto empty = std::make_shared<PcmBuffer>();
    empty->sampleRate = impl_->content->sampleRate;
    empty->channels = impl_->content->channels;
    impl_->content = std::move(empty);
    impl_->ResetSelection();
    impl_->playPosition = 0;
}

void TAudioEditor2::MixFromFile(double targetLevel, const std::string& fileName, double sourceLevel) {
    const PcmBuffer& present = *impl_->content;
    // A WAV already in the content's format (what the mix always hands in) is mixed straight
    // from the file block by block; anything else is decoded and converted whole first.
    codec::PcmWavReader reader;
    const bool direct =
        reader.Open(fileName) && reader.SampleRate() == present.sampleRate && reader.Channels() == present.channels;
    PcmBuffer source;
    if (!direct) {
        source = DecodeFile(fileName);
        if (source.sampleRate != present.sampleRate || source.channels != present.channels) {
            source = ConvertPcm(source, present.sampleRate, present.channels);
        }
    }
    const int64_t fileFrames = direct ? reader.Frames() : source.frames();
    int64_t start = 0, end = 0;
    if (impl_->selectionSet) {
        start = std::max<int64_t>(impl_->selectionStart, 0);
        end = std::max<int64_t>(impl_->selectionEnd, start);
    } else {
        start = std::clamp<int64_t>(impl_->playPosition, 0, impl_->Frames());
        end = start + fileFrames;
    }
    const int64_t mixFrames = std::min(end - start, fileFrames);

    PcmBuffer& content = impl_->Mutable(size_t(std::max(end, impl_->Frames()) * present.channels));
    const int channels = content.channels;
    if (end > content.frames()) {
        codec::ReserveSamples(content.samples, size_t(end * channels));
        content.samples.resize(size_t(end * channels), 0);
    }
    const LevelMixer mixer(targetLevel, sourceLevel);
    int16_t* out = content.samples.data() + start * channels;
    if (!direct) {
        mixer.Apply(out, source.samples.data(), size_t(mixFrames * channels));
        return;
    }
    // The reader checked at opening that the file holds all its frames: only a failing disk
    // (or a file cut short meanwhile) can stop this loop partway.
    constexpr int64_t kBlockFrames = 16384;
    std::vector<int16_t> block(size_t(kBlockFrames * channels));
    for (int64_t done = 0; done < mixFrames;) {
        const int64_t got = reader.Read(block.data(), std::min(kBlockFrames, mixFrames - done), fileName);
        if (got == 0) break;
        mixer.Apply(out + done * channels, block.data(), size_t(got * channels));
        done += got;
    }
}

void TAudioEditor2::DeleteSelection() {
    if (!impl_->selectionSet) return;
    int64_t start = 0, end = 0;
    impl_->ClampedSelection(start, end);
    if (end > start) {
        const int channels = impl_->content->channels;
        const auto& samples = impl_->content->samples;
        if (impl_->content.use_count() > 1) {
            // A playback holds the content: the edited copy takes only what stays.
            auto kept = std::make_shared<PcmBuffer>();
            kept->sampleRate = impl_->content->sampleRate;
            kept->channels = channels;
            codec::ReserveSamples(kept->samples, samples.size() - size_t((end - start) * channels));
            kept->samples.assign(samples.begin(), samples.begin() + start * channels);
            kept->samples.insert(kept->samples.end(), samples.begin() + end * channels, samples.end());
            impl_->content = std::move(kept);
        } else {
            impl_->content->samples.erase(samples.begin() + start * channels, samples.begin() + end * channels);
        }
        int64_t& position = impl_->playPosition;
        if (position >= end) {
            position -= end - start;
        } else if (position > start) {
            position = start;
        }
    }
    impl_->playPosition = std::clamp<int64_t>(impl_->playPosition, 0, impl_->Frames());
    impl_->ResetSelection();
}

void TAudioEditor2::Play(int /*mode*/) {
    Impl& d = *impl_;
    d.StopTransport();
    int64_t start = 0, end = d.Frames();
    if (d.selectionSet) {
        int64_t selStart = 0, selEnd = 0;
        d.ClampedSelection(selStart, selEnd);
        start = (d.playPosition >= selStart && d.playPosition < selEnd) ? d.playPosition : selStart;
        end = selEnd;
    } else {
        start = std::clamp<int64_t>(d.playPosition, 0, end);
    }
    d.Hub();
    if (start >= end) {
        // Nothing to play: the playback ends at once, reported by the event loop.
        d.endPending = true;
        d.hub->ScheduleTick();
        return;
    }
    d.hub->EnsureOpen(false);
    d.playGen = d.hub->NextGen();
    d.hub->playSnapshots[d.playGen] = d.content;
    EngineCommand command;
    command.kind = EngineCommand::kStartPlay;
    command.slot = d.slot;
    command.gen = d.playGen;
    command.data = d.content->samples.data();
    command.contentFrames = d.Frames();
    command.channels = d.content->channels;
    command.sampleRate = d.content->sampleRate;
    command.startFrame = start;
    command.endFrame = end;
    d.hub->Stage(command);
    d.transport = Impl::Transport::kPlaying;
    d.playStartFrame = start;
    d.playPosition = start;
    d.lastEventDeviceFrame = d.hub->engine->DeviceFrames();
    d.hub->ScheduleTick();
}

void TAudioEditor2::Record(int /*mode*/) {
    Impl& d = *impl_;
    AudioDevice& device = d.Hub().ReadyDevice();
    if (!device.HasInput()) throw AudioError("Cannot record: no recording device.");
    d.hub->EnsureOpen(true);
    const int64_t dropFrames = std::max<int64_t>(0, device.OutputLatencyFrames() + device.InputLatencyFrames());
    d.StopTransport();
    const uint32_t gen = d.hub->NextGen();
    AudioEngine::SlotShared& shared = d.hub->engine->Shared(d.slot);
    shared.recordShift.store(AudioEngine::Pack(gen, AudioEngine::kUndecided), std::memory_order_release);
    shared.clockShift.store(AudioEngine::Pack(gen, AudioEngine::kUndecided), std::memory_order_release);
    // Room for a few seconds of capture in case the writer thread is held up.
    auto ring = std::make_shared<SampleRing>(size_t(device.SampleRate()) * AudioDevice::kChannels * 8);
    // On a real stream, what it plays along is kept too, so that the take's music can be listened
    // for in the capture (more room than the capture: the two must stay frame for frame).
    std::shared_ptr<SampleRing> played;
    if (device.MeasuresRoundTrip()) played = std::make_shared<SampleRing>(size_t(device.SampleRate()) * 16);
    auto writer = std::make_unique<RecordingWriter>(ring, &shared.recordShift, gen, device.SampleRate(),
                                                    d.content->sampleRate, d.content->channels, TempFileName, played);
    d.recordGen = gen;
    d.recordShiftFallback = dropFrames;
    d.hub->recordRings[gen] = ring;
    if (played != nullptr) d.hub->playedRings[gen] = played;
    shared.recordVolume.store(d.recordVolume);
    // A real stream's round trip is measured in a short hold before the take (and the music
    // staged with it) starts.
    std::shared_ptr<RoundTripProbe> probe;
    if (device.MeasuresRoundTrip()) probe = d.hub->HoldBatchForProbe();
    EngineCommand command;
    command.kind = EngineCommand::kStartRecord;
    command.slot = d.slot;
    command.gen = gen;
    command.ring = ring.get();
    command.playedRing = played.get();
    command.dropFrames = dropFrames;
    command.measureShift = probe != nullptr;
    d.hub->Stage(command);
    d.writer = std::move(writer);
    d.probe = std::move(probe);
    d.burstSearched = -1;
    d.provisionalShift = -1;
    d.sync = TakeSync{};
    d.healthAtStart = d.hub->Health();
    d.takeStarted = false;
    auto empty = std::make_shared<PcmBuffer>();
    empty->sampleRate = d.content->sampleRate;
    empty->channels = d.content->channels;
    d.content = std::move(empty);
    d.ResetSelection();
    d.playPosition = 0;
    d.transport = Impl::Transport::kRecording;
    d.lastEventDeviceFrame = d.hub->engine->DeviceFrames();
    d.hub->ScheduleTick();
}

void TAudioEditor2::Stop() { impl_->StopTransport(); }

void TAudioEditor2::Pause() {
    Impl& d = *impl_;
    if (d.transport != Impl::Transport::kPlaying) return;
    d.StageCommand(EngineCommand::kPause, d.playGen);
    d.transport = Impl::Transport::kPaused;
}

void TAudioEditor2::Resume() {
    Impl& d = *impl_;
    if (d.transport != Impl::Transport::kPaused) return;
    d.StageCommand(EngineCommand::kResume, d.playGen);
    d.transport = Impl::Transport::kPlaying;
    d.lastEventDeviceFrame = d.hub->engine->DeviceFrames();
}

int TAudioEditor2::SampleRate() const { return impl_->content->sampleRate; }
int TAudioEditor2::Channels() const { return impl_->content->channels; }
bool TAudioEditor2::IsPlaying() const {
    return impl_->transport == Impl::Transport::kPlaying || impl_->transport == Impl::Transport::kPaused;
}
bool TAudioEditor2::IsPaused() const { return impl_->transport == Impl::Transport::kPaused; }
bool TAudioEditor2::IsRecording() const { return impl_->transport == Impl::Transport::kRecording; }
TakeSync TAudioEditor2::LastTakeSync() const { return impl_->sync; }
const PcmBuffer& TAudioEditor2::Content() const { return *impl_->content; }

// ---- Position ----

int32_t TAudioEditor2Position::MsToSamples(int32_t ms) const {
    return ClampInt32(int64_t(ms) * owner_.impl_->content->sampleRate / 1000);
}

int32_t TAudioEditor2Position::SamplesToMs(int32_t samples) const {
    return ClampInt32(int64_t(samples) * 1000 / owner_.impl_->content->sampleRate);
}

void TAudioEditor2Position::SetSelectionMode(int32_t mode) { owner_.impl_->selectionMode = mode; }

void TAudioEditor2Position::SetSelectionStart(int32_t samples) {
    owner_.impl_->selectionStart = samples;
    owner_.impl_->selectionSet = true;
}

void TAudioEditor2Position::SetSelectionEnd(int32_t samples) {
    owner_.impl_->selectionEnd = samples;
    owner_.impl_->selectionSet = true;
}

int32_t TAudioEditor2Position::SelectionStart() const { return owner_.impl_->selectionStart; }
int32_t TAudioEditor2Position::SelectionEnd() const { return owner_.impl_->selectionEnd; }
bool TAudioEditor2Position::HasSelection() const { return owner_.impl_->selectionSet; }

int32_t TAudioEditor2Position::Length() const {
    const auto& d = *owner_.impl_;
    return ClampInt32(d.transport == TAudioEditor2::Impl::Transport::kRecording ? d.RecordedFrames() : d.Frames());
}

int32_t TAudioEditor2Position::PlayPosition() const { return ClampInt32(owner_.impl_->CurrentPlayPosition()); }

void TAudioEditor2Position::SetPlayPosition(int32_t samples) {
    auto& d = *owner_.impl_;
    if (d.transport != TAudioEditor2::Impl::Transport::kIdle) return;  // the running transport owns it
    d.playPosition = std::clamp<int64_t>(samples, 0, d.Frames());
}

// ---- Devices and effects ----

void TAudioEditor2Device::SetVolume(int32_t volume) {
    const int32_t clamped = std::clamp(volume, 0, kMaxVolume);
    auto& d = *owner_.impl_;
    (isRecord_ ? d.recordVolume : d.playVolume) = clamped;
    if (d.hub != nullptr) {
        auto& shared = d.hub->engine->Shared(d.slot);
        (isRecord_ ? shared.recordVolume : shared.playVolume).store(clamped, std::memory_order_relaxed);
    }
}

void TAudioEditor2Device::CheckPresent() const {
    if (isRecord_ && !owner_.impl_->Hub().ReadyDevice().HasInput()) {
        throw AudioError("Cannot record: no recording device.");
    }
}

int32_t TAudioEditor2Device::Volume() const {
    return isRecord_ ? owner_.impl_->recordVolume : owner_.impl_->playVolume;
}

void TAudioEditor2Effects::InsertSilence(int32_t ms) {
    auto& d = *owner_.impl_;
    const int64_t frames = std::max<int32_t>(0, owner_.Position.MsToSamples(ms));
    int64_t at = std::clamp<int64_t>(d.playPosition, 0, d.Frames());
    if (d.selectionSet) {
        int64_t end = 0;
        d.ClampedSelection(at, end);
    }
    const size_t added = size_t(frames * d.content->channels);
    PcmBuffer& content = d.Mutable(d.content->samples.size() + added);
    // Room first (in large pages where offered): the silence of a mix ground is tens of MB,
    // and its first touch, not the zeroing, is what costs.
    codec::ReserveSamples(content.samples, content.samples.size() + added);
    content.samples.insert(content.samples.begin() + at * content.channels, added, 0);
}

}  // namespace sonavel
