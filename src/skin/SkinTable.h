// The skin as data: every element of the window with its place, its bitmaps, how it is drawn and its hint.
// Each bitmap may have an "@2x" twin in the skin folder (MRecord1@2x.bmp), drawn on screens of twice the density.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>

namespace sonavel::skin {

// Every element of the window, in stacking order: a later element lies over an earlier one and takes the
// mouse where they overlap. The two panels and what they hold come last: they lie above everything else.
enum class Id : uint8_t {
    kClient,
    kOnAir,
    kMusicVolumeTrack,
    kVoiceVolumeTrack,
    kMusicMute,
    kVoiceMute,
    kMusicTrack,
    kVoiceTrack,
    kClipLengthLabel,
    kVoiceLengthLabel,
    kMixStop,
    kMusicStop,
    kVoiceStop,
    kRecord,
    kMixPlay,
    kMusicPlay,
    kVoicePlay,
    kMixPause,
    kMusicPause,
    kVoicePause,
    kOpen,
    kSave,
    kKeyDown,
    kKeyUp,
    kVocals,
    kMonitor,
    kClipTimeLabel,
    kVoiceTimeLabel,
    kKeyLabel,
    kMusicVolumeKnob,
    kClipStartKnob,
    kClipEndKnob,
    kVoiceVolumeKnob,
    kVoiceKnob,
    kHeader,  // panel: the title strip
    kHeaderImage,
    kMinimize,
    kClose,
    kHelp,
    kBanner,  // panel: the banner under the title strip
    kBannerImage,
    kBannerLabel,
    // Lyrics.
    kLyrics,  // the lyrics strip under the rows, shown while the song has lyrics
    kCount,
};

enum class Kind : uint8_t { kImage, kLabel, kPanel };
enum class Parent : uint8_t { kWindow, kHeader, kBanner };

// How an image element draws its bitmap.
enum Drawing : uint8_t {
    kStretched = 1,    // scaled to the element's bounds (else drawn at its own size, cut at the edges)
    kTransparent = 2,  // pixels of the bitmap's bottom-left colour are not drawn
    kHandCursor = 4,   // the element is something to click or drag
};

struct Element {
    Id id = Id::kCount;
    const char* name = nullptr;  // the widget's object name
    Kind kind = Kind::kImage;
    Parent parent = Parent::kWindow;
    QRect rect;                       // in the parent's coordinates; a label sized to its text uses only the corner
    const char* picture = nullptr;    // bitmap file of the skin folder, or nullptr
    const char* pressed = nullptr;    // shown while a mouse button is held on the element, or nullptr
    const char* alternate = nullptr;  // the second state of a two-state element (a muted row, a take running), or
                                      // nullptr
    uint8_t drawing = 0;
    const char* hint = nullptr;  // tooltip (UTF-8), one sentence on what the element does, or nullptr
};

inline constexpr QSize kWindowSize{540, 365};

// The skin's colours, for what the window draws itself (its menu, the banner's status and meter).
namespace palette {
inline constexpr QRgb kPanel = 0xff1b2437;      // the plates the controls sit on
inline constexpr QRgb kPanelEdge = 0xff6a7a9a;  // their rims
inline constexpr QRgb kLane = 0xff080c14;       // the dark lanes of the tracks and the banner
inline constexpr QRgb kAmber = 0xffffb347;      // the studio's light
inline constexpr QRgb kAmberSoft = 0xffffd28a;
inline constexpr QRgb kRecord = 0xffe8413c;  // takes and clipping
inline constexpr QRgb kText = 0xffdfe6f0;    // light text on the dark plates
}  // namespace palette
inline constexpr int kHeaderHeight = 35;

// The lyrics strip: the window grows by kLyricsGrowth under its rows while it shows; the strip's top covers the
// window's bottom edge (kLyricsOverlap rows, where the window rounds its corners) so that the two are one.
inline constexpr int kLyricsOverlap = 12;
inline constexpr int kLyricsGrowth = 60;
inline constexpr QSize kWindowSizeWithLyrics{kWindowSize.width(), kWindowSize.height() + kLyricsGrowth};

namespace layout {

// Knobs sit centred on their track; the position knobs start at the track's left end.
constexpr QRect KnobAtTrackStart(QRect track, int width, int height) {
    return {track.left(), track.top() + track.height() / 2 - height / 2, width, height};
}
// The clip's end knob has its right edge on the track's right end.
constexpr QRect KnobAtTrackEnd(QRect track, int width, int height) {
    return {track.left() + track.width() - width, track.top() + track.height() / 2 - height / 2, width, height};
}
// A volume knob hangs 5 px below its track with its centre on the track's right end (full volume).
constexpr QRect VolumeKnob(QRect track, int width, int height) {
    return {track.left() + track.width() - width / 2, track.top() + track.height() - height + 5, width, height};
}

constexpr QRect kVoiceTrack{55, 123, 430, 2};
constexpr QRect kMusicTrack{55, 247, 430, 2};
constexpr QRect kVoiceVolumeTrack{440, 63, 60, 25};
constexpr QRect kMusicVolumeTrack{440, 188, 60, 25};
constexpr QSize kTimeLabel{41, 13};
// The clip's labels read tenths of a second ("01:23.4").
constexpr QSize kClipLabel{48, 13};
// The small switches above each row's track: the music row's key and vocal reduction, the voice row's monitor.
constexpr int kMusicSwitchTop = 217;
constexpr int kVoiceSwitchTop = 91;
constexpr int kSwitchHeight = 18;
constexpr QRect kKeyDown{196, kMusicSwitchTop, 24, kSwitchHeight};
constexpr QRect kKeyLabel{222, kMusicSwitchTop, 40, kSwitchHeight};
constexpr QRect kKeyUp{264, kMusicSwitchTop, 24, kSwitchHeight};
constexpr QRect kVocals{300, kMusicSwitchTop, 84, kSwitchHeight};
constexpr QRect kMonitor{300, kVoiceSwitchTop, 84, kSwitchHeight};

}  // namespace layout

// One line per element keeps the table readable as a table.
// clang-format off
inline constexpr Element kElements[] = {
    {Id::kClient, "client", Kind::kImage, Parent::kWindow, {0, kHeaderHeight, 540, 365 - kHeaderHeight},
     "MClient.bmp", nullptr, nullptr, kStretched, nullptr},
    {Id::kOnAir, "voice.onAir", Kind::kImage, Parent::kWindow, {31, 53, 107, 35}, "MOnAirLit.bmp", nullptr, nullptr,
     kStretched, "ON AIR：录音时亮起，从录下第一个声音开始，到录音结束为止。"},
    {Id::kMusicVolumeTrack, "music.volumeTrack", Kind::kImage, Parent::kWindow, layout::kMusicVolumeTrack,
     "MVolumeTrack2.bmp", nullptr, nullptr, kStretched | kTransparent, "伴奏音量：填满的部分就是现在的音量。"},
    {Id::kVoiceVolumeTrack, "voice.volumeTrack", Kind::kImage, Parent::kWindow, layout::kVoiceVolumeTrack,
     "MVolumeTrack1.bmp", nullptr, nullptr, kStretched | kTransparent, "人声音量：填满的部分就是现在的音量。"},
    {Id::kMusicMute, "music.mute", Kind::kImage, Parent::kWindow, {402, 188, 20, 25}, "MVolumeOpen2.bmp", nullptr,
     "MVolumeClose2.bmp", kStretched | kTransparent | kHandCursor, "静音：点击关闭或打开伴奏的声音。"},
    {Id::kVoiceMute, "voice.mute", Kind::kImage, Parent::kWindow, {402, 63, 20, 25}, "MVolumeOpen1.bmp", nullptr,
     "MVolumeClose1.bmp", kStretched | kTransparent | kHandCursor, "静音：点击关闭或打开人声的声音。"},
    {Id::kMusicTrack, "music.track", Kind::kImage, Parent::kWindow, layout::kMusicTrack, "MTrack2.bmp", nullptr,
     nullptr, kStretched | kTransparent, "伴奏：两个旋钮之间是要唱的片段。"},
    {Id::kVoiceTrack, "voice.track", Kind::kImage, Parent::kWindow, layout::kVoiceTrack, "MTrack1.bmp", nullptr,
     nullptr, kStretched | kTransparent, "人声：录音时显示进度，停止时显示播放位置。"},
    {Id::kClipLengthLabel, "music.length", Kind::kLabel, Parent::kWindow, {{453, 220}, layout::kClipLabel}, nullptr,
     nullptr, nullptr, 0, "片段结束：右边的旋钮在歌曲中的位置（分:秒.十分之一秒）。"},
    {Id::kVoiceLengthLabel, "voice.length", Kind::kLabel, Parent::kWindow, {{460, 97}, layout::kTimeLabel}, nullptr,
     nullptr, nullptr, 0, "录音的长度。"},
    {Id::kMixStop, "mix.stop", Kind::kImage, Parent::kWindow, {432, 315, 30, 35}, "MStop3.bmp", "MStopD3.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "停止：停止播放合成音频，回到开头（Esc 键停止一切）。"},
    {Id::kMusicStop, "music.stop", Kind::kImage, Parent::kWindow, {301, 289, 30, 35}, "MStop2.bmp", "MStopD2.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "停止：停止播放伴奏，回到片段开头（Esc 键停止一切）。"},
    {Id::kVoiceStop, "voice.stop", Kind::kImage, Parent::kWindow, {301, 165, 30, 35}, "MStop1.bmp", "MStopD1.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "停止：停止播放录音，回到开头（Esc 键停止一切）。"},
    {Id::kRecord, "voice.record", Kind::kImage, Parent::kWindow, {184, 162, 45, 35}, "MRecord1.bmp", "MRecordD1.bmp",
     "MRecordL1.bmp", kStretched | kTransparent | kHandCursor, "录音：点击开始录音，伴奏同时播放；再次点击结束（R 键）。"},
    {Id::kMixPlay, "mix.play", Kind::kImage, Parent::kWindow, {372, 315, 30, 35}, "MPlay3.bmp", "MPlayD3.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "播放合成音频：试听人声和伴奏合在一起的效果（空格键播放或暂停最近用过的一行）。"},
    {Id::kMusicPlay, "music.play", Kind::kImage, Parent::kWindow, {241, 289, 30, 35}, "MPlay2.bmp", "MPlayD2.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "播放背景音乐：试听两个旋钮之间的片段（空格键播放或暂停最近用过的一行）。"},
    {Id::kVoicePlay, "voice.play", Kind::kImage, Parent::kWindow, {241, 165, 30, 35}, "MPlay1.bmp", "MPlayD1.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "播放录音：从旋钮所在的位置试听录音（空格键播放或暂停最近用过的一行）。"},
    {Id::kMixPause, "mix.pause", Kind::kImage, Parent::kWindow, {402, 315, 30, 35}, "MPause3.bmp", "MPauseD3.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "暂停：暂停播放合成音频，再点播放继续（空格键）。"},
    {Id::kMusicPause, "music.pause", Kind::kImage, Parent::kWindow, {271, 289, 30, 35}, "MPause2.bmp",
     "MPauseD2.bmp", nullptr, kStretched | kTransparent | kHandCursor, "暂停：暂停播放伴奏，再点播放继续（空格键）。"},
    {Id::kVoicePause, "voice.pause", Kind::kImage, Parent::kWindow, {271, 165, 30, 35}, "MPause1.bmp",
     "MPauseD1.bmp", nullptr, kStretched | kTransparent | kHandCursor, "暂停：暂停播放录音，再点播放继续（空格键）。"},
    {Id::kOpen, "music.open", Kind::kImage, Parent::kWindow, {182, 289, 45, 35}, "MOpen2.bmp", "MOpenD2.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "打开背景音乐：选择一首 MP3、WMA 或 WAV 歌曲（Ctrl+O）。"},
    {Id::kSave, "mix.save", Kind::kImage, Parent::kWindow, {460, 315, 65, 35}, "MOK3.bmp", "MOKD3.bmp", nullptr,
     kStretched | kTransparent | kHandCursor, "保存：把合成音频保存为 MP3、WMA 或 VOX 文件（Ctrl+S）。"},
    {Id::kKeyDown, "music.keyDown", Kind::kImage, Parent::kWindow, layout::kKeyDown, "MKeyDown2.bmp",
     "MKeyDownD2.bmp", nullptr, kStretched | kTransparent | kHandCursor, "降调：伴奏降低一个半音，速度不变（− 键）。"},
    {Id::kKeyUp, "music.keyUp", Kind::kImage, Parent::kWindow, layout::kKeyUp, "MKeyUp2.bmp", "MKeyUpD2.bmp", nullptr,
     kStretched | kTransparent | kHandCursor, "升调：伴奏升高一个半音，速度不变（+ 键）。"},
    {Id::kVocals, "music.vocals", Kind::kImage, Parent::kWindow, layout::kVocals, "MVocals2.bmp", "MVocalsD2.bmp",
     "MVocalsL2.bmp", kStretched | kTransparent | kHandCursor, "消除原唱：去掉歌曲中间的主唱人声，再点一次恢复原唱。"},
    {Id::kMonitor, "voice.monitor", Kind::kImage, Parent::kWindow, layout::kMonitor, "MMonitor1.bmp", "MMonitorD1.bmp",
     "MMonitorL1.bmp", kStretched | kTransparent | kHandCursor,
     "监听：边唱边在耳机里听到自己的声音；请戴耳机，用音箱会啸叫。"},
    {Id::kClipTimeLabel, "music.time", Kind::kLabel, Parent::kWindow, {{50, 220}, layout::kClipLabel}, nullptr,
     nullptr, nullptr, 0, "片段开始：左边的旋钮在歌曲中的位置（分:秒.十分之一秒）。"},
    {Id::kVoiceTimeLabel, "voice.time", Kind::kLabel, Parent::kWindow, {{50, 97}, layout::kTimeLabel}, nullptr,
     nullptr, nullptr, 0, "录音或播放到的位置。"},
    {Id::kKeyLabel, "music.key", Kind::kLabel, Parent::kWindow, layout::kKeyLabel, nullptr, nullptr, nullptr, 0,
     "音调：伴奏现在的音调，原调或升降了几个半音（−6 到 +6）。"},
    {Id::kMusicVolumeKnob, "music.volumeKnob", Kind::kImage, Parent::kWindow,
     layout::VolumeKnob(layout::kMusicVolumeTrack, 20, 20), "MVolumeSlider2.bmp", nullptr, nullptr,
     kStretched | kTransparent | kHandCursor, "音量：左右拖动调节伴奏的音量，滚轮每格 5%，双击回到 100%。"},
    {Id::kClipStartKnob, "music.clipStart", Kind::kImage, Parent::kWindow,
     layout::KnobAtTrackStart(layout::kMusicTrack, 35, 35), "MLeftSlider2.bmp", nullptr, nullptr,
     kStretched | kTransparent | kHandCursor, "选择：拖动设置片段从歌曲的哪里开始；点过的旋钮可以用 ←/→ 键每次移动一秒。"},
    {Id::kClipEndKnob, "music.clipEnd", Kind::kImage, Parent::kWindow,
     layout::KnobAtTrackEnd(layout::kMusicTrack, 35, 35), "MRightSlider2.bmp", nullptr, nullptr,
     kStretched | kTransparent | kHandCursor, "选择：拖动设置片段在歌曲的哪里结束；点过的旋钮可以用 ←/→ 键每次移动一秒。"},
    {Id::kVoiceVolumeKnob, "voice.volumeKnob", Kind::kImage, Parent::kWindow,
     layout::VolumeKnob(layout::kVoiceVolumeTrack, 20, 20), "MVolumeSlider1.bmp", nullptr, nullptr,
     kStretched | kTransparent | kHandCursor, "音量：左右拖动调节人声的音量，滚轮每格 5%，双击回到 100%。"},
    {Id::kVoiceKnob, "voice.knob", Kind::kImage, Parent::kWindow, layout::KnobAtTrackStart(layout::kVoiceTrack, 35, 35),
     "MSlider1.bmp", nullptr, nullptr, kStretched | kTransparent | kHandCursor, "录音位置：停止时拖动，选择从哪里开始播放录音；点过的旋钮可以用 ←/→ 键每次移动一秒。"},
    {Id::kHeader, "header", Kind::kPanel, Parent::kWindow, {0, 0, 540, kHeaderHeight}, nullptr, nullptr, nullptr, 0,
     nullptr},
    {Id::kHeaderImage, "header.image", Kind::kImage, Parent::kHeader, {0, 0, 540, kHeaderHeight}, "MHeader.bmp",
     nullptr, nullptr, kStretched, nullptr},
    {Id::kMinimize, "header.minimize", Kind::kImage, Parent::kHeader, {460, 6, 17, 17}, "MMinimize.bmp",
     "MMinimizeD.bmp", nullptr, kStretched | kTransparent | kHandCursor, "最小化：把窗口收到任务栏。"},
    {Id::kClose, "header.close", Kind::kImage, Parent::kHeader, {480, 6, 17, 17}, "MClose.bmp", "MCloseD.bmp",
     nullptr, kStretched | kTransparent | kHandCursor, "关闭：退出 Sonavel。"},
    {Id::kHelp, "header.help", Kind::kImage, Parent::kHeader, {500, 6, 17, 17}, "MHelp.bmp", "MHelpD.bmp", nullptr,
     kStretched | kTransparent | kHandCursor, "帮助：打开使用说明。"},
    {Id::kBanner, "banner", Kind::kPanel, Parent::kWindow, {149, 48, 240, 40}, nullptr, nullptr, nullptr, 0, nullptr},
    {Id::kBannerImage, "banner.image", Kind::kImage, Parent::kBanner, {0, 0, 240, 40}, "MNews.bmp", nullptr, nullptr,
     0, nullptr},
    {Id::kBannerLabel, "banner.label", Kind::kLabel, Parent::kBanner, {80, 10, 0, 0}, nullptr, nullptr, nullptr, 0,
     nullptr},
    // Lyrics.
    {Id::kLyrics, "lyrics.strip", Kind::kImage, Parent::kWindow,
     {0, 365 - kLyricsOverlap, 540, kLyricsOverlap + kLyricsGrowth}, "MLyrics.bmp", nullptr, nullptr, kStretched,
     "歌词：上面是正在唱的一句，唱过的字会变色，下面是下一句。"},
};
// clang-format on

static_assert(std::size(kElements) == size_t(Id::kCount), "one table line per element");

constexpr bool InIdOrder() {
    for (size_t i = 0; i < std::size(kElements); ++i) {
        if (size_t(kElements[i].id) != i) return false;
    }
    return true;
}
static_assert(InIdOrder(), "the table lists the elements in the order of their ids");

constexpr const Element& Of(Id id) { return kElements[size_t(id)]; }

}  // namespace sonavel::skin
