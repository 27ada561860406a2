// The banner's content from the transport, the work that runs, the meter and the song.
#include "app/BannerStatus.h"

#include <QStringList>
#include <QTimer>

#include "app/Banner.h"
#include "dsp/ClipRender.h"
#include "engine/AudioHub.h"
#include "rows/PlaybackRow.h"
#include "rows/StudioModel.h"
#include "rows/TransportRule.h"
#include "ui/BusyWork.h"
#include "ui/TimeLabel.h"

namespace sonavel {

BannerStatus::BannerStatus(StudioBanner& banner, TransportRule& transport, BusyWork& busy, AudioHub& hub,
                           StudioModel& model, const Row& music, QObject* parent)
    : QObject(parent),
      banner_(banner),
      transport_(transport),
      busy_(busy),
      hub_(hub),
      model_(model),
      music_(music),
      timer_(new QTimer(this)) {
    timer_->setInterval(33);  // at most 30 paints a second
    connect(timer_, &QTimer::timeout, this, &BannerStatus::Refresh);
    transport_.SetOnChange([this] { Follow(); });
    connect(&busy_, &BusyWork::started, this, &BannerStatus::Follow);
    connect(&busy_, &BusyWork::idle, this, &BannerStatus::Follow);
    hub_.SetMeterListener([this](MeterSource) { Follow(); });
    connect(&model_, &StudioModel::clipChanged, this, &BannerStatus::Follow);
    connect(&model_, &StudioModel::clipSoundChanged, this, &BannerStatus::Follow);
    connect(&model_, &StudioModel::sourcesChanged, this, &BannerStatus::Follow);
    connect(&model_, &StudioModel::renderChanged, this, &BannerStatus::Follow);
    meterClock_.start();
    Follow();
}

BannerStatus::~BannerStatus() {
    transport_.SetOnChange(nullptr);
    hub_.SetMeterListener(nullptr);
}

void BannerStatus::Follow() {
    const bool running = transport_.Running() || busy_.Running() || hub_.Metering() != MeterSource::kNone ||
                         model_.RenderFraction() >= 0;
    if (running && !timer_->isActive()) timer_->start();
    Refresh();
    if (!running) timer_->stop();
}

void BannerStatus::Refresh() {
    BannerContent content;
    const MeterReadout meter = hub_.ReadMeter(meterClock_.elapsed());
    const auto* row = dynamic_cast<const PlaybackRow*>(transport_.LiveOwner());
    // How the clip sounds, when not as the song does: "+2", "消除原唱".
    QStringList soundParts;
    if (model_.GetClipSound().keySemitones != 0) {
        soundParts << QString::fromStdString(dsp::KeyLabel(model_.GetClipSound().keySemitones));
    }
    if (model_.GetClipSound().reduceVocals) soundParts << QStringLiteral("消除原唱");
    const QString sound = soundParts.join(QStringLiteral(" "));
    // The clip's render runs ahead of its playback: how far it got, and how to stop it.
    const double render = model_.RenderFraction();
    const QString renderPercent = render >= 0 ? QStringLiteral("%1%").arg(int(render * 100)) : QString();
    if (busy_.Running()) {
        content.mode = BannerContent::Mode::kRunning;
        content.line1 = busy_.Task();
        if (render >= 0) content.line2 = renderPercent + QStringLiteral("（按 Esc 取消）");
    } else if (row != nullptr && row->Starting()) {
        // The row runs but its audio waits for the clip's render to get ahead.
        content.mode = BannerContent::Mode::kRunning;
        content.line1 = QStringLiteral("正在处理伴奏");
        if (render >= 0) content.line2 = renderPercent + QStringLiteral("（按 Esc 取消）");
    } else if (row != nullptr && row->State() != RowState::kLoading) {
        const PlaybackRow::Progress progress = row->CurrentProgress();
        content.mode = BannerContent::Mode::kRunning;
        content.line1 = progress.what;
        if (row == &music_ && !sound.isEmpty()) content.line1 += QStringLiteral(" ") + sound;
        // Beside the meter the time shares the first row: while the render still runs, its percent stands in
        // for the total, so that both fit.
        content.line2 = render >= 0
                            ? QStringLiteral("%1  处理 %2").arg(TimeText(progress.elapsedMs), renderPercent)
                            : QStringLiteral("%1 / %2").arg(TimeText(progress.elapsedMs), TimeText(progress.totalMs));
    } else if (meter.source == MeterSource::kInput) {
        content.mode = BannerContent::Mode::kRunning;
        content.line1 = QStringLiteral("测试麦克风");
    } else if (model_.HasSong()) {
        const Clip& clip = model_.GetClip();
        content.mode = BannerContent::Mode::kSong;
        content.line1 = model_.Song().title;
        content.line2 = QStringLiteral("%1–%2").arg(TimeText(clip.startMs), TimeText(clip.startMs + clip.lengthMs));
        if (!sound.isEmpty()) content.line2 += QStringLiteral("  ") + sound;
        // While the clip's sound renders, its progress stands in for the title, and how to stop it for the clip.
        if (render >= 0) {
            content.line1 = QStringLiteral("正在处理伴奏 %1").arg(renderPercent);
            content.line2 = QStringLiteral("按 Esc 取消");
            if (!sound.isEmpty()) content.line2 += QStringLiteral("  ") + sound;
        }
    }
    if (content.mode == BannerContent::Mode::kRunning && meter.source != MeterSource::kNone) {
        content.meter = true;
        content.levels = meter.view;
    }
    banner_.Show(content);
}

}  // namespace sonavel
