// The staged clip render: raw working files written and read in blocks, the vocal reduction and
// the key shift run over them pass by pass.
#include "dsp/StagedClip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "codec/Errors.h"
#include "codec/FileHandle.h"
#include "codec/SaveStream.h"

namespace sonavel::dsp {

namespace {

// Frames moved per step, so working memory stays the same however long the clip is: for stereo
// 16-bit frames a block is 16384 * 2 * 2 = 65536 bytes.
constexpr int64_t kBlockFrames = 16384;
// The key shift takes about twice as long as the vocal reduction (as in the held render).
constexpr double kVocalShare = 0.35;

// A failed call may leave errno at 0, which would read as success in the message, so EIO stands in
// for it.
[[noreturn]] void FailOnFile(const char* what, const std::string& path, int error) {
    if (error == 0) error = EIO;
    codec::Fail(codec::KindOfErrno(error), what, path, codec::SystemErrorText(error));
}

// A working file of raw values, read back in order.
template <typename T>
class RawReader {
public:
    explicit RawReader(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "rb")) {
        if (!file_) FailOnFile("Cannot open", path_, errno);
    }
    // Exactly count values into out.
    void Read(T* out, int64_t count) {
        // Cleared first so that an errno left by some earlier call is not reported as the cause of
        // this read's failure.
        errno = 0;
        if (count > 0 && std::fread(out, sizeof(T), size_t(count), file_.get()) != size_t(count)) {
            if (std::ferror(file_.get())) FailOnFile("Cannot open", path_, errno);
            // A short read without a stream error means the file holds fewer values than asked
            // for. Callers ask for exact counts, so this is a failure and not a normal end.
            codec::Fail(ErrorKind::Other, "Cannot open", path_, "the working file ended before its last frame");
        }
    }

private:
    // Declared before file_, since members are initialised in this order and file_ opens path_.
    std::string path_;
    cfile::FilePtr file_;
};

}  // namespace

// The whole render happens here, each pass reading the file the pass before it wrote. Afterwards
// the result is either source_ (16-bit, interleaved) or, when the key was shifted, the float files
// in shifted_ together with scale_; Open tells the two apart by whether shifted_ is empty.
StagedClipRender::StagedClipRender(const PullFrames& read, int rate, int channels, ClipSettings settings,
                                   const std::string& folder, const RenderControl& control)
    : shape_{rate, channels, 0}, folder_(folder) {
    // Checked before any work is done, rather than after the copy.
    CheckKeyShift(settings.keySemitones);
    // The name is recorded before the file exists, so the destructor covers it from then on. The
    // path is returned as a copy, which stays valid when files_ grows.
    auto newFile = [this](const std::string& name) {
        files_.push_back(folder_ + "/clip-" + name + ".raw");
        return files_.back();
    };
    source_ = newFile("original");
    std::vector<int16_t> block(size_t(kBlockFrames * channels));
    {
        codec::SaveStream clip(source_, source_);
        // The length is not known beforehand: a read of 0 frames ends the copy, and shape_.frames
        // is the sum of what came.
        while (const int64_t got = read(block.data(), kBlockFrames)) {
            control.ThrowIfCancelled();
            clip.Write(block.data(), sizeof(int16_t), size_t(got * channels));
            shape_.frames += got;
        }
        // Closed before the passes below open the same path for reading.
        clip.Close();
    }
    const int64_t frames = shape_.frames;
    // An empty clip is left as it is, without a notice about what it holds.
    if (frames == 0) return;
    const bool shift = settings.keySemitones != 0;

    if (settings.reduceVocals) {
        // With both steps the reduction fills the first 0.35 of the progress: halfway through it
        // reports 0.175, and halfway through the shift 0.35 + 0.65 * 0.5 = 0.675.
        const RenderControl stage = shift ? control.Stage(0.0, kVocalShare) : control;
        // Only two channels can be compared and reduced, so any other count takes the kMono
        // outcome unread. The literal 2 in the reads below relies on this.
        bool oneSound = channels != 2;
        if (!oneSound) {
            OneSoundMeter meter;
            RawReader<int16_t> in(source_);
            for (int64_t done = 0; done < frames;) {
                const int64_t n = std::min(kBlockFrames, frames - done);
                in.Read(block.data(), n * 2);
                meter.Add(block.data(), n);
                done += n;
            }
            oneSound = meter.OneSound();
        }
        vocals_ = VocalOutcome::kMono;
        if (!oneSound) {
            const std::string reduced = newFile("reduced");
            VocalStreamReducer reducer(rate, frames);
            RawReader<int16_t> in(source_);
            codec::SaveStream out(reduced, reduced);
            std::vector<int16_t> taken(size_t(kBlockFrames * 2));
            for (int64_t done = 0; done < frames;) {
                stage.ThrowIfCancelled();
                const int64_t n = std::min(kBlockFrames, frames - done);
                in.Read(block.data(), n * 2);
                reducer.Put(block.data(), n);
                // Drained after each Put until nothing is ready, as one Put need not yield exactly
                // one block. Later passes read shape_.frames frames from this file, so it must end
                // up with that many.
                while (const int64_t t = reducer.Take(taken.data(), kBlockFrames))
                    out.Write(taken.data(), sizeof(int16_t), size_t(t * 2));
                done += n;
                stage.Report(double(done) / double(frames));
            }
            out.Close();
            // Hardly anything was centred: the clip stays as it was.
            vocals_ = reducer.FoundCentre() ? VocalOutcome::kReduced : VocalOutcome::kNothingCentred;
            if (vocals_ == VocalOutcome::kReduced) {
                // The clip as it came is read no more.
                std::remove(source_.c_str());
                source_ = reduced;
            } else {
                // source_ still names the original here, so the shift or Open goes on from the
                // untouched clip.
                std::remove(reduced.c_str());
            }
        }
        notice_ = VocalNotice(vocals_);
    }

    if (shift) {
        const RenderControl stage = settings.reduceVocals ? control.Stage(kVocalShare, 1.0) : control;
        const std::vector<KeyGroup> groups = KeyGroups(channels);
        std::vector<float> peaks(groups.size(), 0.0f);
        std::vector<std::unique_ptr<codec::SaveStream>> writers;
        for (size_t g = 0; g < groups.size(); ++g) {
            shifted_.push_back(newFile("shifted" + std::to_string(g + 1)));
            writers.push_back(std::make_unique<codec::SaveStream>(shifted_.back(), shifted_.back()));
        }
        // Every call opens the file anew with its own position and buffer, so groups reading on
        // different threads share nothing. The shared pointers are there because std::function
        // needs a callable that can be copied.
        const OpenClipReading open = [source = source_, channels] {
            auto in = std::make_shared<RawReader<int16_t>>(source);
            auto frames16 = std::make_shared<std::vector<int16_t>>();
            return ClipReading([in, frames16, channels](int64_t n) {
                frames16->resize(size_t(n * channels));
                in->Read(frames16->data(), n * channels);
                return static_cast<const int16_t*>(frames16->data());
            });
        };
        // Each group's sink runs on its group's thread and touches only its own file and peak.
        auto sinks = [&](const KeyGroup& group) {
            // Slot 0 belongs to the group that starts at channel 0 and slot 1 to the other, which
            // holds for at most two groups, in the order KeyGroups gives them.
            const size_t g = group.first == 0 ? 0 : 1;
            codec::SaveStream* writer = writers[g].get();
            float* peak = &peaks[g];
            auto interleaved = std::make_shared<std::vector<float>>();
            return PutShifted([writer, peak, interleaved, count = group.count](const float* const* planar, int64_t n) {
                interleaved->resize(size_t(n * count));
                for (int64_t f = 0; f < n; ++f) {
                    for (int c = 0; c < count; ++c) {
                        const float v = planar[c][f];
                        (*interleaved)[size_t(f * count + c)] = v;
                        *peak = std::max(*peak, std::fabs(v));
                    }
                }
                writer->Write(interleaved->data(), sizeof(float), size_t(n * count));
            });
        };
        ShiftKeyGroups(shape_, settings.keySemitones, open, sinks, stage);
        for (auto& writer : writers) writer->Close();
        // One scale from the loudest group, applied to all of them, keeps the balance between
        // channels. It is known only once every frame is rendered, which is why the files hold
        // unscaled floats.
        scale_ = KeyShiftScale(*std::max_element(peaks.begin(), peaks.end()));
        // The unshifted frames are read no more.
        for (const std::string& file : files_) {
            if (std::find(shifted_.begin(), shifted_.end(), file) == shifted_.end()) std::remove(file.c_str());
        }
    }
    control.Report(1.0);
}

StagedClipRender::~StagedClipRender() {
    // Some names were already removed during the render; removing them again merely fails, and the
    // result is ignored.
    for (const std::string& file : files_) std::remove(file.c_str());
}

// Each call starts a separate reading from the first frame, with its own open files and its own
// count of frames left.
PullFrames StagedClipRender::Open() const {
    const int channels = shape_.channels;
    auto left = std::make_shared<int64_t>(shape_.frames);
    if (shape_.frames == 0) return [](int16_t*, int64_t) { return int64_t(0); };
    if (shifted_.empty()) {
        auto in = std::make_shared<RawReader<int16_t>>(source_);
        return [in, left, channels](int16_t* out, int64_t maxFrames) {
            // Capped by what is left, so the end shows as 0: a clip of 20000 frames read 16384 at
            // a time gives 16384, 3616, then 0.
            const int64_t n = std::min(maxFrames, *left);
            in->Read(out, n * channels);
            *left -= n;
            return n;
        };
    }
    // The groups' float frames, turned into 16-bit frames under the one scale of the whole render.
    struct Reading {
        std::vector<std::unique_ptr<RawReader<float>>> groups;
        std::vector<float> block;
    };
    auto reading = std::make_shared<Reading>();
    for (const std::string& file : shifted_) reading->groups.push_back(std::make_unique<RawReader<float>>(file));
    const std::vector<KeyGroup> groups = KeyGroups(channels);
    return [reading, left, channels, groups, scale = scale_](int16_t* out, int64_t maxFrames) {
        const int64_t n = std::min(maxFrames, *left);
        for (size_t g = 0; g < groups.size(); ++g) {
            const int count = groups[g].count;
            reading->block.resize(size_t(n * count));
            reading->groups[g]->Read(reading->block.data(), n * count);
            for (int64_t f = 0; f < n; ++f) {
                for (int c = 0; c < count; ++c) {
                    // Puts the group's channels back in their places in the full frame: in a
                    // stereo clip, frame 2 of a one-channel group with first = 1 goes to out[2 * 2
                    // + 1 + 0] = out[5].
                    out[f * channels + groups[g].first + c] =
                        KeyShiftSample(reading->block[size_t(f * count + c)], scale);
                }
            }
        }
        *left -= n;
        return n;
    };
}

}  // namespace sonavel::dsp
