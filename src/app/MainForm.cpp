// TMainForm: creation of the form parts, start-up workspace, close, and the colour key.
#include "app/MainForm.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/ErrorBox.h"
#include "app/Workspace.h"

namespace sonavel {

// Builds the studio's window and carries it from start to close. The constructor makes the
// widgets, then the three editors, then joins the events of both to the form's handlers, and only
// then prepares Temp, the skin and the panels, since each step uses what the earlier ones made.
// From there an image or editor event goes through RunHandler into a method of the form. Changed
// pictures and sizes queue a rebuild of the window mask. The list of files found in Temp at the
// start is kept until the close, where it decides which files may be deleted.
TMainForm* MainForm = nullptr;

namespace {

// The four files the studio itself writes into Temp.
const char* const kFixedTempFiles[] = {"AudioPlayer.wav", "AudioMixer.wav", "Temp1.wav", "Temp2.wav"};

// While a file is written the editors keep it under a hidden name beside it that starts
// with the file's own (".Temp1.wav.saving-..."); such a file, or one named after a fixed
// file by appending to it, is ours only when it appeared during this run.
bool IsWorkspaceName(const QString& name, bool createdThisRun) {
    // One leading dot is dropped, for the prefix test only. In this run ".Temp1.wav.saving-1" is
    // tested as "Temp1.wav.saving-1" and matches, while "Temp10.wav" does not, because the whole
    // of "Temp1.wav" must stand at the front. A "Temp1.wav.bak" left from before the run fails
    // both tests and is kept.
    const QString bare = name.startsWith(QLatin1Char('.')) ? name.mid(1) : name;
    for (const char* fixed : kFixedTempFiles) {
        const QString f = QString::fromLatin1(fixed);
        // The exact name matches whatever its age and whatever its letter case, so "temp1.WAV"
        // counts as one of the four even if it lay there before the start.
        if (name.compare(f, Qt::CaseInsensitive) == 0) return true;
        if (createdThisRun && bare.startsWith(f, Qt::CaseInsensitive)) return true;
    }
    return false;
}

// The label paints no background, so the picture under it shows through around the red digits.
// Font and box are both set in pixels, so a longer text or larger font has to fit 41 by 13 or it
// is cut off.
QLabel* MakeTimeLabel(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(pal);
    label->setFixedSize(41, 13);
    return label;
}

// The parent owns the image and deletes it with itself. Stretching is switched on for each one
// here, so a part that must keep its picture's own size has to switch it off afterwards, as
// ImgNews does.
TImage* MakeImage(QWidget* parent, bool transparent, bool hand, const QString& hint = QString()) {
    auto* image = new TImage(parent);
    image->SetStretch(true);
    image->SetTransparent(transparent);
    image->SetHandCursor(hand);
    if (!hint.isEmpty()) image->SetHint(hint);
    return image;
}

}  // namespace

// The order of the calls below is fixed: BindEvents dereferences both the images and the editors,
// and PrepareWorkspace, reached through FormCreate, sets fields of all three editors. A null
// dialogs is replaced by the Qt seam here, so the rest of the form need not test for it.
TMainForm::TMainForm(AudioHub* hub, std::unique_ptr<DialogSeam> dialogs)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      dialogs_(dialogs ? std::move(dialogs) : MakeQtDialogSeam()) {
    MainForm = this;
    setWindowTitle(QStringLiteral("Sonavel"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    // The window fills itself with the Window role, so that role takes the button colour.
    // UpdateColourKey starts its picture from the same role and thus sees the same background as
    // the screen.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    // The window is still hidden, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent calls AlignParts, which dereferences panels that CreateFormParts
    // has yet to make.
    resize(470, 316);

    AudioRecorder = nullptr;
    CreateFormParts();
    AudioRecorder = std::make_unique<TAudioEditor2>(hub);
    AudioPlayer = std::make_unique<TAudioEditor2>(hub);
    AudioMixer = std::make_unique<TAudioEditor2>(hub);
    BindEvents();

    FormCreate();

    // Centred on the desktop at the size the skin gave it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The free area need not begin at 0,0, hence the added origin. With an area of 1920 by
        // 1040 at 0,0 and a window of 470 by 316 the corner lands at (1920-470)/2 = 725 and
        // (1040-316)/2 = 362.
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Called directly instead of being queued, so the mask is ready before the event loop runs.
    UpdateColourKey();
}

TMainForm::~TMainForm() {
    // The global is cleared only if it still points here, so a form destroyed late does not wipe
    // the pointer of one made after it.
    if (MainForm == this) MainForm = nullptr;
}

// Siblings made later lie above those made earlier, so the order of creation is also the order of
// stacking: ImgClient comes first and stays beneath every other part. UpdateColourKey paints the
// children in this same order, so moving a line here can change both the look and the holes.
void TMainForm::CreateFormParts() {
    ImgClient = MakeImage(this, false, false);
    VolumeTrack2 = MakeImage(this, true, false);
    VolumeTrack1 = MakeImage(this, true, false);
    VolumeBtn2 = MakeImage(this, true, true, QStringLiteral("静音"));
    VolumeBtn1 = MakeImage(this, true, true, QStringLiteral("静音"));
    Track2 = MakeImage(this, true, false);
    Track1 = MakeImage(this, true, false);
    TotalTime2 = MakeTimeLabel(this);
    TotalTime1 = MakeTimeLabel(this);
    StopBtn3 = MakeImage(this, true, true, QStringLiteral("停止"));
    StopBtn2 = MakeImage(this, true, true, QStringLiteral("停止"));
    StopBtn1 = MakeImage(this, true, true, QStringLiteral("停止"));
    RecordBtn1 = MakeImage(this, true, true, QStringLiteral("录音"));
    PlayBtn3 = MakeImage(this, true, true, QStringLiteral("播放合成音频"));
    PlayBtn2 = MakeImage(this, true, true, QStringLiteral("播放背景音乐"));
    PlayBtn1 = MakeImage(this, true, true, QStringLiteral("播放录音"));
    PauseBtn3 = MakeImage(this, true, true, QStringLiteral("暂停"));
    PauseBtn2 = MakeImage(this, true, true, QStringLiteral("暂停"));
    PauseBtn1 = MakeImage(this, true, true, QStringLiteral("暂停"));
    OpenBtn2 = MakeImage(this, true, true, QStringLiteral("打开背景音乐"));
    OKBtn3 = MakeImage(this, true, true, QStringLiteral("保存"));
    CurTime2 = MakeTimeLabel(this);
    CurTime1 = MakeTimeLabel(this);
    VolumeSlider2 = MakeImage(this, true, true, QStringLiteral("音量"));
    LeftSlider2 = MakeImage(this, true, true, QStringLiteral("选择"));
    RightSlider2 = MakeImage(this, true, true, QStringLiteral("选择"));
    VolumeSlider1 = MakeImage(this, true, true, QStringLiteral("音量"));
    Slider1 = MakeImage(this, true, true);
    // AudioRecorder, AudioPlayer and AudioMixer are no widgets: made by the constructor.

    // Panels are child windows above every image and label of the form.
    HeaderPanel = new QWidget(this);
    HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    // The width is only a first value that AlignParts renews; the height of 41 is the one it reads
    // back and keeps.
    HeaderPanel->setGeometry(0, 0, width(), 41);
    ImgHeader = MakeImage(HeaderPanel, false, false);
    MinimizeBtn = MakeImage(HeaderPanel, true, true, QStringLiteral("最小化"));
    CloseBtn = MakeImage(HeaderPanel, true, true, QStringLiteral("关闭"));
    HelpBtn = MakeImage(HeaderPanel, true, true, QStringLiteral("帮助"));

    NewsPanel = new QWidget(this);
    NewsPanel->setObjectName(QStringLiteral("NewsPanel"));
    NewsPanel->setGeometry(149, 48, 240, 40);
    ImgNews = MakeImage(NewsPanel, false, false);
    // Undoes the stretching that MakeImage switched on, so the news picture is not scaled to the
    // panel that AlignParts makes it fill.
    ImgNews->SetStretch(false);
    NewsLabel = new QLabel(QStringLiteral("Sonavel Studio"), NewsPanel);
    NewsLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont newsFont(QStringLiteral("新宋体"));
    newsFont.setBold(true);
    newsFont.setPixelSize(16);
    NewsLabel->setFont(newsFont);
    QPalette newsPal = NewsLabel->palette();
    newsPal.setColor(QPalette::WindowText, Qt::red);
    NewsLabel->setPalette(newsPal);
    NewsLabel->adjustSize();

    // OpenDlg and SaveDlg are value parts; their options are set by the rows that show them.

    const QList<QObject*> named = {ImgClient,   VolumeTrack2, VolumeTrack1,  VolumeBtn2, VolumeBtn1, Track2,
                                   Track1,      TotalTime2,   TotalTime1,    StopBtn3,   StopBtn2,   StopBtn1,
                                   RecordBtn1,  PlayBtn3,     PlayBtn2,      PlayBtn1,   PauseBtn3,  PauseBtn2,
                                   PauseBtn1,   OpenBtn2,     OKBtn3,        CurTime2,   CurTime1,   VolumeSlider2,
                                   LeftSlider2, RightSlider2, VolumeSlider1, Slider1,    ImgHeader,  MinimizeBtn,
                                   CloseBtn,    HelpBtn,      ImgNews,       NewsLabel};
    // Runs parallel to the list above, entry for entry: index 6 is Track1 in both and index 33 is
    // NewsLabel. A part added to one must be added to the other at the same place, or the parts
    // after it get wrong names and the loop may read past the end.
    const char* const names[] = {
        "ImgClient",  "VolumeTrack2", "VolumeTrack1",  "VolumeBtn2",  "VolumeBtn1",   "Track2",        "Track1",
        "TotalTime2", "TotalTime1",   "StopBtn3",      "StopBtn2",    "StopBtn1",     "RecordBtn1",    "PlayBtn3",
        "PlayBtn2",   "PlayBtn1",     "PauseBtn3",     "PauseBtn2",   "PauseBtn1",    "OpenBtn2",      "OKBtn3",
        "CurTime2",   "CurTime1",     "VolumeSlider2", "LeftSlider2", "RightSlider2", "VolumeSlider1", "Slider1",
        "ImgHeader",  "MinimizeBtn",  "CloseBtn",      "HelpBtn",     "ImgNews",      "NewsLabel"};
    for (int i = 0; i < named.size(); ++i) named[i]->setObjectName(QString::fromLatin1(names[i]));

    // The search goes down into the two panels as well, but finds only what exists by now. An
    // image made after this loop would change its picture without the mask following.
    for (TImage* image : findChildren<TImage*>()) {
        connect(image, &TImage::pictureChanged, this, &TMainForm::ScheduleColourKey);
    }
    // A panel can change size while the window does not, and resizeEvent hears only of the window;
    // the filter catches the panels' own changes.
    HeaderPanel->installEventFilter(this);
    NewsPanel->installEventFilter(this);
    AlignParts();
}

void TMainForm::BindEvents() {
    using MouseFn = void (TMainForm::*)(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int);
    using MoveFn = void (TMainForm::*)(TImage*, Qt::KeyboardModifiers, int, int);
    using ClickFn = void (TMainForm::*)(TImage*);
    using EditorFn = void (TMainForm::*)(TAudioEditor2*);

    auto down = [this](TImage* image, MouseFn fn) {
        // The method pointer is copied into the stored function, as fn is gone once BindEvents
        // returns. The inner lambda holds the event's arguments by reference, so it is valid only
        // during this call.
        image->OnMouseDown = [this, fn](TImage* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            RunHandler([&] { (this->*fn)(s, b, m, x, y); });
        };
    };
    auto up = [this](TImage* image, MouseFn fn) {
        image->OnMouseUp = [this, fn](TImage* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            RunHandler([&] { (this->*fn)(s, b, m, x, y); });
        };
    };
    // Inside this function the name move means this lambda and hides QWidget::move.
    auto move = [this](TImage* image, MoveFn fn) {
        image->OnMouseMove = [this, fn](TImage* s, Qt::KeyboardModifiers m, int x, int y) {
            RunHandler([&] { (this->*fn)(s, m, x, y); });
        };
    };
    auto click = [this](TImage* image, ClickFn fn) {
        image->OnClick = [this, fn](TImage* s) { RunHandler([&] { (this->*fn)(s); }); };
    };
    // The event is taken by reference because the assignment must reach the editor's own field,
    // not a copy of it.
    auto editor = [this](std::function<void(TAudioEditor2*)>& event, EditorFn fn) {
        event = [this, fn](TAudioEditor2* s) { RunHandler([&] { (this->*fn)(s); }); };
    };

    // Row and title buttons: click action and pressed images.
    struct Button {
        TImage* image;
        ClickFn click;
        MouseFn down;
        MouseFn up;
    };
    // All click handlers share one type, and so do all press and release handlers, so the compiler
    // accepts a row that mixes two buttons. Each row must name one button throughout, with press
    // before release.
    const Button buttons[] = {
        {MinimizeBtn, &TMainForm::MinimizeBtnClick, &TMainForm::MinimizeBtnMouseDown, &TMainForm::MinimizeBtnMouseUp},
        {CloseBtn, &TMainForm::CloseBtnClick, &TMainForm::CloseBtnMouseDown, &TMainForm::CloseBtnMouseUp},
        {HelpBtn, &TMainForm::HelpBtnClick, &TMainForm::HelpBtnMouseDown, &TMainForm::HelpBtnMouseUp},
        {RecordBtn1, &TMainForm::RecordBtn1Click, &TMainForm::RecordBtn1MouseDown, &TMainForm::RecordBtn1MouseUp},
        {PlayBtn1, &TMainForm::PlayBtn1Click, &TMainForm::PlayBtn1MouseDown, &TMainForm::PlayBtn1MouseUp},
        {PauseBtn1, &TMainForm::PauseBtn1Click, &TMainForm::PauseBtn1MouseDown, &TMainForm::PauseBtn1MouseUp},
        {StopBtn1, &TMainForm::StopBtn1Click, &TMainForm::StopBtn1MouseDown, &TMainForm::StopBtn1MouseUp},
        {OpenBtn2, &TMainForm::OpenBtn2Click, &TMainForm::OpenBtn2MouseDown, &TMainForm::OpenBtn2MouseUp},
        {PlayBtn2, &TMainForm::PlayBtn2Click, &TMainForm::PlayBtn2MouseDown, &TMainForm::PlayBtn2MouseUp},
        {PauseBtn2, &TMainForm::PauseBtn2Click, &TMainForm::PauseBtn2MouseDown, &TMainForm::PauseBtn2MouseUp},
        {StopBtn2, &TMainForm::StopBtn2Click, &TMainForm::StopBtn2MouseDown, &TMainForm::StopBtn2MouseUp},
        {PlayBtn3, &TMainForm::PlayBtn3Click, &TMainForm::PlayBtn3MouseDown, &TMainForm::PlayBtn3MouseUp},
        {PauseBtn3, &TMainForm::PauseBtn3Click, &TMainForm::PauseBtn3MouseDown, &TMainForm::PauseBtn3MouseUp},
        {StopBtn3, &TMainForm::StopBtn3Click, &TMainForm::StopBtn3MouseDown, &TMainForm::StopBtn3MouseUp},
        {OKBtn3, &TMainForm::OKBtn3Click, &TMainForm::OKBtn3MouseDown, &TMainForm::OKBtn3MouseUp},
    };
    for (const Button& b : buttons) {
        click(b.image, b.click);
        down(b.image, b.down);
        up(b.image, b.up);
    }

    // Mute buttons.
    click(VolumeBtn1, &TMainForm::VolumeBtn1Click);
    // The two mute buttons get a click only and stand outside the table, whose rows need press and
    // release handlers too.
    click(VolumeBtn2, &TMainForm::VolumeBtn2Click);

    // Knobs and the title strip: press, move, release.
    struct Drag {
        TImage* image;
        MouseFn down;
        MoveFn move;
        MouseFn up;
    };
    // Here too press and release have the same type, so swapping them within a row would compile
    // and end the drag where it should begin.
    const Drag drags[] = {
        {ImgHeader, &TMainForm::ImgHeaderMouseDown, &TMainForm::ImgHeaderMouseMove, &TMainForm::ImgHeaderMouseUp},
        {Slider1, &TMainForm::Slider1MouseDown, &TMainForm::Slider1MouseMove, &TMainForm::Slider1MouseUp},
        {LeftSlider2, &TMainForm::LeftSlider2MouseDown, &TMainForm::LeftSlider2MouseMove,
         &TMainForm::LeftSlider2MouseUp},
        {RightSlider2, &TMainForm::RightSlider2MouseDown, &TMainForm::RightSlider2MouseMove,
         &TMainForm::RightSlider2MouseUp},
        {VolumeSlider1, &TMainForm::VolumeSlider1MouseDown, &TMainForm::VolumeSlider1MouseMove,
         &TMainForm::VolumeSlider1MouseUp},
        {VolumeSlider2, &TMainForm::VolumeSlider2MouseDown, &TMainForm::VolumeSlider2MouseMove,
         &TMainForm::VolumeSlider2MouseUp},
    };
    for (const Drag& d : drags) {
        down(d.image, d.down);
        move(d.image, d.move);
        up(d.image, d.up);
    }

    // Editor events.
    editor(AudioRecorder->OnChangePlayPosition, &TMainForm::AudioRecorderChangePlayPosition);
    editor(AudioRecorder->OnEndPlay, &TMainForm::AudioRecorderEndPlay);
    editor(AudioPlayer->OnChangePlayPosition, &TMainForm::AudioPlayerChangePlayPosition);
    editor(AudioPlayer->OnEndPlay, &TMainForm::AudioPlayerEndPlay);
    // The mixer reports only its end: the form has no handler for its play position, unlike those
    // of the two other editors.
    editor(AudioMixer->OnEndPlay, &TMainForm::AudioMixerEndPlay);
}

// Each setter keeps the other measure, so setting both passes through a size in between: from 470
// by 316 to 500 by 400 goes by way of 500 by 316.
void TMainForm::SetClientWidth(int w) { resize(w, height()); }
void TMainForm::SetClientHeight(int h) { resize(width(), h); }

// HeaderPanel sits on the top edge at full width; ImgClient fills the rest; the two
// panel images fill their panels.
void TMainForm::AlignParts() {
    HeaderPanel->setGeometry(0, 0, width(), HeaderPanel->height());
    ImgHeader->setGeometry(0, 0, HeaderPanel->width(), HeaderPanel->height());
    // What is left under the header, 316 - 41 = 275 at the first size. A window lower than its
    // header gives 0 and no negative height.
    ImgClient->setGeometry(0, HeaderPanel->height(), width(), qMax(0, height() - HeaderPanel->height()));
    ImgNews->setGeometry(0, 0, NewsPanel->width(), NewsPanel->height());
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignParts();
    // The mask is made in window pixels and no longer fits after a change of size.
    ScheduleColourKey();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // AlignParts may itself resize HeaderPanel and so come back here. The second pass sets the
    // same geometry, for which Qt sends no resize event, so the chain ends. The event is passed
    // on, not swallowed.
    if ((watched == HeaderPanel || watched == NewsPanel) && event->type() == QEvent::Resize) AlignParts();
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormCreate() {
    RunHandler([this] { PrepareWorkspace(); });
}

void TMainForm::PrepareWorkspace() {
    const QString temp = TempDir();
    if (!QFileInfo::exists(temp)) {
        // mkdir makes one level only, so the folder above must exist. The new folder is open to
        // its owner alone.
        QDir().mkdir(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Taken before the editors are given their files. Any later and a file made by this run would
    // count as an old one, and ClearWorkspace would leave it behind. Hidden entries are listed
    // because names with a leading dot matter too.
    tempFilesAtStart_ = QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::System);

    const std::string tempDir = QDir::toNativeSeparators(temp).toStdString();
    AudioRecorder->TempDirectory = tempDir;
    // The recorder's file lies in the root folder and not in Temp, so ClearWorkspace does not
    // reach it; the files of the two other editors do lie in Temp.
    AudioRecorder->TempFileName = QDir::toNativeSeparators(RootPath(QStringLiteral("AudioRecorder.wav"))).toStdString();
    AudioPlayer->TempDirectory = tempDir;
    AudioPlayer->TempFileName = QDir::toNativeSeparators(TempPath(QStringLiteral("AudioPlayer.wav"))).toStdString();
    AudioMixer->TempDirectory = tempDir;
    AudioMixer->TempFileName = QDir::toNativeSeparators(TempPath(QStringLiteral("AudioMixer.wav"))).toStdString();

    // The recorder and the mixer start with an empty stereo file at 44100 Hz, made after their
    // paths are set. The player gets none here.
    AudioRecorder->NewFile(44100, 2);
    AudioMixer->NewFile(44100, 2);

    ApplySkin();
    ResetPanels();
}

// Deletes the studio's own files from Temp: the four fixed names always, and files
// named after them that appeared during this run. Whatever else lies there survives.
void TMainForm::ClearWorkspace() {
    QDir temp(TempDir());
    if (!temp.exists()) return;
    const QStringList files = temp.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        // A name absent from the list made at the start counts as made during this run. A name
        // that was on it stays exempt from the prefix rule, even if the file was replaced
        // meanwhile.
        if (IsWorkspaceName(name, !tempFilesAtStart_.contains(name))) QFile::remove(temp.filePath(name));
    }
}

void TMainForm::FormClose() {
    ClearWorkspace();
    WinExec(QStringLiteral("pskill.exe Tonvelk.exe"));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    RunHandler([this] { FormClose(); });
    // Accepted whatever FormClose did, since it returns nothing that could keep the window open.
    event->accept();
}

void TMainForm::ScheduleColourKey() {
    // Many changes in one go, such as a new skin setting dozens of pictures, lead to a single
    // rebuild once control is back in the event loop. The flag is cleared before the rebuild, so a
    // change made during it queues another. With this as context the timer is dropped if the form
    // is destroyed first.
    if (colourKeyPending_) return;
    colourKeyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        colourKeyPending_ = false;
        UpdateColourKey();
    });
}

// Pure white in the composed window is a hole: it is not drawn and the mouse passes
// through it. The children are composed one by one, since the window itself would draw
// only inside its current mask.
void TMainForm::UpdateColourKey() {
    if (width() <= 0 || height() <= 0) return;
    QImage composed(size(), QImage::Format_RGB32);
    composed.fill(palette().color(QPalette::Window));
    {
        // The inner block ends the painter before the picture is read for its white pixels.
        QPainter painter(&composed);
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // isHidden is used and not isVisible, because the constructor calls this while the
            // form is not yet shown and no child is visible then. Child windows of their own, such
            // as dialogs, are not part of the picture.
            if (w == nullptr || w->isHidden() || w->isWindow()) continue;
            // Without the flag for window backgrounds a panel adds only what it draws itself, so
            // the parts beneath still show in its gaps.
            w->render(&painter, w->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    // The match is exact: a pixel of 254,255,255 is drawn, not a hole. Matching pixels are white
    // in the mask image, and QBitmap turns white into unset bits and black into set ones, so the
    // region made from it covers everything except the holes.
    const QImage holes = composed.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskInColor);
    colourKey_ = QRegion(QBitmap::fromImage(holes));
    // The offscreen platform has no window shapes (and says so at every attempt).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) setMask(colourKey_);
}

}  // namespace sonavel
