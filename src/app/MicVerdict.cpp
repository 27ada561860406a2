// The microphone test's verdict from the loudest sample it heard.
#include "app/MicVerdict.h"

#include <cmath>

namespace sonavel {

// Sorts a heard input into one of five levels, then words that level for the singer with the peak.
// Clipping is tested first, so a set clipped flag wins even over zero frames.
MicLevel JudgeMic(const InputCheckResult& heard) {
    if (heard.clipped || heard.peakDb >= kClippingFromDb) return MicLevel::kClipping;
    if (heard.frames <= 0 || heard.peakDb < kSilentBelowDb) return MicLevel::kSilent;
    if (heard.peakDb < kQuietBelowDb) return MicLevel::kQuiet;
    if (heard.peakDb >= kLoudFromDb) return MicLevel::kLoud;
    return MicLevel::kGood;
}

QString MicVerdict(const InputCheckResult& heard) {
    // Shown to a tenth; a peak a hair under full scale reads 0.0, not -0.0.
    double shownDb = std::round(heard.peakDb * 10) / 10;
    // Negative zero compares equal to 0, so this assignment drops the sign: -0.04 rounds to -0.0
    // and prints 0.0.
    if (shownDb == 0) shownDb = 0;
    const QString peak =
        heard.frames <= 0 ? QStringLiteral("没有收到输入") : QStringLiteral("峰值 %1 dBFS").arg(shownDb, 0, 'f', 1);
    // Judged on the unrounded peak: -3.04 is shown as -3.0 yet still counts as good.
    switch (JudgeMic(heard)) {
        case MicLevel::kClipping:
            return QStringLiteral("麦克风测试：太大（削波），%1。请离远一点或调低录音音量。").arg(peak);
        case MicLevel::kSilent:
            return QStringLiteral("麦克风测试：没有声音，%1。请检查麦克风和录音设备。").arg(peak);
        case MicLevel::kLoud:
            return QStringLiteral("麦克风测试：太大，%1，再响会削波。请离远一点或调低音量。").arg(peak);
        case MicLevel::kQuiet:
            return QStringLiteral("麦克风测试：太小，%1。请靠近麦克风或调高录音音量。").arg(peak);
        // Leaves the switch for the final return, which also covers a value outside the enum.
        case MicLevel::kGood:
            break;
    }
    return QStringLiteral("麦克风测试：听得到，%1。可以录音了。").arg(peak);
}

}  // namespace sonavel
