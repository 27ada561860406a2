// Broken inputs and failing saves: each is a clear AudioError naming the file, and nothing good is lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "CodecTestSupport.h"
#include "codec/Codec.h"

namespace sonavel {
namespace {

using namespace codectest;

// Makes one second of stereo MP3 with the codec under test, so the damaged MP3 cases start from
// real encoder output. It leaves valid.mp3 in the scratch folder beside the case's own file.
std::string ValidMp3(const ScratchDir& dir) {
    const std::string path = dir.Path("valid.mp3");
    EncodeFile(path, MakeSine(44100, 2, 44100), 0, 44100, FileFormat::Mp3);
    return ReadBytes(path);
}

enum class Expect { Error, Loads };

// One row of the table: make puts the broken input at path, or deliberately puts nothing there,
// and expect says which branch of the test judges it. The folder is passed too, for rows that must
// first build a valid file to damage.
struct BadInput {
    const char* name;  // the file's name; the message must carry it
    Expect expect;
    int64_t framesAtMost;  // for inputs that load: the audio cannot be longer than this
    std::function<void(const ScratchDir&, const std::string& path)> make;
};

const BadInput kBadInputs[] = {
    {"empty.mp3", Expect::Error, 0, [](const ScratchDir&, const std::string& p) { WriteBytes(p, ""); }},
    {"empty.wav", Expect::Error, 0, [](const ScratchDir&, const std::string& p) { WriteBytes(p, ""); }},
    {"text.mp3", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) { WriteBytes(p, "These are the lyrics, not a song.\n"); }},
    {"noise.wav", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) {
         std::string bytes(4096, '\0');
         // The fixed seed gives the same noise on every run, so a failure can be repeated.
         std::mt19937 random(7);
         for (char& b : bytes) b = static_cast<char>(random());
         WriteBytes(p, bytes);
     }},
    {"header-cut.wav", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) {
         // 20 bytes end right after the fmt chunk's size field, so the chunk is announced but none
         // of its contents follow.
         WriteBytes(p, WavBytes(44100, 2, WavSample::S16, 1000).substr(0, 20));
     }},
    {"header-cut.mp3", Expect::Error, 0,
     [](const ScratchDir& d, const std::string& p) { WriteBytes(p, ValidMp3(d).substr(0, 60)); }},
    {"zero-channels.wav", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) {
         std::string bytes = WavBytes(44100, 2, WavSample::S16, 1000);
         // Bytes 22 and 23 hold the channel count in the header WavBytes writes.
         bytes[22] = bytes[23] = 0;
         WriteBytes(p, bytes);
     }},
    {"zero-rate.wav", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) {
         std::string bytes = WavBytes(44100, 2, WavSample::S16, 1000);
         // Bytes 24 to 27 are the sample rate and 28 to 31 the byte rate derived from it; both are
         // cleared so that neither can stand in for the other.
         for (int i = 24; i < 32; ++i) bytes[i] = 0;
         WriteBytes(p, bytes);
     }},
    {"missing.wav", Expect::Error, 0, [](const ScratchDir&, const std::string&) {}},
    {"folder.wav", Expect::Error, 0, [](const ScratchDir&, const std::string& p) { fs::create_directory(p); }},
    {"pipe.wav", Expect::Error, 0,
     [](const ScratchDir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    // Damaged but usable: what is there loads, and nothing is allocated from the header's claims.
    {"half.mp3", Expect::Loads, 44100,
     [](const ScratchDir& d, const std::string& p) {
         const std::string bytes = ValidMp3(d);
         WriteBytes(p, bytes.substr(0, bytes.size() / 2));
     }},
    {"data-cut.wav", Expect::Loads, 500,
     [](const ScratchDir&, const std::string& p) {
         // The header still claims 4000 bytes of samples, but only 2000 follow it. At 4 bytes per
         // stereo frame that leaves 500 frames.
         WriteBytes(p, WavBytes(44100, 2, WavSample::S16, 1000).substr(0, 44 + 2000));
     }},
    {"lying-sizes.wav", Expect::Loads, 1000,
     [](const ScratchDir&, const std::string& p) {
         // The header claims almost 4 GiB while 1000 frames are present. The data size stays 36
         // below the RIFF size, so the two claims agree with each other and only the file's length
         // contradicts them.
         WriteBytes(p, WavBytes(44100, 2, WavSample::S16, 1000, 0xFFFFFFF0, 0xFFFFFFF0 - 36));
     }},
    {"short-sizes.wav", Expect::Loads, 1000,
     [](const ScratchDir&, const std::string& p) { WriteBytes(p, WavBytes(44100, 2, WavSample::S16, 1000, 10, 8)); }},
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, AreAClearErrorOrLoadWhatIsThere) {
    const BadInput& input = GetParam();
    ScratchDir dir;
    const std::string path = dir.Path(input.name);
    input.make(dir, path);
    if (input.expect == Expect::Error) {
        try {
            DecodeFile(path);
            // FAIL records the failure and returns from the test; it is not an AudioError, so the
            // handler below does not take it for the expected one.
            FAIL() << "no error for " << input.name;
        } catch (const AudioError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(input.name), std::string::npos) << message;
            // The message has to fit on one line, so text passed on from a library must not bring
            // line breaks with it.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    } else {
        const PcmBuffer pcm = DecodeFile(path);
        EXPECT_LE(pcm.frames(), input.framesAtMost);
        EXPECT_EQ(pcm.samples.size(), static_cast<size_t>(pcm.frames() * pcm.channels));
        // Capacity is checked rather than size, because memory reserved from a header's claim
        // would not show in the size. The largest allowed result, 44100 stereo frames, needs
        // 176400 bytes, so 2 MiB leaves room for vector growth but not for a claim of gigabytes.
        EXPECT_LE(pcm.samples.capacity() * sizeof(int16_t), size_t{2} << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(kBadInputs), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // GoogleTest allows only letters, digits and underscores in these names. The extension
        // stays in, so empty.mp3 and empty.wav become empty_mp3 and empty_wav and remain distinct.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

TEST(HugeInput, MoreFramesThanPositionsCanAddressIsAnError) {
    ScratchDir dir;
    const std::string path = dir.Path("huge.wav");
    // 8-bit mono: one byte per frame. The file is sparse, so it costs no disk.
    const int64_t frames = int64_t{INT32_MAX} + 4096;
    // Writes just the header, with the sizes the file will have once it is extended. Both still
    // fit the 32-bit fields: 2147483647 + 4096 is about half their range.
    WriteBytes(path, WavBytes(8000, 1, WavSample::U8, 0, 36 + frames, frames));
    // Growing the file makes its real length match the header, so the frame count alone is left as
    // a reason to refuse it.
    fs::resize_file(path, 44 + static_cast<uintmax_t>(frames));
    try {
        DecodeFile(path);
        FAIL() << "a file of " << frames << " frames loaded";
    } catch (const AudioError& e) {
        EXPECT_NE(std::string(e.what()).find("huge.wav"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
    }
}

// A WMA whose header claims an absurd length, its play duration patched as a fuzzer would: it loads
// all it holds and says it is damaged, naming no length of the header's (the claim passes int64 once
// turned into milliseconds, or is more than the file's bytes can hold).
TEST(AbsurdLength, AWmaHeaderClaimingAnyLengthLoadsWhatItHolds) {
    ScratchDir dir;
    const std::string valid = dir.Path("valid.wma");
    EncodeFile(valid, MakeSine(44100, 2, 44100), 0, 44100, FileFormat::Wma);
    const std::string bytes = ReadBytes(valid);
    LoadReport wholeReport;
    // The undamaged file is decoded first to give the frame count and decoded length that the
    // patched copies must reproduce.
    const PcmBuffer whole = DecodeFile(valid, &wholeReport);
    ASSERT_FALSE(wholeReport.damaged);
    // ASF's file properties object; its play duration (in 100 ns) lies 64 bytes into it.
    const std::string fileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    const size_t at = bytes.find(fileProperties);
    ASSERT_NE(at, std::string::npos);
    // The smallest value, 2^50 units of 100 ns, is about 1303 days: it survives conversion to
    // milliseconds but is absurd for a file holding one second.
    for (const uint64_t playTime : {uint64_t{INT64_MAX}, uint64_t{1} << 62, uint64_t{1} << 50}) {
        SCOPED_TRACE(playTime);
        std::string patched = bytes;
        // Overwrites the 8-byte field in place, low byte first, so the file's length and all other
        // offsets stay the same.
        for (size_t i = 0; i < 8; ++i) patched[at + 64 + i] = static_cast<char>(playTime >> (8 * i));
        const std::string path = dir.Path("absurd.wma");
        WriteBytes(path, patched);
        LoadReport report;
        const PcmBuffer pcm = DecodeFile(path, &report);
        EXPECT_EQ(pcm.frames(), whole.frames());
        EXPECT_TRUE(report.damaged);
        EXPECT_EQ(report.expectedMs, -1);
        // The text is built from the whole file's decodedMs, so it matches only if the patched
        // copy decodes to the same length.
        EXPECT_EQ(report.Warning(),
                  "damaged: decoded " + std::to_string(wholeReport.decodedMs) + " ms, parts of it could not be read");
    }
}

TEST(DecodeVoxFile, MissingFileAndFolderAreErrors) {
    ScratchDir dir;
    EXPECT_THROW(DecodeVoxFile(dir.Path("missing.vox")), AudioError);
    EXPECT_THROW(DecodeVoxFile(dir.Dir().string()), AudioError);
}

// ---- failing saves leave the old file as it was -------------------------------------------------

struct SaveFormat {
    FileFormat format;
    const char* target;
};

constexpr SaveFormat kSaveFormats[] = {
    {FileFormat::Wav, "keep.wav"},
    {FileFormat::Mp3, "keep.mp3"},
    {FileFormat::Wma, "keep.wma"},
    {FileFormat::Vox, "keep.vox"},
};

class SaveFailure : public ::testing::TestWithParam<SaveFormat> {
protected:
    // Runs a save that must fail with an AudioError naming the target and containing reasonPart,
    // then checks the folder. If the save succeeds, FAIL returns from this helper only: the checks
    // below are skipped, but the calling test goes on and can still undo its setup.
    void ExpectTargetKept(const std::function<void()>& save, const char* reasonPart) {
        try {
            save();
            FAIL() << "the save succeeded";
        } catch (const AudioError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(GetParam().target), std::string::npos) << message;
            EXPECT_NE(message.find(reasonPart), std::string::npos) << message;
        }
        EXPECT_EQ(ReadBytes(target_), kOld);
        // The folder must hold one entry, the target itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Dir()), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
    }

    void SetUp() override {
        target_ = dir_.Path(GetParam().target);
        WriteBytes(target_, kOld);
    }

    const std::string kOld = "the good old file";
    ScratchDir dir_;
    std::string target_;
};

TEST_P(SaveFailure, FullDiskMidwayKeepsTheOldFile) {
    // A file size limit makes the writes fail part way, as a full disk does (also for root).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write return an error instead, so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit changes. The hard limit stays, which is what lets an ordinary user raise
    // the soft one again afterwards.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The audio must be long enough to pass 8192 bytes in each format, or the save would succeed.
    // As WAV, three seconds of 16-bit stereo are 529200 bytes.
    const PcmBuffer pcm = MakeSine(44100, 2, 44100 * 3);
    ExpectTargetKept([&] { EncodeFile(target_, pcm, 0, pcm.frames(), GetParam().format); }, "writing failed");
    // The limit holds for the whole process, later tests included. It is lifted before the signal
    // handler returns, so no write can meet the limit while the default action is in force.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_P(SaveFailure, UnwritableFolderKeepsTheOldFile) {
    const PcmBuffer pcm = MakeSine(8000, 1, 800);
    if (geteuid() != 0) {
        // Without write permission no file can be created or renamed in the folder, while read and
        // execute still let the checks list it and read the target.
        fs::permissions(dir_.Dir(), fs::perms::owner_read | fs::perms::owner_exec);
        ExpectTargetKept([&] { EncodeFile(target_, pcm, 0, pcm.frames(), GetParam().format); }, "not writable");
        fs::permissions(dir_.Dir(), fs::perms::owner_all);
        return;
    }
    // Root writes anywhere: save as an ordinary user, in a child process, into root's folder.
    // The file itself may be changed by anyone, so that the folder is what stands in the way.
    fs::permissions(dir_.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    // The child gives up the group before the user, since it could no longer change its group once
    // it is not root. Its exit code tells the outcomes apart: 0 for the right error, 1 for a save
    // that succeeded, 2 for a wrong message, 3 if the identity could not be changed.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            try {
                EncodeFile(target_, pcm, 0, pcm.frames(), GetParam().format);
                // _exit leaves without running destructors, so the child does not delete the
                // scratch folder that the parent still checks.
                _exit(1);
            } catch (const AudioError& e) {
                const std::string message = e.what();
                // EXPECT_EXIT matches its "not writable" pattern against the child's stderr, so
                // the message has to be printed there.
                std::fprintf(stderr, "%s\n", message.c_str());
                _exit(message.find("not writable") != std::string::npos &&
                              message.find(GetParam().target) != std::string::npos
                          ? 0
                          : 2);
            }
        },
        ::testing::ExitedWithCode(0), "not writable");
    EXPECT_EQ(ReadBytes(target_), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Dir()), fs::directory_iterator()), 1);
}

TEST_P(SaveFailure, RangeOutsideTheContentKeepsTheOldFile) {
    const PcmBuffer pcm = MakeSine(8000, 1, 800);
    // Start 700 plus 200 frames ends at 900, past the 800 the buffer holds.
    ExpectTargetKept([&] { EncodeFile(target_, pcm, 700, 200, GetParam().format); }, "outside");
}

// Names each case by its extension: dropping the 5 characters of "keep." turns keep.wav into wav.
INSTANTIATE_TEST_SUITE_P(Formats, SaveFailure, ::testing::ValuesIn(kSaveFormats),
                         [](const auto& info) { return std::string(info.param.target).substr(5); });

TEST(SaveTarget, MissingFolderOrAFolderInTheWayIsAnError) {
    ScratchDir dir;
    const PcmBuffer pcm = MakeSine(8000, 1, 800);
    EXPECT_THROW(EncodeFile(dir.Path("no/such/folder/out.wav"), pcm, 0, 800, FileFormat::Wav), AudioError);
    fs::create_directory(dir.Path("taken.mp3"));
    EXPECT_THROW(EncodeFile(dir.Path("taken.mp3"), pcm, 0, 800, FileFormat::Mp3), AudioError);
    // The failed save must not have removed or replaced the folder that had the target's name.
    EXPECT_TRUE(fs::is_directory(dir.Path("taken.mp3")));
}

}  // namespace
}  // namespace sonavel
