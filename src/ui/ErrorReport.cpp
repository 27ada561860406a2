// The error box and the guard that routes a handler's exception to it.
#include "ui/ErrorReport.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <exception>

namespace sonavel {

namespace {

// SplitMessage cuts at these two marks and SingerMessage joins with them, so a failure worded by
// Run comes apart again into the same sentence and details in Show.
const QString kDetailsOpen = QStringLiteral("\n（");
const QString kDetailsClose = QStringLiteral("）");

// Whether text opens with a Chinese character or punctuation mark: the studio's own sentences do.
bool OpensInChinese(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    const char16_t c = trimmed.at(0).unicode();
    // The first range takes in Chinese characters and marks such as 《, the second full-width forms
    // such as （. The opening quote “ lies outside both, so it is named by itself.
    return (c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef) || c == u'“';
}

}  // namespace

ShownMessage SplitMessage(const QString& message) {
    // An empty message counts as not Chinese too: it gives the general sentence with empty
    // details.
    if (!OpensInChinese(message)) {
        return {QStringLiteral("发生了意外的错误，刚才的操作没有完成。请再试一次；如果问题依旧，请重新启动 Sonavel。"),
                message.trimmed()};
    }
    const qsizetype open = message.indexOf(kDetailsOpen);
    if (open < 0 || !message.endsWith(kDetailsClose)) return {message, {}};
    const qsizetype from = open + kDetailsOpen.size();
    // For "保存失败\n（disk full）" open is 4, from is 6 and the size is 16, so the details are the 16 -
    // 6 - 1 = 9 characters "disk full".
    return {message.left(open), message.mid(from, message.size() - from - kDetailsClose.size())};
}

QString SingerMessage(const QString& what) {
    const ShownMessage shown = SplitMessage(what);
    return shown.details.isEmpty() ? shown.text : shown.text + kDetailsOpen + shown.details + kDetailsClose;
}

// The exception ends here because Qt's event loop must not be unwound by one. What is no
// std::exception carries no words to show, so it gets the bare sentence.
void ErrorReport::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        Show(SingerMessage(QString::fromUtf8(e.what())));
    } catch (...) {
        Show(QStringLiteral("发生了意外的错误，刚才的操作没有完成。"));
    }
}

std::function<void()> ErrorReport::Guarded(std::function<void()> handler) {
    // The returned function keeps a plain pointer to this report, which must outlive every
    // connection made with it.
    return [this, handler = std::move(handler)] { Run(handler); };
}

namespace {

class ErrorBoxReport : public ErrorReport {
public:
    explicit ErrorBoxReport(QWidget* window) : window_(window) {}
    void Show(const QString& message) override {
        const ShownMessage shown = SplitMessage(message);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Sonavel"), shown.text, QMessageBox::Ok, window_.data());
        if (!shown.details.isEmpty()) box.setDetailedText(shown.details);
        box.exec();
    }

private:
    // Turns null when the window is destroyed; a box shown after that simply has no parent.
    QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<ErrorReport> MakeErrorBoxReport(QWidget* window) { return std::make_unique<ErrorBoxReport>(window); }

}  // namespace sonavel
