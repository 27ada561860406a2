// The words the device back ends share about a chosen device: its direction, its server prefix, its notice.
#pragma once

#include <string>

#include "device/DeviceCatalog.h"

namespace sonavel::device {

inline const char* DirectionWord(DeviceDirection direction) {
    return direction == DeviceDirection::kOutput ? "output" : "input";
}

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The notice for a chosen device that cannot be used: `what` says why, e.g. "is gone".
inline DeviceNotice ChosenDeviceNotice(DeviceDirection direction, const std::string& chosenId,
                                       const std::string& what) {
    return {direction, chosenId,
            std::string("The chosen ") + DirectionWord(direction) + " device \"" + chosenId + "\" " + what +
                "; the default " + DirectionWord(direction) + " is used."};
}

}  // namespace sonavel::device
