// The sound path at start: SONAVEL_SOUND_PATH forces each path whatever answers, and a path's card says its name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "device/SoundPath.h"

namespace sonavel {
namespace {

TEST(SoundPath, EachForcedPathIsTakenAndItsCardNamesIt) {
    struct Case {
        const char* forced;
        SoundPath path;
        const char* name;
    };
    const Case cases[] = {
        {"pipewire", SoundPath::kPipeWire, "PipeWire"},
        {"pulse", SoundPath::kPulseAudio, "PulseAudio"},
        {"portaudio", SoundPath::kPortAudio, "PortAudio"},
    };
    const char* before = std::getenv("SONAVEL_SOUND_PATH");
    const std::string saved = before != nullptr ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced);
        ASSERT_EQ(setenv("SONAVEL_SOUND_PATH", c.forced, 1), 0);
        const SoundPath path = ChooseSoundPath();
        EXPECT_EQ(path, c.path);
        EXPECT_STREQ(SoundPathName(path), c.name);
        // The card is made without touching a sound system; what it calls its path is the same.
        EXPECT_STREQ(MakeSoundCard(path)->PathName(), c.name);
    }
    if (before != nullptr) {
        setenv("SONAVEL_SOUND_PATH", saved.c_str(), 1);
    } else {
        unsetenv("SONAVEL_SOUND_PATH");
    }
}

}  // namespace
}  // namespace sonavel
