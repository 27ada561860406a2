// What the microphone test says at its end: whether the singer is heard, too quietly, too loudly, or not at all.
#pragma once

#include <QString>

#include "engine/AudioHub.h"

namespace sonavel {

// The peaks a singer's test is judged by, in dBFS. Below kSilentBelowDb the input is the noise floor of a card
// with nothing plugged in or a muted microphone; below kQuietBelowDb a voice leaves most of the meter empty and
// a take needs a lot of gain later; from kLoudFromDb a louder note than the test's will clip; at kClippingFromDb
// (or with samples at full scale) the card cuts the loud notes off.
inline constexpr double kSilentBelowDb = -60.0;
inline constexpr double kQuietBelowDb = -30.0;
inline constexpr double kLoudFromDb = -3.0;
inline constexpr double kClippingFromDb = -0.1;

enum class MicLevel { kSilent, kQuiet, kGood, kLoud, kClipping };

MicLevel JudgeMic(const InputCheckResult& heard);

// The banner's sentence: the verdict (听得到 / 太小 / 太大 / 太大（削波） / 没有声音), the peak in dBFS and what to do.
QString MicVerdict(const InputCheckResult& heard);

}  // namespace sonavel
