// Careful saves: the target decides (links, protection, owner, odd files); long names, size limits, VOX lengths.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "CodecTestSupport.h"
#include "codec/Codec.h"
#include "codec/ReplacingFile.h"

namespace sonavel {
namespace {

using namespace codectest;

// Saves a short sine over many kinds of target through EncodeFile and looks at what is left on
// disk. In the first suite a table row sets up a scene in a fresh folder, the shared test body
// saves and checks the outcome, and the row may add a check of its own. Rows run with
// ReplacingFile's unnamed files switched on and off; that switch is static, so the tests that
// change it set it back to true afterwards. Later tests cover a lowered process size limit, VOX
// lengths, IsSameFile and the refuseEmpty option.
const std::string kOld = "the good old file";
constexpr uid_t kNobody = 65534;

// Describes a link itself, not what it leads to. If lstat fails, the test is marked failed but
// goes on with a zeroed struct.
struct stat Lstat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Hidden save temporaries anywhere below dir.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Looks at the file name alone, never the folders above it. The recursive walk matters for
        // links, whose real file can lie in a subfolder such as real/.
        if (entry.path().filename().string().find(".saving-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

struct Target {
    const char* name;
    // Prepares the scene in dir and returns the path the save is asked to write.
    std::function<std::string(const ScratchDir& dir)> make;
    ErrorKind refused;  // ErrorKind::Other: the save succeeds
    // What must hold afterwards (the scene's own checks).
    std::function<void(const ScratchDir& dir, const std::string& path)> check;
    bool rootOnly = false;
};

// googletest finds this by name and argument type when it prints a parameter; without it a failed
// row would show as raw bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// The chmod comes after the write because the mode given at creation is cut by the umask, so 0664
// under 022 would come out as 0644, and because an ordinary user could not open a 0444 file for
// writing.
std::string Old(const ScratchDir& dir, const std::string& name, mode_t mode = 0644) {
    std::string path = dir.Path(name);
    WriteBytes(path, kOld);
    ::chmod(path.c_str(), mode);
    return path;
}

// The test saves 800 frames, so the frame count is what tells new from old; samples are not
// compared. An AudioError while decoding counts as no.
bool HoldsTheNewAudio(const std::string& path) {
    try {
        return DecodeFile(path).frames() == 800;
    } catch (const AudioError&) {
        return false;
    }
}

// Names also become test names, with everything but letters and digits turned into underscores, so
// they must still differ after that. A null check means the common checks are enough.
const Target kTargets[] = {
    {"a new file gets the usual permissions", [](const ScratchDir& d) { return d.Path("new.wav"); }, ErrorKind::Other,
     [](const ScratchDir&, const std::string& p) { EXPECT_EQ(Lstat(p).st_mode & 07777, 0644u); }},
    {"a private file stays private", [](const ScratchDir& d) { return Old(d, "private.wav", 0600); }, ErrorKind::Other,
     [](const ScratchDir&, const std::string& p) { EXPECT_EQ(Lstat(p).st_mode & 07777, 0600u); }},
    {"mode and group stay",
     [](const ScratchDir& d) {
         std::string p = Old(d, "group.wav", 0664);
         EXPECT_EQ(::chown(p.c_str(), 0, kNobody), 0);
         return p;
     },
     ErrorKind::Other,
     [](const ScratchDir&, const std::string& p) {
         EXPECT_EQ(Lstat(p).st_mode & 07777, 0664u);
         EXPECT_EQ(Lstat(p).st_gid, kNobody);
     },
     true},
    {"another user's file keeps its owner",
     [](const ScratchDir& d) {
         std::string p = Old(d, "theirs.wav", 0666);
         EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
         return p;
     },
     ErrorKind::Other, [](const ScratchDir&, const std::string& p) { EXPECT_EQ(Lstat(p).st_uid, kNobody); }, true},
    {"a write-protected file is refused", [](const ScratchDir& d) { return Old(d, "protected.wav", 0444); },
     ErrorKind::ReadOnly, [](const ScratchDir&, const std::string& p) { EXPECT_EQ(Lstat(p).st_mode & 07777, 0444u); }},
    {"a link is followed into another folder",
     [](const ScratchDir& d) {
         fs::create_directory(d.Path("real"));
         Old(d, "real/song.wav");
         fs::create_symlink("real/song.wav", d.Path("link.wav"));
         return d.Path("link.wav");
     },
     ErrorKind::Other,
     [](const ScratchDir& d, const std::string& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_TRUE(HoldsTheNewAudio(d.Path("real/song.wav")));
     }},
    {"a chain of links is followed",
     [](const ScratchDir& d) {
         Old(d, "end.wav", 0640);
         fs::create_symlink(d.Path("end.wav"), d.Path("middle.wav"));
         fs::create_symlink("middle.wav", d.Path("start.wav"));
         return d.Path("start.wav");
     },
     ErrorKind::Other,
     [](const ScratchDir& d, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(d.Path("start.wav")));
         EXPECT_TRUE(fs::is_symlink(d.Path("middle.wav")));
         EXPECT_TRUE(HoldsTheNewAudio(d.Path("end.wav")));
         // The mode has to come from the file at the end of the chain; a symlink's own mode on
         // Linux is 0777.
         EXPECT_EQ(Lstat(d.Path("end.wav")).st_mode & 07777, 0640u);
     }},
    {"a link to a file still to be made makes it",
     [](const ScratchDir& d) {
         fs::create_symlink("made.wav", d.Path("promise.wav"));
         return d.Path("promise.wav");
     },
     ErrorKind::Other,
     [](const ScratchDir& d, const std::string& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_TRUE(HoldsTheNewAudio(d.Path("made.wav")));
     }},
    {"links in a circle are refused",
     [](const ScratchDir& d) {
         fs::create_symlink("b.wav", d.Path("a.wav"));
         fs::create_symlink("a.wav", d.Path("b.wav"));
         return d.Path("a.wav");
     },
     ErrorKind::NotFound,
     [](const ScratchDir& d, const std::string&) { EXPECT_TRUE(fs::is_symlink(d.Path("a.wav"))); }},
    {"a pipe is refused",
     [](const ScratchDir& d) {
         // Opening a pipe for writing normally waits for a reader, so a save that opened the
         // target before looking at its type would hang here instead of failing.
         EXPECT_EQ(::mkfifo(d.Path("pipe.wav").c_str(), 0600), 0);
         return d.Path("pipe.wav");
     },
     ErrorKind::NotRegularFile,
     [](const ScratchDir&, const std::string& p) { EXPECT_TRUE(S_ISFIFO(Lstat(p).st_mode)); }},
    {"a folder is refused",
     [](const ScratchDir& d) {
         fs::create_directory(d.Path("folder.wav"));
         return d.Path("folder.wav");
     },
     ErrorKind::NotRegularFile, [](const ScratchDir&, const std::string& p) { EXPECT_TRUE(fs::is_directory(p)); }},
    {"a link to a device is refused",
     [](const ScratchDir& d) {
         fs::create_symlink("/dev/null", d.Path("null.wav"));
         return d.Path("null.wav");
     },
     ErrorKind::NotRegularFile, [](const ScratchDir&, const std::string&) { EXPECT_TRUE(fs::exists("/dev/null")); }},
    {"a missing folder is refused", [](const ScratchDir& d) { return d.Path("no/such/folder/out.wav"); },
     ErrorKind::NotFound, nullptr},
    {"a new name of 255 bytes", [](const ScratchDir& d) { return d.Path(std::string(251, 'n') + ".wav"); },
     ErrorKind::Other, nullptr},
    {"an old file with a name of 255 bytes", [](const ScratchDir& d) { return Old(d, std::string(251, 'o') + ".wav"); },
     ErrorKind::Other, nullptr},
    {"an old file named in 83 Chinese characters (253 bytes)",
     [](const ScratchDir& d) {
         std::string name;
         // The character takes three bytes in UTF-8: 83 × 3 = 249, and .wav makes 253. The usual
         // limit of 255 counts bytes, so a temporary name that adds a longer suffix would not fit.
         for (int i = 0; i < 83; ++i) name += "歌";
         return Old(d, name + ".wav");
     },
     ErrorKind::Other, nullptr},
};

class CarefulSave : public ::testing::TestWithParam<std::tuple<Target, bool>> {
protected:
    void SetUp() override {
        // Makes the mode of new files independent of the caller's umask: 0666 cut by 022 gives the
        // 0644 that the first row expects.
        oldMask_ = ::umask(022);
        codec::ReplacingFile::UseUnnamedFiles(std::get<1>(GetParam()));
    }
    void TearDown() override {
        ::umask(oldMask_);
        // Static state outlives the fixture; left at false it would carry over into later tests in
        // the same process.
        codec::ReplacingFile::UseUnnamedFiles(true);
    }
    mode_t oldMask_ = 0;
};

TEST_P(CarefulSave, TheTargetDecides) {
    const Target& target = std::get<0>(GetParam());
    if (target.rootOnly && ::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    ScratchDir dir;
    const std::string path = target.make(dir);
    const PcmBuffer pcm = MakeSine(8000, 1, 800);
    std::string before;
    std::error_code ec;
    // The circle of links makes the overload without an error code throw. Links are followed, so
    // the old content behind one is captured too. A pipe gives false and is not read, which could
    // block.
    if (fs::is_regular_file(path, ec)) before = ReadBytes(path);
    try {
        EncodeFile(path, pcm, 0, pcm.frames(), FileFormat::Wav);
        EXPECT_EQ(target.refused, ErrorKind::Other) << "the save went through";
        EXPECT_TRUE(HoldsTheNewAudio(path));
    } catch (const AudioError& e) {
        // The write-protected row expects ReadOnly even under root, whom the kernel would normally
        // let write to a 0444 file, so the refusal cannot rest on a failed open alone.
        EXPECT_EQ(e.Kind(), target.refused) << e.what();
        // Needed beside the kind check: a row meant to succeed carries Other, and an error whose
        // kind was also Other would match it.
        EXPECT_NE(target.refused, ErrorKind::Other) << e.what();
        EXPECT_EQ(e.Action(), FileAction::Save);
        EXPECT_EQ(e.File(), path);
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        if (!before.empty()) {
            EXPECT_EQ(ReadBytes(path), before) << "a refused save changed the file";
        }
    }
    if (target.check) target.check(dir, path);
    EXPECT_EQ(Leftovers(dir.Dir()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Targets, CarefulSave, ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& c : name) {
                                 // Without the cast, a negative char would be undefined input to
                                 // isalnum.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name + (std::get<1>(info.param) ? "_unnamed" : "_hidden");
                         });

// In a folder all may write to, another user's file is theirs: refused, and it keeps its content and owner.
TEST(CarefulSave, AnotherUsersFileInASharedFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    ScratchDir dir;
    fs::permissions(dir.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    const std::string shared = dir.Path("shared");
    // The chmod that follows sets the full mode whatever the umask. Its leading 1 is the sticky
    // bit: everyone may create files here, but a file can be renamed over or removed just by its
    // owner, the folder's owner or root.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string path = shared + "/song.mp3";
    WriteBytes(path, kOld);
    const PcmBuffer pcm = MakeSine(8000, 1, 800);
    // Runs in a child process, so giving up root there leaves this one able to check the result.
    // The group changes first, because after setuid the right to change it is gone. Exit codes
    // tell outcomes apart: 3 the ids did not change, 1 the save went through, 2 another error
    // kind, 0 ReadOnly. The last argument is matched against the child's stderr.
    EXPECT_EXIT(
        {
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
            try {
                EncodeFile(path, pcm, 0, pcm.frames(), FileFormat::Mp3);
                _exit(1);
            } catch (const AudioError& e) {
                std::fprintf(stderr, "%s\n", e.what());
                _exit(e.Kind() == ErrorKind::ReadOnly ? 0 : 2);
            }
        },
        ::testing::ExitedWithCode(0), "write-protected");
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(Lstat(path).st_uid, 0u);
    EXPECT_EQ(Leftovers(dir.Dir()), std::vector<std::string>());
}

// Past the session's file size limit every format fails with "file too large" instead of the
// process dying, and nothing is left but the old file.
class SizeLimit : public ::testing::TestWithParam<std::tuple<FileFormat, bool>> {};

TEST_P(SizeLimit, IsFileTooLargeAndLeavesTheOldFile) {
    const auto [format, unnamed] = GetParam();
    codec::ReplacingFile::UseUnnamedFiles(unnamed);
    // Restores the default action, which ends the process, in case the signal was already ignored;
    // the next call then has to prove itself. With the signal ignored, a write past the limit
    // fails with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
    IgnoreFileSizeSignal();
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    ScratchDir dir;
    const std::string path = dir.Path("keep.out");
    WriteBytes(path, kOld);
    // Three seconds pass the limit even as VOX: 3 × 8000 samples at two a byte are 12000 bytes,
    // against 8192.
    const PcmBuffer pcm = MakeSine(44100, 2, int64_t{44100} * 3);
    struct rlimit small = old;
    // Lowers the soft limit alone; with the hard limit untouched, an ordinary user may raise it
    // again afterwards.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ErrorKind kind = ErrorKind::Other;
    std::string message;
    try {
        EncodeFile(path, pcm, 0, pcm.frames(), format);
    } catch (const AudioError& e) {
        kind = e.Kind();
        message = e.what();
    }
    // The limit covers the whole process, so it is lifted before the checks, whose reports may go
    // to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    codec::ReplacingFile::UseUnnamedFiles(true);
    EXPECT_EQ(kind, ErrorKind::FileTooLarge) << message;
    EXPECT_NE(message.find("file too large"), std::string::npos) << message;
    EXPECT_NE(message.find("keep.out"), std::string::npos) << message;
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, SizeLimit,
                         ::testing::Combine(::testing::Values(FileFormat::Wav, FileFormat::Mp3, FileFormat::Wma,
                                                              FileFormat::Vox),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_unnamed" : "_hidden");
                         });

// VOX packs two samples into a byte: every length saves, and loads back through the normal
// load path as 8000 Hz mono.
TEST(Vox, EveryLengthSavesAndLoadsBackThroughTheNormalPath) {
    struct Case {
        int rate;
        int channels;
        int64_t frames;
        int64_t voxFrames;  // after conversion to 8000 Hz
    };
    // Expected counts follow frames × 8000 / rate: 66150 at 44100 Hz gives 12000. 22051 at 22050
    // Hz gives 8000.36, entered as 8001 and covered by the tolerance of one.
    const Case cases[] = {
        {8000, 1, 1, 1},       {8000, 1, 2, 2},          {8000, 1, 1001, 1001}, {8000, 1, 8000, 8000},
        {8000, 1, 8001, 8001}, {44100, 2, 66150, 12000}, {44100, 2, 441, 80},   {22050, 1, 22051, 8001},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz");
        const std::string path = dir.Path("odd.vox");
        EncodeFile(path, MakeSine(c.rate, c.channels, c.frames), 0, c.frames, FileFormat::Vox);
        LoadReport report;
        const PcmBuffer back = DecodeFile(path, &report);
        EXPECT_EQ(back.sampleRate, 8000);
        EXPECT_EQ(back.channels, 1);
        // One frame of difference is allowed because bytes are whole: 1001 samples need 501 bytes,
        // which load back as 1002.
        EXPECT_NEAR(static_cast<double>(back.frames()), static_cast<double>(c.voxFrames), 1.0);
        // Two samples a byte, the last one too.
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)) * 2, back.frames());
        EXPECT_FALSE(report.damaged);
        if (c.voxFrames >= 8000) {
            EXPECT_NEAR(MiddleRms(back, 0), kAmplitude / std::sqrt(2.0), 0.03);
        }
    }
    // A VOX by name that does carry a header is read for what it is.
    const std::string wavNamedVox = dir.Path("really-a-wav.VOX");
    // Taken as headerless VOX this would come back as 8000 Hz mono, so the header must win over
    // the name.
    WriteBytes(wavNamedVox, WavBytes(44100, 2, WavSample::S16, 441));
    const PcmBuffer wav = DecodeFile(wavNamedVox);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.frames(), 441);
}

TEST(SameFile, ByInodeOrByPath) {
    ScratchDir dir;
    WriteBytes(dir.Path("a.wav"), "a");
    WriteBytes(dir.Path("b.wav"), "b");
    // A second name for the same inode: resolving the paths cannot show the two equal, comparing
    // device and inode can.
    fs::create_hard_link(dir.Path("a.wav"), dir.Path("hard.wav"));
    fs::create_symlink("a.wav", dir.Path("soft.wav"));
    fs::create_directory(dir.Path("sub"));
    // In the last pair neither file exists, so there is no inode to compare and the answer has to
    // come from the paths.
    const std::pair<std::string, std::string> same[] = {
        {dir.Path("a.wav"), dir.Path("a.wav")},
        {dir.Path("a.wav"), dir.Path("sub/../a.wav")},
        {dir.Path("a.wav"), dir.Path("hard.wav")},
        {dir.Path("a.wav"), dir.Path("soft.wav")},
        {dir.Path("missing.wav"), dir.Path("sub/../missing.wav")},
    };
    const std::pair<std::string, std::string> different[] = {
        {dir.Path("a.wav"), dir.Path("b.wav")},
        {dir.Path("a.wav"), dir.Path("missing.wav")},
        {dir.Path("a.wav"), dir.Path("sub/a.wav")},
    };
    for (const auto& [a, b] : same) EXPECT_TRUE(IsSameFile(a, b)) << a << " " << b;
    for (const auto& [a, b] : different) EXPECT_FALSE(IsSameFile(a, b)) << a << " " << b;
}

TEST(SaveOptions, AFileOfNoAudioIsRefusedOnlyWhenAsked) {
    ScratchDir dir;
    const PcmBuffer pcm = MakeSine(44100, 2, 4410);
    for (const FileFormat format : {FileFormat::Wav, FileFormat::Mp3, FileFormat::Wma, FileFormat::Vox}) {
        const std::string path = dir.Path("empty." + std::to_string(static_cast<int>(format)));
        SaveOptions options;
        options.refuseEmpty = true;
        try {
            EncodeFile(path, pcm, 100, 0, format, options);
            ADD_FAILURE() << "an empty file was written";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::NothingToSave) << e.what();
        }
        EXPECT_FALSE(fs::exists(path));
        EncodeFile(path, pcm, 100, 0, format);
        EXPECT_TRUE(fs::exists(path)) << "without the option an empty result is still a file";
        // Enough frames to leave samples in every format (10 leave none at the 8000 Hz of VOX,
        // which is an empty result and refused, see below).
        EncodeFile(path, pcm, 100, 1000, format, options);
        EXPECT_GT(fs::file_size(path), 0u);
        if (format == FileFormat::Vox) {
            // The longer save has just left a file here, which would make the exists check below
            // fail.
            fs::remove(path);
            EXPECT_THROW(EncodeFile(path, pcm, 100, 10, format, options), AudioError);
            EXPECT_FALSE(fs::exists(path)) << "a VOX file of no sample is not written";
        }
    }
}

}  // namespace
}  // namespace sonavel
