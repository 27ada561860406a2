// Placeholder until the engine lands: every operation reports that it is missing.
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/AudioDevice.h"

namespace sonavel {
namespace { [[noreturn]] void Missing() { throw AudioError("audio engine not built yet"); } }

struct TAudioEditor2::Impl { PcmBuffer content; };
struct AudioHub::Impl {};

AudioHub::AudioHub(std::unique_ptr<AudioDevice>) : impl_(std::make_unique<Impl>()) {}
AudioHub::~AudioHub() = default;
AudioHub& AudioHub::Default() { static AudioHub hub(nullptr); return hub; }
AudioDevice& AudioHub::Device() { Missing(); }
void AudioHub::Poll() {}

TAudioEditor2::TAudioEditor2(AudioHub*) : impl_(std::make_unique<Impl>()) {}
TAudioEditor2::~TAudioEditor2() = default;
void TAudioEditor2::LoadFromFile(const std::string&, int) { Missing(); }
void TAudioEditor2::NewFile(int, int) {}
void TAudioEditor2::SaveToFile(const std::string&, bool, int) { Missing(); }
void TAudioEditor2::CloseFile() {}
void TAudioEditor2::Play(int) { Missing(); }
void TAudioEditor2::Record(int) { Missing(); }
void TAudioEditor2::Stop() {}
void TAudioEditor2::Pause() {}
void TAudioEditor2::Resume() {}
void TAudioEditor2::MixFromFile(double, const std::string&, double) { Missing(); }
void TAudioEditor2::DeleteSelection() {}
int TAudioEditor2::SampleRate() const { return 44100; }
int TAudioEditor2::Channels() const { return 2; }
bool TAudioEditor2::IsPlaying() const { return false; }
bool TAudioEditor2::IsPaused() const { return false; }
bool TAudioEditor2::IsRecording() const { return false; }
const PcmBuffer& TAudioEditor2::Content() const { return impl_->content; }

int32_t TAudioEditor2Position::MsToSamples(int32_t ms) const { return static_cast<int32_t>(int64_t(ms) * 44100 / 1000); }
int32_t TAudioEditor2Position::SamplesToMs(int32_t s) const { return static_cast<int32_t>(int64_t(s) * 1000 / 44100); }
void TAudioEditor2Position::SetSelectionMode(int32_t) {}
void TAudioEditor2Position::SetSelectionStart(int32_t) {}
void TAudioEditor2Position::SetSelectionEnd(int32_t) {}
int32_t TAudioEditor2Position::SelectionStart() const { return 0; }
int32_t TAudioEditor2Position::SelectionEnd() const { return 0; }
bool TAudioEditor2Position::HasSelection() const { return false; }
int32_t TAudioEditor2Position::Length() const { return 0; }
int32_t TAudioEditor2Position::PlayPosition() const { return 0; }
void TAudioEditor2Position::SetPlayPosition(int32_t) {}
void TAudioEditor2Device::SetVolume(int32_t) {}
int32_t TAudioEditor2Device::Volume() const { return 65535; }
void TAudioEditor2Effects::InsertSilence(int32_t) {}
}  // namespace sonavel
