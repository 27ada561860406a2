// AudioEditor: content and edits, positions, and the transport on the shared hub.
//
// Every method runs on the GUI thread (content-only methods may also run on a worker
// while the GUI thread waits for it and nothing plays). Events are never raised here:
// the hub raises them from Poll.
#include "engine/AudioEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/Resample.h"
#include "codec/WavReader.h"
#include "engine/AudioHub.h"
#include "engine/AudioSlot.h"
#include "engine/RecordingWriter.h"
#include "engine/TakeAlignment.h"
#include "signal/MixSum.h"

namespace sonavel {

namespace {
// Positions are kept in 64 bits while the public interface speaks int32, so a value out of range
// sticks at the limit instead of wrapping to a wrong sign: 3,000,000,000 comes out as
// 2,147,483,647.
int32_t ClampInt32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The editor's state and its side of the hub. GUI thread only (content methods also from a worker
// while the GUI thread waits and the editor is idle); the audio thread sees none of it.
struct AudioEditor::Impl final : SlotClient {
    using Transport = Activity;

    explicit Impl(AudioEditor& owner) : self(owner) {}

    AudioEditor& self;
    std::unique_ptr<AudioSlot> slot;

    // Copy-on-write: a playing snapshot shares this pointer, so edits copy first.
    std::shared_ptr<PcmBuffer> content = std::make_shared<PcmBuffer>();
    // Belongs to the present content alone and is borrowed from its owner, so code that puts
    // another buffer into content must clear or replace this pointer in the same step.
    const std::atomic<int64_t>* readyFrames = nullptr;  // content still being written (see LoadGrowingContent)
    // Both ends are kept exactly as Select wrote them: they may be negative, reversed or past the
    // end. Code that indexes samples has to bring them into range first.
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    bool selectionSet = false;
    // Up to date only while idle. During a playback or a take the true value comes from
    // CurrentPlayPosition, and stopping writes it back here.
    int64_t playPosition = 0;
    int32_t playVolume = EditorDevice::kMaxVolume;
    int32_t recordVolume = EditorDevice::kMaxVolume;

    Transport transport = Transport::kIdle;
    // The number StartPlay gave the latest playback. It goes with each command for that playback,
    // and PlaybackReleased uses it to ignore news of an earlier one.
    uint32_t playGen = 0;
    int64_t playStartFrame = 0;
    uint32_t recordGen = 0;
    std::unique_ptr<RecordingWriter> writer;
    // Device frame from which the next position event is counted, not the content frame being
    // heard.
    int64_t lastEventDeviceFrame = 0;
    // OnEndPlay is due. Unlike recordEndPending it also makes Busy true until the event has been
    // raised.
    bool endPending = false;
    // How the running (or latest) take is lined up with its music.
    std::unique_ptr<TakeAlignment> alignment;
    bool takeStarted = false;       // OnStartRecord raised
    bool recordEndPending = false;  // OnEndRecord due
    // Who follows the takes, from the next one on.
    std::vector<std::shared_ptr<TakeListener>> takeListeners;

    AudioSlot& Slot();  // throws when the hub is gone
    int64_t Frames() const { return content->frames(); }
    // The content for an edit, copied first (with room for capacitySamples) while a playback shares it.
    PcmBuffer& Mutable(size_t capacitySamples = 0);
    void ResetSelection();
    // The written selection clamped into [0, Length]; start > end reads as empty at start.
    void ClampedSelection(int64_t& start, int64_t& end) const;
    int64_t CurrentPlayPosition() const;
    int64_t RecordedFrames() const;
    void StopTransport();
    void StopRecording();
    // SlotClient: the hub's event loop.
    void Update() override;
    bool Raise(Event event, int64_t deviceFrames) override;
    void PlaybackReleased(uint32_t gen, bool reachedEnd) override;
    bool Busy() const override;
    Activity Doing() const override;
    void HubClosing() noexcept override;
    void StreamLost() override { StopTransport(); }
};

// ---- Impl helpers ----

AudioSlot& AudioEditor::Impl::Slot() {
    // The slot object outlives its hub connection, so a non-null slot is not enough to send
    // commands. Code that uses slot directly skips this check.
    if (slot == nullptr || !slot->Attached()) throw AudioError("The sound device has been shut down.");
    return *slot;
}

// Any other holder of the pointer triggers the copy, be it a playback, a ContentSnapshot or a
// FramesToWrite. If nobody shares the content, capacitySamples is ignored, so callers that grow
// the samples still reserve for themselves. References taken from content before this call may no
// longer mean the editor's buffer.
PcmBuffer& AudioEditor::Impl::Mutable(size_t capacitySamples) {
    if (content.use_count() > 1) {
        // The copy gets the room the edit needs at once, so that it is not moved a second time.
        auto copy = std::make_shared<PcmBuffer>();
        copy->sampleRate = content->sampleRate;
        copy->channels = content->channels;
        // The larger of the two sizes is taken so that the default of 0 still leaves room for the
        // existing samples.
        codec::ReserveSamples(copy->samples, std::max(capacitySamples, content->samples.size()));
        copy->samples.assign(content->samples.begin(), content->samples.end());
        content = std::move(copy);
        readyFrames = nullptr;
    }
    return *content;
}

void AudioEditor::Impl::ResetSelection() {
    selectionSet = false;
    selectionStart = 0;
    selectionEnd = 0;
}

void AudioEditor::Impl::ClampedSelection(int64_t& start, int64_t& end) const {
    // With 1000 frames, a selection of -50 to 1500 gives 0 to 1000, and one of 800 to 300 gives
    // 800 to 800, which callers see as empty.
    const int64_t length = Frames();
    start = std::clamp<int64_t>(selectionStart, 0, length);
    end = std::clamp<int64_t>(selectionEnd, 0, length);
    if (start > end) end = start;
}

int64_t AudioEditor::Impl::CurrentPlayPosition() const {
    if (transport == Transport::kRecording) return RecordedFrames();
    if (transport == Transport::kPlaying || transport == Transport::kPaused) {
        return slot->PlayedFrame(playGen, playStartFrame);
    }
    return playPosition;
}

int64_t AudioEditor::Impl::RecordedFrames() const {
    // Captured frames count from the start of the capture, and the shift is the part in front that
    // does not belong to the take. Until the capture has passed the shift the difference is
    // negative and reads as 0. Needs alignment, so it may be called only once Record has set it.
    const int64_t kept = slot->CapturedFrames(recordGen) - alignment->CurrentShift();
    // Converts from the device's rate to the content's, multiplying first to keep precision: 24000
    // kept frames at 48000 Hz are 22050 frames of 44100 Hz content.
    return std::max<int64_t>(kept, 0) * content->sampleRate / slot->DeviceRate();
}

// Ends whatever runs. A playback gets its end event from the next Poll; a recording none.
void AudioEditor::Impl::StopTransport() {
    if (transport == Transport::kRecording) {
        StopRecording();
        return;
    }
    if (transport != Transport::kPlaying && transport != Transport::kPaused) return;
    // Must come before the transport turns idle: from then on CurrentPlayPosition returns the
    // stored value, and the place reached would be lost.
    playPosition = CurrentPlayPosition();
    transport = Transport::kIdle;
    Slot().StopPlay(playGen);
    endPending = true;
    slot->WakeEvents();
}

void AudioEditor::Impl::StopRecording() {
    // Everything the audio thread captured until now is in the ring: no waiting for it.
    const int64_t captured = slot->CapturedFrames(recordGen);
    Slot().StopRecord(recordGen);
    slot->Send();
    transport = Transport::kIdle;
    // The order matters: the alignment gets its last update before the writer finishes up to the
    // captured count, and then takes what the writer watched. The writer may go only after both
    // Watch and TakeResult have been read.
    alignment->Update(true);
    writer->Finish(captured);
    alignment->Finish(writer->Watch());
    PcmBuffer take = writer->TakeResult();
    writer.reset();
    // The take gets a new buffer instead of filling the present one, so a snapshot taken during
    // the recording keeps what it had.
    content = std::make_shared<PcmBuffer>(std::move(take));
    readyFrames = nullptr;
    ResetSelection();
    playPosition = 0;
    // Only noted here; OnEndRecord is raised later through Raise, when the content already holds
    // the finished take.
    recordEndPending = true;
    slot->WakeEvents();
}

namespace {
// OnChangePlayPosition comes this often while a playback or a take runs.
constexpr int kPositionEventMs = 50;
}  // namespace

void AudioEditor::Impl::PlaybackReleased(uint32_t gen, bool reachedEnd) {
    // A different number means the playback has since been replaced by a newer one. One that did
    // not reach its end was stopped, and StopTransport has already stored its position and noted
    // its end event.
    if (gen != playGen || !reachedEnd) return;
    if (transport != Transport::kPlaying && transport != Transport::kPaused) return;
    transport = Transport::kIdle;
    int64_t start = 0, end = 0;
    ClampedSelection(start, end);
    // Rewinds so that the next Play starts over: after a selection of 1000 to 5000 has played out
    // the position is 1000, without a selection it is 0.
    playPosition = selectionSet ? start : 0;
    endPending = true;
}

void AudioEditor::Impl::Update() {
    // The alignment is followed while the take runs; StopRecording makes the closing call with
    // true.
    if (transport == Transport::kRecording) alignment->Update(false);
}

// Answers whether the event was due, which holds even when no handler is set. The flags and
// counters are brought up to date before the handler runs, because it may start another transport
// or destroy the editor.
bool AudioEditor::Impl::Raise(Event event, int64_t deviceFrames) {
    std::function<void(AudioEditor*)>* handler = nullptr;
    switch (event) {
        case Event::kStartRecord:
            // The take counts as started once at least one frame remains after the shift, so this
            // stays silent during the opening hold. takeStarted limits it to one event per take.
            if (transport != Transport::kRecording || takeStarted || RecordedFrames() <= 0) return false;
            takeStarted = true;
            handler = &self.OnStartRecord;
            break;
        case Event::kPosition: {
            if (transport != Transport::kPlaying && transport != Transport::kRecording) return false;
            // In device frames: 48000 Hz gives 48000 * 50 / 1000 = 2400.
            const int64_t interval = int64_t(slot->DeviceRate()) * kPositionEventMs / 1000;
            if (deviceFrames - lastEventDeviceFrame < interval) return false;
            // Moves on by whole intervals, so a late poll brings one event instead of a burst and
            // the rhythm does not drift. With an interval of 2400, a last mark of 0 and a device
            // at 5500, the mark becomes 4800 and the next event is due at 7200.
            lastEventDeviceFrame += (deviceFrames - lastEventDeviceFrame) / interval * interval;
            handler = &self.OnChangePlayPosition;
            break;
        }
        case Event::kEndRecord:
            if (!recordEndPending) return false;
            recordEndPending = false;
            handler = &self.OnEndRecord;
            break;
        case Event::kEndPlay:
            if (!endPending) return false;
            endPending = false;
            handler = &self.OnEndPlay;
            break;
    }
    // The handler may destroy this editor: nothing of it is touched after the call.
    if (*handler) (*handler)(&self);
    return true;
}

SlotClient::Activity AudioEditor::Impl::Doing() const { return transport; }

// A take's end event alone keeps nothing open: a device chosen meanwhile takes over at once.
bool AudioEditor::Impl::Busy() const { return transport != Transport::kIdle || endPending; }

void AudioEditor::Impl::HubClosing() noexcept {
    // A take under way is dropped here: its audio is not moved into the content, and the pending
    // end events are cleared with it.
    writer.reset();
    if (alignment != nullptr) alignment->ReleaseProbe();
    transport = Transport::kIdle;
    endPending = recordEndPending = false;
}

// ---- AudioEditor ----

AudioEditor::AudioEditor(AudioHub& hub) : impl_(std::make_unique<Impl>(*this)) {
    impl_->slot = hub.Attach(*impl_, impl_->playVolume, impl_->recordVolume);
}

AudioEditor::~AudioEditor() {
    // Once the slot is detached, Slot() would throw, and HubClosing has already ended the
    // transport.
    if (impl_->slot->Attached()) {
        try {
            impl_->StopTransport();
        } catch (const AudioError&) {
            // The audio thread stopped taking commands; the hub frees what it still holds.
        }
    }
    // The writer was given a pointer to the slot's shift cell, so it has to be gone before the
    // slot is.
    impl_->writer.reset();
    impl_->slot.reset();  // sends what is staged and frees the place
}

void AudioEditor::Load(const std::string& fileName) {
    LoadReport report;
    // Decoding comes first: if it throws, the editor keeps its content and whatever runs goes on.
    PcmBuffer decoded = DecodeFile(fileName, &report);
    LoadDecoded(std::move(decoded), std::move(report));
}

void AudioEditor::LoadDecoded(PcmBuffer pcm, LoadReport report) {
    // Has to precede the new content: ending a take stores that take as the content, and would
    // overwrite the loaded audio if it came afterwards.
    impl_->StopTransport();
    impl_->content = std::make_shared<PcmBuffer>(std::move(pcm));
    impl_->readyFrames = nullptr;
    impl_->ResetSelection();
    impl_->playPosition = 0;
    lastLoad_ = std::move(report);
}

void AudioEditor::LoadContent(PcmBuffer pcm) {
    impl_->StopTransport();
    impl_->content = std::make_shared<PcmBuffer>(std::move(pcm));
    impl_->readyFrames = nullptr;
    impl_->ResetSelection();
    impl_->playPosition = 0;
    // This audio did not come from Load, so the tags and damage warning of an earlier file must
    // not stay attached to it.
    lastLoad_ = {};
}

void AudioEditor::LoadGrowingContent(std::shared_ptr<PcmBuffer> pcm, const std::atomic<int64_t>* readyFrames) {
    impl_->StopTransport();
    // A null pcm becomes an empty buffer, because content is dereferenced everywhere without a
    // check.
    impl_->content = pcm ? std::move(pcm) : std::make_shared<PcmBuffer>();
    impl_->readyFrames = readyFrames;
    impl_->ResetSelection();
    impl_->playPosition = 0;
    lastLoad_ = {};
}

void AudioEditor::NewFile(int sampleRate, int channels) {
    // Both arguments are checked before anything is stopped, so a refused call leaves the running
    // transport and the content alone. The limits themselves are accepted.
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
    impl_->readyFrames = nullptr;
    impl_->ResetSelection();
    impl_->playPosition = 0;
    lastLoad_ = LoadReport{};
}

void AudioEditor::Save(const std::string& fileName, FileFormat format, const SaveOptions& options) {
    SaveFrames(fileName, FramesOfSave(false), format, options);
}

void AudioEditor::SaveSelection(const std::string& fileName, FileFormat format, const SaveOptions& options) {
    SaveFrames(fileName, FramesOfSave(true), format, options);
}

AudioEditor::FramesToWrite AudioEditor::FramesOfSave(bool selectionOnly) const {
    int64_t first = 0, count = impl_->Frames();
    // A selection of 200 to 700 gives first 200 and count 500. A selection that is set but empty
    // gives count 0, not the whole content; only a missing selection means everything.
    if (selectionOnly && impl_->selectionSet) {
        int64_t end = 0;
        impl_->ClampedSelection(first, end);
        count = end - first;
    }
    // Handing out the pointer raises its use count, so an edit made while a job still writes goes
    // to a copy.
    return {impl_->content, first, count};
}

void SaveFrames(const std::string& fileName, const AudioEditor::FramesToWrite& frames, FileFormat format,
                const SaveOptions& options) {
    // An enum can carry a number outside its names, so the format is checked before the encoder is
    // called.
    if (format != FileFormat::Wav && format != FileFormat::Mp3 && format != FileFormat::Vox &&
        format != FileFormat::Wma) {
        throw AudioError(codec::MakeError(ErrorKind::Unsupported, "Cannot save", fileName,
                                          "unknown file format " + std::to_string(int(format))));
    }
    try {
        EncodeFile(fileName, *frames.pcm, frames.first, frames.count, format, options);
    } catch (const std::bad_alloc&) {
        codec::Fail(ErrorKind::OutOfMemory, "Cannot save", fileName, "there is not enough memory to encode it");
    }
}

// Must follow the same rules as FramesOfSave. It counts without sharing the content, so asking
// does not make the next edit copy.
int64_t AudioEditor::FramesToSave(bool selectionOnly) const {
    if (!selectionOnly || !impl_->selectionSet) return impl_->Frames();
    int64_t start = 0, end = 0;
    impl_->ClampedSelection(start, end);
    return end - start;
}

void AudioEditor::CloseFile() {
    // A take that is running ends here like any other: it becomes the content for a moment, is
    // discarded below, and still gets its OnEndRecord.
    impl_->StopTransport();
    auto empty = std::make_shared<PcmBuffer>();
    // The format outlives the audio, because Record takes its sample rate and channel count from
    // the content, even an empty one.
    empty->sampleRate = impl_->content->sampleRate;
    empty->channels = impl_->content->channels;
    impl_->content = std::move(empty);
    impl_->readyFrames = nullptr;
    impl_->ResetSelection();
    impl_->playPosition = 0;
    lastLoad_ = LoadReport{};
}

// The try covers the whole body, so running out of memory while decoding, converting or growing
// gives the same error. The file is opened, and if need be decoded, before the content is touched,
// so a failure there changes nothing.
void AudioEditor::MixFromFile(double targetLevel, const std::string& fileName, double sourceLevel) try {
    // Valid for reading only until Mutable is called below, which may put another buffer in its
    // place.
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
        // The end is not limited to the content's length here, so a selection can make the content
        // longer. With 1000 frames, a selection of 800 to 1500 and a file of 2000, the content
        // grows to 1500 and 700 frames are mixed.
        start = std::max<int64_t>(impl_->selectionStart, 0);
        end = std::max<int64_t>(impl_->selectionEnd, start);
    } else {
        start = std::clamp<int64_t>(impl_->playPosition, 0, impl_->Frames());
        // Without a selection the whole file goes in: at position 900 of 1000 frames, a file of
        // 300 extends the content to 1200.
        end = start + fileFrames;
    }
    // A file shorter than the selection is not repeated. Frames after its end are not handed to
    // the mixer, so targetLevel does not change them.
    const int64_t mixFrames = std::min(end - start, fileFrames);

    PcmBuffer& content = impl_->Mutable(size_t(std::max(end, impl_->Frames()) * present.channels));
    const int channels = content.channels;
    if (end > content.frames()) {
        // Needed although Mutable was told the size, since it reserves only when it copies. The
        // new tail is filled with silence for the file to be mixed onto.
        codec::ReserveSamples(content.samples, size_t(end * channels));
        content.samples.resize(size_t(end * channels), 0);
    }
    const LevelMix mixer(targetLevel, sourceLevel);
    // Taken after the resize, which may move the samples. Positions are in frames, so they are
    // multiplied by the channels to index samples.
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
} catch (const std::bad_alloc&) {
    codec::Fail(ErrorKind::OutOfMemory, "Cannot mix in", fileName, "there is not enough memory for its audio");
}

void AudioEditor::DeleteSelection() {
    if (!impl_->selectionSet) return;
    int64_t start = 0, end = 0;
    impl_->ClampedSelection(start, end);
    // An empty selection deletes nothing but is still removed below.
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
            impl_->readyFrames = nullptr;
        } else {
            impl_->content->samples.erase(samples.begin() + start * channels, samples.begin() + end * channels);
        }
        // Keeps the position on the same audio. After deleting 200 to 500, position 800 becomes
        // 500, 350 falls back to 200 and 100 stays.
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

void AudioEditor::Play() {
    Impl& d = *impl_;
    // A running playback leaves its current position behind, so Play continues from there, and its
    // OnEndPlay is still raised. A running take is completed and then plays from its start.
    d.StopTransport();
    int64_t start = 0, end = d.Frames();
    if (d.selectionSet) {
        int64_t selStart = 0, selEnd = 0;
        d.ClampedSelection(selStart, selEnd);
        // The end is exclusive. With a selection of 1000 to 5000, position 3000 continues from
        // 3000, while 5000 or anything outside starts again at 1000.
        start = (d.playPosition >= selStart && d.playPosition < selEnd) ? d.playPosition : selStart;
        end = selEnd;
    } else {
        start = std::clamp<int64_t>(d.playPosition, 0, end);
    }
    AudioSlot& slot = d.Slot();
    if (start >= end) {
        // Nothing to play: the playback ends at once, reported by the event loop.
        d.endPending = true;
        slot.WakeEvents();
        return;
    }
    slot.OpenStream(false);
    // The playback shares the content instead of copying it, which is why later edits go through a
    // copy. The transport changes only after this call returns, so an error while opening or
    // starting leaves the editor idle.
    d.playGen = slot.StartPlay(d.content, start, end, d.readyFrames);
    d.transport = Impl::Transport::kPlaying;
    d.playStartFrame = start;
    d.playPosition = start;
    d.lastEventDeviceFrame = slot.DeviceFrames();
    slot.WakeEvents();
}

void AudioEditor::Record() {
    Impl& d = *impl_;
    AudioSlot& slot = d.Slot();
    // The checks and the opening of the stream come before StopTransport, so if recording is
    // impossible the present playback or take goes on.
    if (!slot.HasInput()) throw AudioError("Cannot record: no recording device.", ErrorKind::NoDevice);
    slot.OpenStream(true);
    // The same figure goes to StartRecord and to the alignment, so that both work from one
    // starting value.
    const int64_t dropFrames = slot.ReportedRoundTripFrames();
    d.StopTransport();
    AudioSlot::Take take = slot.NewTake();
    // Built only after StopTransport, which still needs the previous take's writer and recordGen
    // to complete that take.
    auto writer = std::make_unique<RecordingWriter>(take.capture, &slot.ShiftCell(), take.gen, slot.DeviceRate(),
                                                    d.content->sampleRate, d.content->channels, TempFileName,
                                                    take.played, d.takeListeners);
    d.recordGen = take.gen;
    slot.SetRecordVolume(d.recordVolume);
    slot.StartRecord(take, dropFrames);
    d.writer = std::move(writer);
    d.alignment = std::make_unique<TakeAlignment>(slot, take.gen, std::move(take.probe), dropFrames);
    d.takeStarted = false;
    // The content is replaced, not cleared, so snapshots of the old audio stay whole. The format
    // carries over to the take.
    auto empty = std::make_shared<PcmBuffer>();
    empty->sampleRate = d.content->sampleRate;
    empty->channels = d.content->channels;
    d.content = std::move(empty);
    d.readyFrames = nullptr;
    d.ResetSelection();
    d.playPosition = 0;
    // Set after the writer, recordGen and alignment are in place, because position and length read
    // them as soon as the transport says recording.
    d.transport = Impl::Transport::kRecording;
    d.lastEventDeviceFrame = slot.DeviceFrames();
    slot.WakeEvents();
}

void AudioEditor::Stop() { impl_->StopTransport(); }

void AudioEditor::Pause() {
    Impl& d = *impl_;
    if (d.transport != Impl::Transport::kPlaying) return;
    d.Slot().Pause(d.playGen);
    // Raise sends position events only while playing, so they cease here; the position itself can
    // still be read from the slot.
    d.transport = Impl::Transport::kPaused;
}

void AudioEditor::Resume() {
    Impl& d = *impl_;
    if (d.transport != Impl::Transport::kPaused) return;
    d.Slot().Resume(d.playGen);
    d.transport = Impl::Transport::kPlaying;
    // Position events count their interval afresh from here, whatever device frames went by during
    // the pause.
    d.lastEventDeviceFrame = d.slot->DeviceFrames();
}

int AudioEditor::SampleRate() const { return impl_->content->sampleRate; }
int AudioEditor::Channels() const { return impl_->content->channels; }
bool AudioEditor::IsPlaying() const {
    return impl_->transport == Impl::Transport::kPlaying || impl_->transport == Impl::Transport::kPaused;
}
bool AudioEditor::IsPaused() const { return impl_->transport == Impl::Transport::kPaused; }
bool AudioEditor::IsRecording() const { return impl_->transport == Impl::Transport::kRecording; }
// The alignment is kept after its take ends, until the next Record replaces it; before the first
// take a default TakeSync is returned.
TakeSync AudioEditor::LastTakeSync() const { return impl_->alignment ? impl_->alignment->Sync() : TakeSync{}; }

void AudioEditor::AddTakeListener(std::shared_ptr<TakeListener> listener) {
    if (listener != nullptr) impl_->takeListeners.push_back(std::move(listener));
}

void AudioEditor::RemoveTakeListener(const std::shared_ptr<TakeListener>& listener) {
    auto& listeners = impl_->takeListeners;
    // Removes the listener every time it was added, not just once.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}
// The reference holds only until the content is replaced by a load, a take or an edit that copies;
// ContentSnapshot is the way to keep it longer.
const PcmBuffer& AudioEditor::Content() const { return *impl_->content; }

std::shared_ptr<const PcmBuffer> AudioEditor::ContentSnapshot() const { return impl_->content; }

// ---- Position ----

int32_t EditorPosition::MsToSamples(int32_t ms) const {
    // 64 bits are needed early: 100,000 ms at 44100 Hz gives 4,410,000,000 before the division.
    // The fraction is cut, so 1 ms is 44 samples.
    return ClampInt32(int64_t(ms) * owner_.impl_->content->sampleRate / 1000);
}

int32_t EditorPosition::SamplesToMs(int32_t samples) const {
    // Cuts the fraction as well, so a round trip can lose a unit: 44 samples at 44100 Hz read as 0
    // ms, not 1.
    return ClampInt32(int64_t(samples) * 1000 / owner_.impl_->content->sampleRate);
}

// Nothing is checked or clamped, and SelectionStart and SelectionEnd return the same numbers. Even
// an empty range counts as a selection from now on.
void EditorPosition::Select(int32_t startSamples, int32_t endSamples) {
    owner_.impl_->selectionStart = startSamples;
    owner_.impl_->selectionEnd = endSamples;
    owner_.impl_->selectionSet = true;
}

int32_t EditorPosition::SelectionStart() const { return owner_.impl_->selectionStart; }
int32_t EditorPosition::SelectionEnd() const { return owner_.impl_->selectionEnd; }
bool EditorPosition::HasSelection() const { return owner_.impl_->selectionSet; }

int32_t EditorPosition::Length() const {
    const auto& d = *owner_.impl_;
    // During a take the content is still the empty buffer Record put there, so the length comes
    // from the frames captured so far.
    return ClampInt32(d.transport == AudioEditor::Impl::Transport::kRecording ? d.RecordedFrames() : d.Frames());
}

int32_t EditorPosition::PlayPosition() const { return ClampInt32(owner_.impl_->CurrentPlayPosition()); }

void EditorPosition::SetPlayPosition(int32_t samples) {
    auto& d = *owner_.impl_;
    if (d.transport != AudioEditor::Impl::Transport::kIdle) return;  // the running transport owns it
    d.playPosition = std::clamp<int64_t>(samples, 0, d.Frames());
}

// ---- Devices and effects ----

void EditorDevice::SetVolume(int32_t volume) {
    // The clamped value is also kept in the editor: Volume reads it back, and Record sends the
    // recording level again for each take.
    const int32_t clamped = std::clamp(volume, 0, kMaxVolume);
    auto& d = *owner_.impl_;
    (isRecord_ ? d.recordVolume : d.playVolume) = clamped;
    if (isRecord_) {
        d.slot->SetRecordVolume(clamped);
    } else {
        d.slot->SetPlayVolume(clamped);
    }
}

void EditorDevice::CheckPresent() const {
    // Slot() throws its own error when the hub is gone. A playback device passes without any
    // check.
    if (isRecord_ && !owner_.impl_->Slot().HasInput()) {
        throw AudioError("Cannot record: no recording device.", ErrorKind::NoDevice);
    }
}

int32_t EditorDevice::Volume() const { return isRecord_ ? owner_.impl_->recordVolume : owner_.impl_->playVolume; }

void EditorEffects::InsertSilence(int32_t ms) {
    auto& d = *owner_.impl_;
    // A negative duration counts as 0 and inserts nothing.
    const int64_t frames = std::max<int32_t>(0, owner_.Position.MsToSamples(ms));
    // The play position is where silence goes when there is no selection; otherwise the clamped
    // selection start replaces it. Neither the position nor the selection moves with the audio, so
    // afterwards the same numbers point at the inserted silence.
    int64_t at = std::clamp<int64_t>(d.playPosition, 0, d.Frames());
    if (d.selectionSet) {
        int64_t end = 0;
        d.ClampedSelection(at, end);
    }
    // Counted in samples over all channels: 500 ms at 44100 Hz in stereo is 22050 frames, so 44100
    // samples.
    const size_t added = size_t(frames * d.content->channels);
    PcmBuffer& content = d.Mutable(d.content->samples.size() + added);
    // Room first (in large pages where offered): the silence of a mix ground is tens of MB,
    // and its first touch, not the zeroing, is what costs.
    codec::ReserveSamples(content.samples, content.samples.size() + added);
    content.samples.insert(content.samples.begin() + at * content.channels, added, 0);
}

}  // namespace sonavel
