// `devices`: the sound devices the studio offers to choose, as its menus list them.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "Commands.h"
#include "device/DeviceCatalog.h"
#include "device/SoundPath.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// ALSA and JACK report every device they probe on stderr while PortAudio lists them; the
// listing keeps stderr for its own errors.
class QuietStderr {
public:
    QuietStderr() {
#if defined(__unix__) || defined(__APPLE__)
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
#endif
    }
    ~QuietStderr() {
#if defined(__unix__) || defined(__APPLE__)
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
#endif
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

void PrintDevices(const char* heading, const std::string& system, const std::vector<sonavel::DeviceInfo>& devices) {
    std::printf("%s (%s):\n", heading, system.c_str());
    if (devices.empty()) std::puts("    (none)");
    for (const sonavel::DeviceInfo& device : devices) {
        std::printf("  %c %s\t%s\n", device.isDefault ? '*' : ' ', device.description.c_str(), device.id.c_str());
    }
}

}  // namespace

int RunDevicesCommand(int argc, char** /*argv*/) {
    if (argc != 1) {
        std::fputs("sonavel-mix devices: usage: sonavel-mix devices\n", stderr);
        return kExitUsage;
    }
    try {
        // The path the studio would take here, and the devices as that path offers them.
        const sonavel::SoundPath path = sonavel::ChooseSoundPath();
        sonavel::DeviceList list;
        {
            QuietStderr quiet;
            if (path != sonavel::SoundPath::kPortAudio) {
                const std::unique_ptr<sonavel::AudioDevice> card = sonavel::MakeSoundCard(path);
                list.system = sonavel::SoundPathName(path);
                list.outputs = card->ListDevices(sonavel::DeviceDirection::kOutput);
                list.inputs = card->ListDevices(sonavel::DeviceDirection::kInput);
            } else {
                list = sonavel::ListSystemDevices();
            }
        }
        std::printf("sound path: %s\n", sonavel::SoundPathName(path));
        PrintDevices("output", list.system, list.outputs);
        PrintDevices("input", list.system, list.inputs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix: %s\n", e.what());
        return 1;
    }
}
