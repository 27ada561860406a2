// 人声效果 on the real window: presets from the menu put their chain on the monitor and the mix, an installed
// plugin is chosen from 插件 and set with a slider the mouse moves (heard in the headphones), the session keeps and
// restores the chain with its values, and a missing plugin is said with its package while the reverb stands in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "app/Banner.h"
#include "app/SessionKeeper.h"
#include "app/VoiceEffectControl.h"
#include "device/VirtualDevice.h"
#include "engine/AudioHub.h"
#include "lv2/VoicePresets.h"
#include "rows/StudioModel.h"
#include "testing/WindowFixture.h"
#include "workspace/SessionFile.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using guitest::WindowOptions;

constexpr const char* kAmp = "http://lv2plug.in/plugins/eg-amp";

QAction* Item(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text || action->text().startsWith(text + QStringLiteral("（"))) return action;
    }
    return nullptr;
}

QMenu* EffectsMenu(WindowFixture& w) {
    auto* menu = w.Window().findChild<QMenu*>(QStringLiteral("menu"));
    QAction* effects = menu != nullptr ? Item(menu, QStringLiteral("人声效果")) : nullptr;
    return effects != nullptr ? effects->menu() : nullptr;
}

QString Notice(WindowFixture& w) { return w.Window().Banner().Notice()->text(); }

TEST(VoiceEffectWindow, APresetFromTheMenuStandsOnTheMonitorAndTheMixAndOriginalTakesItOff) {
    WindowFixture w;
    QMenu* effects = EffectsMenu(w);
    ASSERT_NE(effects, nullptr);
    for (const VoicePreset& preset : VoicePresets()) {
        QAction* item = Item(effects, QString::fromStdString(preset.name));
        ASSERT_NE(item, nullptr) << preset.name;
        EXPECT_EQ(item->toolTip(), QString::fromStdString(preset.summary));
    }
    EXPECT_TRUE(Item(effects, QStringLiteral("原声"))->isChecked()) << "the voice as it is at start";
    EXPECT_FALSE(Item(effects, QStringLiteral("调节…"))->isEnabled()) << "nothing to adjust";

    Item(effects, QStringLiteral("演唱会"))->trigger();
    w.Settle();
    VoiceEffectControl& control = w.Window().VoiceEffects();
    ASSERT_NE(control.LiveChain(), nullptr) << Notice(w).toStdString();
    EXPECT_EQ(w.Hub().MonitorEffect(), control.LiveChain()) << "the chain the monitor runs";
    EXPECT_EQ(control.LiveChain()->PluginCount(), int(FindVoicePreset("演唱会")->chain.plugins.size()));
    EXPECT_TRUE(w.Model().VoiceEffect() != nullptr) << "the mix makes the same chain";
    EXPECT_EQ(Notice(w), QStringLiteral("人声效果：演唱会"));
    EXPECT_TRUE(Item(effects, QStringLiteral("演唱会"))->isChecked());
    EXPECT_TRUE(Item(effects, QStringLiteral("调节…"))->isEnabled());
    // The mix's maker gives a chain of its own, not the monitor's.
    std::unique_ptr<VoiceEffect> forMix = w.Model().VoiceEffect()(44100);
    ASSERT_NE(forMix, nullptr);
    EXPECT_NE(forMix.get(), w.Hub().MonitorEffect());

    Item(effects, QStringLiteral("原声"))->trigger();
    w.Settle();
    EXPECT_EQ(w.Hub().MonitorEffect(), nullptr);
    EXPECT_EQ(control.LiveChain(), nullptr);
    EXPECT_FALSE(w.Model().VoiceEffect());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(VoiceEffectWindow, APluginFromTheListIsSetWithASliderAndHeardSoInTheHeadphonesAndKeptInTheSession) {
    WindowFixture w;
    QMenu* effects = EffectsMenu(w);
    ASSERT_NE(effects, nullptr);
    QMenu* plugins = Item(effects, QStringLiteral("插件"))->menu();
    ASSERT_NE(plugins, nullptr);
    emit plugins->aboutToShow();  // the first look finds the plugins by a job
    w.Settle();
    QAction* amp = nullptr;
    for (QAction* action : plugins->actions()) {
        if (action->data().toString() == kAmp) amp = action;
    }
    ASSERT_NE(amp, nullptr) << "lv2-examples' amplifier is listed";
    EXPECT_TRUE(amp->text().contains(QStringLiteral("单声道"))) << amp->text().toStdString();
    amp->trigger();
    w.Settle();
    VoiceEffectControl& control = w.Window().VoiceEffects();
    ASSERT_NE(control.LiveChain(), nullptr);
    EXPECT_EQ(control.Name(), QStringLiteral("自定义"));
    EXPECT_EQ(control.LiveChain()->PluginUri(0), kAmp);

    Item(effects, QStringLiteral("调节…"))->trigger();
    QWidget* controls = control.ControlsWindow();
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isVisible());
    auto* gain = controls->findChild<QSlider*>(QStringLiteral("control:0:gain"));
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controls));
    // Its default, 0 dB, on a slider from -90 to 24 dB.
    EXPECT_EQ(gain->value(), std::lround(90.0 / 114.0 * gain->maximum()));
    // Clicks on the groove right of the handle step it up, as a singer's would.
    const int before = gain->value();
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(gain->width() - 3, gain->height() / 2));
    ASSERT_GT(gain->value(), before);
    const float expectedDb = -90.0f + 114.0f * float(gain->value()) / float(gain->maximum());
    EXPECT_FLOAT_EQ(control.LiveChain()->Control(0, "gain"), expectedDb);

    // Heard so: a steady tone from the microphone comes back louder by the gain the slider set.
    constexpr float kTone = 0.05f;
    std::vector<float> capture(size_t(44100) * 2 * 2);
    for (size_t f = 0; f < capture.size() / 2; ++f)
        capture[2 * f] = capture[2 * f + 1] = kTone * float(std::sin(2 * M_PI * 330 * double(f) / 44100));
    w.Device().SetCapture(capture);
    w.Hub().SetMonitoring(true);
    const size_t from = w.Device().Output().size() / 2;
    w.Run(1000);
    float peak = 0;
    for (size_t i = 2 * (from + 4410); i < w.Device().Output().size(); ++i)
        peak = std::max(peak, std::fabs(w.Device().Output()[i]));
    EXPECT_NEAR(peak, kTone * std::pow(10.0f, expectedDb / 20), 0.002) << "gain " << expectedDb << " dB";
    w.Hub().SetMonitoring(false);

    // The session keeps the chain with the value the slider set.
    w.Window().Session().WriteNow();
    const SessionData kept = w.Window().Session().Current();
    EXPECT_EQ(kept.voiceEffect, QStringLiteral("自定义"));
    const std::optional<ChainSpec> chain = ChainFromText(kept.voiceEffectChain.toStdString());
    ASSERT_TRUE(chain.has_value());
    ASSERT_EQ(chain->plugins.size(), 1u);
    EXPECT_EQ(chain->plugins[0].uri, kAmp);
    EXPECT_EQ(chain->plugins[0].controls, (std::vector<std::pair<std::string, float>>{{"gain", expectedDb}}));
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A session written with a voice effect: the window comes back with it, as it was set or with a stand-in.
WindowOptions WithSession(const QString& name, const QString& chain) {
    return WindowOptions().Prepare([name, chain](const QString& root) {
        QDir().mkpath(root);
        SessionData d;
        d.voiceEffect = name;
        d.voiceEffectChain = chain;
        QFile file(QDir(root).filePath(QStringLiteral("Session.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SessionFile::Encode(d));
    });
}

TEST(VoiceEffectWindow, ASessionComesBackWithItsChainAndAMissingPluginIsSaidWithItsPackage) {
    {
        WindowFixture w(WithSession(QStringLiteral("温暖"), QStringLiteral("%1 gain=-6\n").arg(kAmp)));
        w.Settle();
        VoiceEffectControl& control = w.Window().VoiceEffects();
        EXPECT_EQ(control.Name(), QStringLiteral("温暖"));
        ASSERT_NE(control.LiveChain(), nullptr);
        EXPECT_EQ(control.LiveChain()->PluginUri(0), kAmp) << "the chain as kept, not the preset's own";
        EXPECT_EQ(control.LiveChain()->Control(0, "gain"), -6.0f);
        EXPECT_EQ(w.Hub().MonitorEffect(), control.LiveChain());
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
    {
        WindowFixture w(
            WithSession(QStringLiteral("KTV"), QStringLiteral("http://calf.sourceforge.net/plugins/Gone\n")));
        w.Settle();
        VoiceEffectControl& control = w.Window().VoiceEffects();
        EXPECT_EQ(control.Name(), QStringLiteral("KTV"));
        EXPECT_EQ(control.LiveChain(), nullptr);
        EXPECT_NE(w.Hub().MonitorEffect(), nullptr) << "the built-in reverb stands in";
        const QString notice = Notice(w);
        EXPECT_TRUE(notice.contains(QStringLiteral("calf-plugins")) && notice.contains(QStringLiteral("内置混响")))
            << notice.toStdString();
    }
}

}  // namespace
}  // namespace sonavel
