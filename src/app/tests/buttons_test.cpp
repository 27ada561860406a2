// Skinned buttons and the title strip driven by real mouse events: the order of press,
// click and release, pressed images, disabled elements, minimise, help and the title drag.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "app/testing/WindowFixture.h"

using sonavel::TImage;
using sonavel::TMainForm;
using sonavel::guitest::WindowFixture;

namespace {

// Wraps an element's handlers so that each event is logged with the picture the element
// shows at that moment (after the handler ran, for press and release).
QStringList& Watch(TImage* image, QStringList& log, bool replaceClick = true) {
    auto name = [](TImage* i) { return i->PicturePath().section('/', -1); };
    auto down = image->OnMouseDown;
    image->OnMouseDown = [=, &log](TImage* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        if (down) down(s, b, m, x, y);
        log << QStringLiteral("down %1").arg(name(s));
    };
    auto up = image->OnMouseUp;
    image->OnMouseUp = [=, &log](TImage* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        if (up) up(s, b, m, x, y);
        log << QStringLiteral("up %1").arg(name(s));
    };
    auto click = image->OnClick;
    image->OnClick = [=, &log](TImage* s) {
        log << QStringLiteral("click %1").arg(name(s));
        if (!replaceClick && click) click(s);
    };
    return log;
}

bool WaitForLines(const QString& path, int lines) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= lines) return true;
        QTest::qWait(20);
    }
    return false;
}

// A stand-in program in the window's folder that notes its arguments in calls.txt.
void FakeProgram(const WindowFixture& w, const QString& name) {
    const QString path = QDir(w.WorkDir()).filePath(name);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1/calls.txt'\n").arg(w.WorkDir()).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

TEST(SkinnedButton, EventOrderByButtonAndPlace) {
    const struct {
        const char* name;
        Qt::MouseButton button;
        bool releaseInside;
        QStringList expected;
    } cases[] = {
        {"left click", Qt::LeftButton, true, {"down MPlayD1.bmp", "click MPlayD1.bmp", "up MPlay1.bmp"}},
        {"left released outside", Qt::LeftButton, false, {"down MPlayD1.bmp", "up MPlay1.bmp"}},
        {"right", Qt::RightButton, true, {"down MPlayD1.bmp", "up MPlay1.bmp"}},
        {"middle", Qt::MiddleButton, true, {"down MPlayD1.bmp", "up MPlay1.bmp"}},
    };
    WindowFixture w;
    QStringList log;
    Watch(w.Form().PlayBtn1, log);
    w.Form().PlayBtn1->SetEnabled(true);
    for (const auto& c : cases) {
        log.clear();
        w.PressRelease(w.Form().PlayBtn1, c.button, c.releaseInside);
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_EQ(w.Form().PlayBtn1->PicturePath(), QStringLiteral("img/MPlay1.bmp")) << c.name;
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
}

// The press holds the mouse: the release reaches the pressed button wherever it happens,
// and the pressed image shows meanwhile.
TEST(SkinnedButton, PressedImageShowsWhileHeld) {
    WindowFixture w;
    TImage* ok = w.Form().OKBtn3;
    ok->SetEnabled(true);  // as in a row state that allows saving
    QStringList log;
    Watch(ok, log);
    w.Move(w.Centre(ok));
    w.Press(w.Centre(ok), Qt::RightButton);
    EXPECT_EQ(ok->PicturePath(), QStringLiteral("img/MOKD3.bmp"));
    w.Move(w.Centre(w.Form().PlayBtn1));
    w.Release(w.Centre(w.Form().PlayBtn1), Qt::RightButton);
    EXPECT_EQ(log, QStringList({"down MOKD3.bmp", "up MOK3.bmp"}));
    EXPECT_TRUE(w.Dialogs().Offered().empty());
}

// A disabled button takes no mouse input: the press goes to what lies beneath.
TEST(SkinnedButton, DisabledElementLetsThePressThrough) {
    WindowFixture w;
    TImage* stop = w.Form().StopBtn3;
    QStringList log;
    QStringList beneath;
    Watch(stop, log);
    w.Form().ImgClient->OnMouseDown = [&](TImage* s, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        beneath << QStringLiteral("%1 %2,%3").arg(s->objectName()).arg(x).arg(y);
    };
    stop->SetEnabled(false);
    w.PressRelease(stop, Qt::LeftButton);
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    const QPoint c = w.Centre(stop) - w.Form().ImgClient->pos();
    EXPECT_EQ(beneath, QStringList(QStringLiteral("ImgClient %1,%2").arg(c.x()).arg(c.y())));
    EXPECT_EQ(stop->PicturePath(), QStringLiteral("img/MStop3.bmp"));

    stop->SetEnabled(true);
    w.PressRelease(stop, Qt::LeftButton);
    EXPECT_EQ(log, QStringList({"down MStopD3.bmp", "click MStopD3.bmp", "up MStop3.bmp"}));
}

// A double click shows the pressed image at both presses and runs the action once.
TEST(SkinnedButton, DoubleClickOnHelpStartsTheViewerOnce) {
    WindowFixture w;
    FakeProgram(w, QStringLiteral("HH.exe"));
    QStringList log;
    Watch(w.Form().HelpBtn, log, /*replaceClick=*/false);
    w.DoubleClick(w.Form().HelpBtn);
    EXPECT_EQ(log,
              QStringList({"down MHelpD.bmp", "click MHelpD.bmp", "up MHelp.bmp", "down MHelpD.bmp", "up MHelp.bmp"}));
    const QString calls = QDir(w.WorkDir()).filePath(QStringLiteral("calls.txt"));
    ASSERT_TRUE(WaitForLines(calls, 1));
    QTest::qWait(300);
    QFile f(calls);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("HH.exe Help.chm"))) << lines[0].toStdString();
}

// A bitmap that cannot be read at a press shows the error box; the old picture stays.
TEST(SkinnedButton, UnreadablePressedImageReportsAndKeepsThePicture) {
    WindowFixture w;
    const QString img = QDir(w.WorkDir()).filePath(QStringLiteral("img"));
    ASSERT_TRUE(QFile::remove(img));  // the fixture's link to the project's skin
    ASSERT_TRUE(QDir().mkdir(img));
    QFile bad(QDir(img).filePath(QStringLiteral("MPlayD1.bmp")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bitmap");
    bad.close();
    w.Form().PlayBtn1->SetEnabled(true);
    w.PressRelease(w.Form().PlayBtn1, Qt::RightButton);
    ASSERT_EQ(w.Errors().size(), 2);  // the press, then the release (img/MPlay1.bmp is missing)
    EXPECT_TRUE(w.Errors()[0].contains(QStringLiteral("img/MPlayD1.bmp"))) << w.Errors()[0].toStdString();
    EXPECT_TRUE(w.Errors()[1].contains(QStringLiteral("img/MPlay1.bmp"))) << w.Errors()[1].toStdString();
    EXPECT_EQ(w.Form().PlayBtn1->PicturePath(), QStringLiteral("img/MPlay1.bmp"));
    EXPECT_FALSE(w.Form().PlayBtn1->Picture().isNull());
}

TEST(TitleStrip, MinimiseButtonMinimisesTheWindow) {
    WindowFixture w;
    w.Click(w.Form().MinimizeBtn);
    EXPECT_TRUE(w.Form().windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(w.Form().MinimizeBtn->PicturePath(), QStringLiteral("img/MMinimize.bmp"));
}

// The window follows the pointer while the strip is held; the release ends the drag.
TEST(TitleStrip, DragMovesTheWindowWithThePointer) {
    WindowFixture w;
    TMainForm& f = w.Form();
    const QPoint startWindow = f.pos();
    const QPoint pressLocal(100, 12);
    const QPoint pressGlobal = startWindow + pressLocal;
    w.Move(pressLocal);
    w.Press(pressLocal);
    EXPECT_TRUE(f.V.TitleDragging);
    EXPECT_EQ(f.V.TitleDragX, 100);
    EXPECT_EQ(f.V.TitleDragY, 12);
    // The pointer moves on the screen; the events come in the window's current coordinates.
    const QPoint steps[] = {{7, 3}, {20, 9}, {45, 40}, {-30, 80}, {-60, 60}};
    for (QPoint s : steps) {
        w.Move(pressGlobal + s - f.pos());
        EXPECT_EQ(f.pos(), startWindow + s);
        EXPECT_EQ(f.V.TitleDragX, 100);
    }
    w.Release(pressGlobal + steps[4] - f.pos());
    EXPECT_FALSE(f.V.TitleDragging);
    EXPECT_EQ(f.V.TitleDragX, 0);
    EXPECT_EQ(f.V.TitleDragY, 0);
    // Moves without a drag leave the window where it is.
    const QPoint after = f.pos();
    w.Move(QPoint(150, 20));
    EXPECT_EQ(f.pos(), after);
    // The banner and the title buttons do not drag.
    w.Drag(f.ImgNews, 30);
    w.Drag(f.MinimizeBtn, -30);
    EXPECT_EQ(f.pos(), after);
}
