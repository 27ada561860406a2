// The studio's own help: a short Chinese page shown in a small window of its own, beside the studio.
#pragma once

#include <QStringList>
#include <QWidget>

class QKeyEvent;
class QTextBrowser;

namespace sonavel {

// Where the help page may be: installed beside the program (<prefix>/share/sonavel/help), then the source tree's
// data/help when the program runs from its build tree.
QStringList HelpFolderCandidates();

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows index.html of the first folder that holds it. Throws std::runtime_error naming where it looked
    // when none does.
    explicit HelpWindow(const QStringList& folders, QWidget* parent = nullptr);

    QTextBrowser* Page() const { return page_; }
    QString PagePath() const { return pagePath_; }

protected:
    // Escape closes the help, as it does a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* page_;
    QString pagePath_;
};

}  // namespace sonavel
