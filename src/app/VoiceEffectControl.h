// 人声效果 in the studio: the named voice effects and the installed LV2 effects in the menu, the chain built by a
// job and put on the monitor and the mix, and a window of sliders for its controls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "lv2/ChainSpec.h"
#include "lv2/Lv2Chain.h"
#include "signal/VoiceReverb.h"

class QMenu;
class QWidget;

namespace sonavel {

class AudioHub;
class BusyWork;
class StudioMenu;
class StudioModel;

// GUI thread. The chain is built off it (the plugins' scan and instantiation) and swapped into the monitor without
// a wait; the mix makes its own from the same words.
class VoiceEffectControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QWidget& window;  // the sliders' window stays above it
        AudioHub& hub;
        StudioModel& model;  // the mix's voice effect, and the banner's notices
        BusyWork& busy;
    };
    explicit VoiceEffectControl(const Parts& parts, QObject* parent = nullptr);
    ~VoiceEffectControl() override;

    // 人声效果 with its presets, 插件 (the installed effects, found the first time it opens) and 调节….
    void AddMenu(StudioMenu& menu);

    // A preset by name (原声 takes the effect off); with chain, a chain of the user's own or a preset as it was
    // adjusted. The chain is built by a job; until it ends the voice keeps what it had.
    void Choose(const QString& name, const std::optional<ChainSpec>& chain = std::nullopt);
    // The effect as chosen: its name (原声 for none) and its chain with the values the sliders set.
    QString Name() const { return name_; }
    ChainSpec Chain() const;
    // The chain on the monitor, when the chosen one stands there (not while it is built, nor a stand-in).
    Lv2Chain* LiveChain() const { return live_; }
    // The sliders of the chain's controls in a window of their own (not modal).
    void ShowControls();
    QWidget* ControlsWindow() const { return controls_; }

signals:
    // The choice or a control changed: part of the session.
    void changed();
    // A chain was put on the monitor (or a stand-in, or nothing for 原声).
    void applied();

private:
    void Apply();
    void FillPlugins(QMenu* plugins);
    void BuildControls();

    Parts parts_;
    QString name_;
    ChainSpec spec_;
    ReverbAmount fallback_ = ReverbAmount::kDry;
    Lv2Chain* live_ = nullptr;
    uint64_t generation_ = 0;
    bool pluginsListed_ = false;
    QPointer<QWidget> controls_;
};

}  // namespace sonavel
