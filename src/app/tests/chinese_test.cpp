// Every word the studio shows in a box or a dialog is Chinese: the error box (its technical reason only under
// 详细信息), the questions and notices, Qt's own open and save dialogs with their buttons, dates and warnings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

#include "codec/Codec.h"
#include "rows/Messages.h"
#include "testing/WindowFixture.h"
#include "ui/ChineseText.h"
#include "ui/ErrorReport.h"
#include "ui/FileDialogs.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

// Every text a person sees in a dialog: its title, labels, buttons, choices, column heads and the dates of
// its file list.
QStringList VisibleTexts(QWidget* top) {
    QStringList out{top->windowTitle()};
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) out << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) out << button->text() << button->toolTip();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) out << edit->placeholderText();
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view != nullptr && view->model() != nullptr) {
            const QAbstractItemModel* model = view->model();
            const QModelIndex root = view->rootIndex();
            for (int c = 0; c < model->columnCount(root); ++c) {
                out << model->headerData(c, Qt::Horizontal).toString();
                // Names are the files' own; every other column (size, type, date) is the dialog's words.
                for (int r = 0; c > 0 && r < model->rowCount(root); ++r)
                    out << model->index(r, c, root).data().toString();
            }
        }
    }
    return out;
}

// The texts that hold a Latin word (of two letters or more, with a small letter) or an "OK", once file names,
// patterns, paths and the program's name are taken out.
QStringList LatinIn(const QStringList& texts, const QStringList& fileNames) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]*[a-z][A-Za-z]*"));
    static const QRegularExpression pattern(QStringLiteral("\\*\\.[A-Za-z0-9]+|/[^ ]*|\\.[A-Za-z0-9]{2,4}\\b"));
    QStringList found;
    for (const QString& text : texts) {
        QString rest = text;
        for (const QString& name : fileNames) rest.remove(name);
        rest.remove(pattern);
        rest.remove(QStringLiteral("Sonavel"));
        if (rest.trimmed() == QStringLiteral("OK") || rest.trimmed() == QStringLiteral("&OK")) {
            found << text;
            continue;
        }
        auto it = word.globalMatch(rest);
        while (it.hasNext()) {
            if (it.next().capturedLength() >= 2) {
                found << text;
                break;
            }
        }
    }
    return found;
}

// Runs show (which opens a modal dialog and waits for it); every modal window that appears meanwhile is read
// and then answered by answer (which must end it).
QStringList Walk(const std::function<void()>& show, const std::function<void(QWidget*)>& answer) {
    QStringList texts;
    QWidget* last = nullptr;  // the modal window answered last (a dialog comes back once a box over it ends)
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last) return;
        last = modal;
        QTest::qWait(300);  // a file list fills in the background
        texts << VisibleTexts(modal);
        answer(modal);
    });
    watch.start();
    show();
    watch.stop();
    return texts;
}

void Close(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

TEST(ChineseText, QtsOwnTranslationIsFoundAndLoaded) {
    EXPECT_TRUE(QFile::exists(QDir(QtTranslationsFolder()).filePath("qtbase_zh_CN.qm")));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QMessageBox", "Show Details..."), QStringLiteral("显示详细信息…"));
}

TEST(ChineseText, TheErrorBoxSaysItInChineseWithTheReasonUnderItsDetails) {
    WindowFixture w;
    // A real failure of the studio: a file that is no audio.
    const QString path = QDir(w.WorkDir()).filePath("notes.mp3");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are no sounds at all, only words in a file");
    file.close();
    w.Dialogs().AnswerOpen(path);
    w.Click(w.Music().OpenButton());
    ASSERT_EQ(w.Errors().size(), 1);
    const QStringList messages{
        w.Errors().first(),
        // A developer's words that escaped a handler.
        QStringLiteral("std::bad_variant_access while reading the settings"),
    };
    std::unique_ptr<ErrorReport> box = MakeErrorBoxReport(&w.Window());
    for (const QString& message : messages) {
        QString text, details;
        QStringList buttons;
        const QStringList texts = Walk([&] { box->Show(message); },
                                       [&](QWidget* modal) {
                                           auto* shown = qobject_cast<QMessageBox*>(modal);
                                           ASSERT_NE(shown, nullptr);
                                           text = shown->text();
                                           details = shown->detailedText();
                                           Close(modal);
                                       });
        EXPECT_TRUE(LatinIn(texts, {"notes.mp3"}).isEmpty()) << LatinIn(texts, {"notes.mp3"}).join(" | ").toStdString();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(details.isEmpty()) << "the technical reason is kept, under the details: " << message.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("。"))) << text.toStdString();
    }
}

TEST(ChineseText, EveryQuestionNoticeAndFileDialogIsChinese) {
    WindowFixture w;
    // A folder with a song, so that the dialogs list a file with its size, type and date.
    const QString song = QDir(w.WorkDir()).filePath("歌.wav");
    PcmBuffer pcm;
    pcm.samples.assign(4410 * 2, 0);
    EncodeFile(song.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
    const QStringList names{"歌.wav", "歌", "img"};
    std::unique_ptr<DialogSeam> qt = MakeQtDialogSeam();
    QWidget* parent = &w.Window();

    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<void(QWidget*)> answer;
    };
    FileDialogData open{
        QStringLiteral("打开背景音乐"), QStringLiteral("MP3 WMA WAV|*.mp3;*.wma;*.wav"), 1, {}, w.WorkDir()};
    FileDialogData save{QStringLiteral("保存合成音频"),
                        QStringLiteral("MP3|*.mp3|WMA|*.wma|VOX|*.vox"),
                        1,
                        QDir(w.WorkDir()).filePath("我的演唱.mp3"),
                        {}};
    // In the open dialog, a name that is not there: Qt's own warning comes up over it, then both are closed.
    auto missingName = [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name != nullptr && name->text().isEmpty()) {
                name->setText(QStringLiteral("没有这首歌.mp3"));
                QTimer::singleShot(0, dialog, &QDialog::accept);
                return;
            }
        }
        Close(modal);
    };
    const Case cases[] = {
        {"open", [&] { qt->ExecOpen(parent, open); }, missingName},
        {"save", [&] { qt->ExecSave(parent, save); }, Close},
        {"replace", [&] { qt->ConfirmReplace(parent, song); }, Close},
        {"close", [&] { qt->AskBeforeClose(parent); }, Close},
        {"about", [&] { qt->Inform(parent, QStringLiteral("关于 Sonavel"), QStringLiteral("Sonavel 卡拉OK录音棚")); },
         Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int dialogs = 0, boxes = 0;
        const QStringList texts = Walk(c.show, [&](QWidget* modal) {
            ++dialogs;
            boxes += qobject_cast<QMessageBox*>(modal) != nullptr ? 1 : 0;
            c.answer(modal);
        });
        EXPECT_GE(dialogs, 1);
        if (std::string(c.name) == "open") {
            EXPECT_EQ(boxes, 1) << "the warning about the missing file was read too";
        }
        const QStringList latin = LatinIn(texts, names);
        EXPECT_TRUE(latin.isEmpty()) << latin.join(" | ").toStdString();
    }
}

}  // namespace
}  // namespace sonavel
