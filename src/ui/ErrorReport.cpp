// The error box and the guard that routes a handler's exception to it.
#include "ui/ErrorReport.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <exception>

namespace sonavel {

void ErrorReport::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
    } catch (...) {
        Show(QStringLiteral("发生了意外的错误。"));
    }
}

std::function<void()> ErrorReport::Guarded(std::function<void()> handler) {
    return [this, handler = std::move(handler)] { Run(handler); };
}

namespace {

class ErrorBoxReport : public ErrorReport {
public:
    explicit ErrorBoxReport(QWidget* window) : window_(window) {}
    void Show(const QString& message) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Sonavel"), message, QMessageBox::Ok, window_.data());
        box.exec();
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<ErrorReport> MakeErrorBoxReport(QWidget* window) { return std::make_unique<ErrorBoxReport>(window); }

}  // namespace sonavel
