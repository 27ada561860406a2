// The hub's timer and queued commit on the GUI thread's event loop.
#include "engine/HubTicker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <exception>

namespace sonavel {

namespace {
constexpr int kPollIntervalMs = 10;
}  // namespace

HubTicker::HubTicker(std::function<void()> poll, std::function<void()> commit)
    : poll_(std::move(poll)), commit_(std::move(commit)) {}

HubTicker::~HubTicker() { delete ticker_.data(); }

QObject* HubTicker::Ticker() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    if (ticker_.isNull()) {
        commitQueued_ = false;
        ticker_ = new QObject(app);
        timer_ = new QTimer(ticker_.data());
        timer_->setInterval(kPollIntervalMs);
        QObject::connect(timer_.data(), &QTimer::timeout, ticker_.data(), [this] {
            try {
                poll_();
            } catch (const std::exception& error) {
                // Event handlers of the studio report their own errors; this is a last resort.
                std::fprintf(stderr, "audio event handler failed: %s\n", error.what());
            }
        });
    }
    return ticker_.data();
}

void HubTicker::QueueCommit() {
    // Everything staged in this handler goes out together right after it.
    if (!commitQueued_ && Ticker() != nullptr) {
        commitQueued_ = true;
        QMetaObject::invokeMethod(
            ticker_.data(),
            [this] {
                commitQueued_ = false;
                commit_();
            },
            Qt::QueuedConnection);
    }
}

void HubTicker::Start() {
    if (Ticker() != nullptr && !timer_->isActive()) timer_->start();
}

void HubTicker::Stop() {
    if (!timer_.isNull()) timer_->stop();
}

}  // namespace sonavel
