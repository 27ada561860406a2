// The voice effects' menu, the job that builds a chain and puts it on the monitor and the mix, and the sliders.
#include "app/VoiceEffectControl.h"

#include <QActionGroup>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/StudioMenu.h"
#include "engine/AudioHub.h"
#include "lv2/Lv2Host.h"
#include "lv2/VoicePresets.h"
#include "rows/StudioModel.h"
#include "ui/BusyWork.h"

namespace sonavel {

namespace {

// Lets the user pick a voice effect, builds its plugin chain in a job and puts it on the monitor,
// while the mix gets a maker that builds a chain of its own. A menu pick goes through Choose,
// which records name, spec and fallback, and then Apply, which builds and swaps. The completion
// sets live_, the chain the sliders write to. generation_ ties each job to the choice that started
// it, so a build that has been overtaken is dropped.
const QString kPlain = QStringLiteral("原声");
// Slider steps over a control's range.
constexpr int kSliderSteps = 1000;

// What the mix makes for itself: the same chain from the same words, at the voice's rate.
VoiceEffectMaker MakerOf(const ChainSpec& chain, ReverbAmount fallback) {
    // No maker at all stands for no effect. Otherwise chain and fallback are captured by value, so
    // the maker does not depend on later changes to the control.
    if (chain.plugins.empty()) return nullptr;
    return [chain, fallback](int sampleRate) { return BuildVoiceEffect(chain, fallback, sampleRate).effect; };
}

QString Ports(int count) { return count == 1 ? QStringLiteral("单声道") : QStringLiteral("立体声"); }

}  // namespace

VoiceEffectControl::VoiceEffectControl(const Parts& parts, QObject* parent)
    : QObject(parent), parts_(parts), name_(kPlain) {}

VoiceEffectControl::~VoiceEffectControl() {
    // The sliders' window is a child of the main window, which may have deleted it already; the
    // QPointer is null then, so it is not deleted twice.
    if (controls_ != nullptr) delete controls_.data();
}

// Slider moves change the live chain and not spec_, so the live chain's own spec is the one that
// holds the adjusted values.
ChainSpec VoiceEffectControl::Chain() const { return live_ != nullptr ? live_->Spec() : spec_; }

void VoiceEffectControl::AddMenu(StudioMenu& menu) {
    QMenu* effects = menu.Submenu(QStringLiteral("人声效果"));
    effects->setToolTipsVisible(true);
    auto* presets = new QActionGroup(effects);
    for (const VoicePreset& preset : VoicePresets()) {
        const QString name = QString::fromStdString(preset.name);
        QAction* item = menu.AddItem(effects, name, [this, name] { Choose(name); });
        item->setCheckable(true);
        item->setActionGroup(presets);
        item->setToolTip(QString::fromStdString(preset.summary));
    }
    effects->addSeparator();
    QMenu* plugins = effects->addMenu(QStringLiteral("插件"));
    plugins->setObjectName(QStringLiteral("voiceEffectPlugins"));
    plugins->setToolTipsVisible(true);
    connect(plugins, &QMenu::aboutToShow, this, [this, plugins] { FillPlugins(plugins); });
    QAction* adjust = menu.AddItem(effects, QStringLiteral("调节…"), [this] { ShowControls(); });
    adjust->setToolTip(QStringLiteral("用滑块调节当前人声效果的各个参数"));
    connect(effects, &QMenu::aboutToShow, this, [this, presets, adjust] {
        // The marks are set afresh at each opening by comparing texts with name_, so a choice made
        // by calling Choose directly shows as well.
        for (QAction* item : presets->actions()) item->setChecked(item->text() == name_);
        adjust->setEnabled(live_ != nullptr && live_->PluginCount() > 0);
    });
}

void VoiceEffectControl::FillPlugins(QMenu* plugins) {
    if (pluginsListed_) return;
    // Set before the job starts, so that opening the menu again during the scan does not start a
    // second one. A failed or empty scan resets it, and the next opening looks again.
    pluginsListed_ = true;
    plugins->addAction(QStringLiteral("正在查找插件…"))->setEnabled(false);
    // The first look scans every installed plugin: a job, not the window's thread.
    auto found = std::make_shared<std::vector<Lv2EffectInfo>>();
    parts_.busy.Start(
        QStringLiteral("正在查找插件"), [found] { *found = Lv2Host::Shared().Effects(); },
        [this, plugins, found](const BusyWork::Outcome& outcome) {
            plugins->clear();
            if (!outcome.Succeeded() || found->empty()) {
                pluginsListed_ = false;
                plugins->addAction(QStringLiteral("没有找到可用的 LV2 插件"))->setEnabled(false);
                return;
            }
            for (const Lv2EffectInfo& effect : *found) {
                const QString uri = QString::fromStdString(effect.uri);
                QAction* item = plugins->addAction(
                    QStringLiteral("%1（%2）").arg(QString::fromStdString(effect.name), Ports(effect.audioInputs)));
                item->setToolTip(uri);
                item->setData(uri);
                connect(item, &QAction::triggered, this, [this, uri] {
                    Choose(QString::fromUtf8(kCustomVoiceEffect.data(), qsizetype(kCustomVoiceEffect.size())),
                           ChainSpec{{{uri.toStdString(), {}}}});
                });
            }
        });
}

void VoiceEffectControl::Choose(const QString& name, const std::optional<ChainSpec>& chain) {
    const VoicePreset* preset = FindVoicePreset(name.toStdString());
    // An unknown name without a chain means 原声. A given chain takes precedence over the preset's
    // own, but the preset's fallback still applies; a chain under a name that is no preset falls
    // back to dry.
    if (preset == nullptr && !chain) {
        name_ = kPlain;
        spec_ = {};
        fallback_ = ReverbAmount::kDry;
    } else {
        name_ = name;
        spec_ = chain ? *chain : preset->chain;
        fallback_ = preset != nullptr ? preset->fallback : ReverbAmount::kDry;
    }
    emit changed();
    Apply();
}

void VoiceEffectControl::Apply() {
    // Counted up before the empty case too, so that 原声 also outdates a running build: if job 4 is
    // still building when 原声 makes it 5, its completion finds 4 against 5 and leaves the monitor
    // alone.
    const uint64_t generation = ++generation_;
    if (spec_.plugins.empty()) {
        // live_ is a bare pointer, so it is cleared before the hub drops the effect; the slider
        // handler then finds null and does nothing.
        live_ = nullptr;
        parts_.hub.SetMonitorEffect(nullptr);
        parts_.model.SetVoiceEffect(nullptr);
        if (controls_ != nullptr) BuildControls();
        emit applied();
        return;
    }
    auto built = std::make_shared<BuiltVoiceEffect>();
    // The job gets copies, because a later Choose may change the members while it runs.
    const ChainSpec spec = spec_;
    const ReverbAmount fallback = fallback_;
    const int rate = parts_.hub.MonitorSampleRate();
    parts_.busy.Start(
        QStringLiteral("正在加载人声效果"),
        [built, spec, fallback, rate] { *built = BuildVoiceEffect(spec, fallback, rate); },
        [this, built, generation](const BusyWork::Outcome& outcome) {
            // A later choice has its own job; this one's chain is freed here, off the audio thread.
            if (generation != generation_ || !outcome.Succeeded()) return;
            live_ = built->chain;
            parts_.hub.SetMonitorEffect(std::move(built->effect));
            // The generation matched, so spec_ and fallback_ are still what this job was built
            // from.
            parts_.model.SetVoiceEffect(MakerOf(spec_, fallback_));
            parts_.model.Notify(built->fellBack ? QString::fromStdString(built->Warning())
                                                : QStringLiteral("人声效果：%1").arg(name_));
            if (controls_ != nullptr) BuildControls();
            emit applied();
        });
}

void VoiceEffectControl::ShowControls() {
    if (controls_ == nullptr) {
        controls_ = new QWidget(&parts_.window, Qt::Tool);
        controls_->setObjectName(QStringLiteral("voiceEffectControls"));
        // Closing only hides the window, so the next ShowControls brings the same one back, and
        // Apply can rebuild its contents meanwhile.
        controls_->setAttribute(Qt::WA_DeleteOnClose, false);
        controls_->resize(420, 480);
        BuildControls();
    }
    controls_->show();
    controls_->raise();
}

void VoiceEffectControl::BuildControls() {
    // A widget takes no second layout while it has one, so the old one goes first. Deleting a
    // layout leaves its widgets behind; they are deleted next, direct children only, since each
    // takes its own descendants along.
    delete controls_->layout();
    qDeleteAll(controls_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    controls_->setWindowTitle(QStringLiteral("人声效果：%1").arg(name_));
    auto* outer = new QVBoxLayout(controls_);
    if (live_ == nullptr || live_->PluginCount() == 0) {
        outer->addWidget(new QLabel(QStringLiteral("当前人声效果没有可调节的插件"), controls_));
        return;
    }
    auto* scroll = new QScrollArea(controls_);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* form = new QFormLayout(page);
    for (int p = 0; p < live_->PluginCount(); ++p) {
        const std::optional<Lv2EffectInfo> info = Lv2Host::Shared().Find(live_->PluginUri(p));
        if (!info) continue;
        auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromStdString(info->name).toHtmlEscaped()));
        form->addRow(title);
        for (const Lv2ControlInfo& control : info->controls) {
            const float low = control.minimum;
            const float high = control.maximum;
            // An empty range would divide by zero below; written this way, the test also skips a
            // NaN bound.
            if (!(high > low)) continue;
            auto* slider = new QSlider(Qt::Horizontal, page);
            slider->setObjectName(QStringLiteral("control:%1:%2").arg(p).arg(QString::fromStdString(control.symbol)));
            slider->setRange(0, control.toggled ? 1 : kSliderSteps);
            const float now = live_->Control(p, control.symbol);
            const double at = (double(now) - low) / (double(high) - low);
            // Over -60 to 0, a value of -15 lies at 0.75 and puts the slider on 750. This comes
            // before the connect, so placing the slider neither writes a rounded value back to the
            // chain nor emits changed.
            slider->setValue(int(std::lround(at * slider->maximum())));
            auto* value = new QLabel(QString::number(double(now), 'g', 4), page);
            value->setMinimumWidth(48);
            auto* row = new QWidget(page);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(slider, 1);
            line->addWidget(value);
            form->addRow(QString::fromStdString(control.name), row);
            const std::string symbol = control.symbol;
            const bool integer = control.integer || control.toggled;
            connect(slider, &QSlider::valueChanged, this, [this, p, symbol, low, high, integer, value, slider](int v) {
                if (live_ == nullptr) return;
                float set = low + (high - low) * float(v) / float(slider->maximum());
                // Whole-number controls snap: over 1 to 4, position 500 gives 2.5, which rounds to
                // 3.
                if (integer) set = std::round(set);
                live_->SetControl(p, symbol, set);
                // The label shows the value read back from the chain, not the one sent.
                value->setText(QString::number(double(live_->Control(p, symbol)), 'g', 4));
                // The mix builds from a spec, not from the live chain, so each move hands it a new
                // maker with the current values.
                parts_.model.SetVoiceEffect(MakerOf(live_->Spec(), fallback_));
                emit changed();
            });
        }
    }
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

}  // namespace sonavel
