// Finding the skin folder and reading its bitmaps once.
#include "skin/SkinLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <set>

#include "skin/SkinTable.h"

namespace sonavel::skin {

namespace {

// Every bitmap file the table names, each once, in table order.
std::vector<const char*> TableBitmaps() {
    std::vector<const char*> files;
    // Holds the text of the names, not their pointers, so two literals with equal text count as
    // one file. The vector beside it keeps the table order, which a set would lose.
    std::set<std::string> seen;
    for (const Element& e : kElements) {
        for (const char* file : {e.picture, e.pressed, e.alternate}) {
            // A null name means the element has no such picture; insert reports whether the name
            // is new.
            if (file != nullptr && seen.insert(file).second) files.push_back(file);
        }
    }
    return files;
}

// Reads one bitmap as the window draws it; a null image and the reason when it cannot be read.
QImage ReadBitmap(const QString& path, QString* error) {
    QImageReader reader(path);
    // Keeps the pixels as stored, without turning them by orientation data in the file.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    // Brings every picture to one 32-bit format, whatever its depth on disk.
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QString At2x(const QString& file) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return file + QStringLiteral("@2x");
    return file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
}

QStringList ProgramDataFolders(const QString& name, const QString& sourcePath) {
    QStringList folders;
    // applicationDirPath needs an application object, so without one there is nothing to offer.
    if (QCoreApplication::instance() == nullptr) return folders;
    const QDir programDir(QCoreApplication::applicationDirPath());
    folders << QDir::cleanPath(programDir.filePath(QStringLiteral("../share/sonavel/") + name));
#if defined(SONAVEL_SOURCE_DIR) && defined(SONAVEL_BUILD_DIR)
    // The closing slash keeps a sibling such as /work/build2 from matching /work/build.
    const QString build = QDir::cleanPath(QStringLiteral(SONAVEL_BUILD_DIR)) + QLatin1Char('/');
    if (QDir::cleanPath(programDir.absolutePath()).startsWith(build)) {
        folders << QDir(QStringLiteral(SONAVEL_SOURCE_DIR)).filePath(sourcePath);
    }
#endif
    return folders;
}

// The order is the priority, since Load takes the first match: the current directory wins over the
// program's own folders. Nothing is checked for existence here.
QStringList SkinFolderCandidates() {
    QStringList folders{QDir::current().filePath(QStringLiteral("img"))};
    folders << ProgramDataFolders(QStringLiteral("img"), QStringLiteral("img"));
    folders.removeDuplicates();
    return folders;
}

// Returns a library in every case. Without a skin folder it holds no pictures; with some
// unreadable files the others stay usable. The text in problem_ is empty when nothing went wrong.
SkinLibrary SkinLibrary::Load(const QStringList& candidates) {
    const std::vector<const char*> files = TableBitmaps();
    SkinLibrary library;
    // The first folder that holds the skin's first bitmap is the skin: a folder of something else named
    // "img" does not hide the installed skin.
    for (const QString& folder : candidates) {
        if (QFileInfo(QDir(folder).filePath(QString::fromLatin1(files.front()))).isFile()) {
            library.folder_ = folder;
            break;
        }
    }
    if (library.folder_.isEmpty()) {
        QStringList shown;
        for (const QString& folder : candidates) shown << QDir::toNativeSeparators(folder);
        library.problem_ =
            QStringLiteral("找不到界面图片（img 文件夹），已查找：%1").arg(shown.join(QStringLiteral("、")));
        return library;
    }
    QStringList unreadable;
    QStringList misfit;
    const QDir folder(library.folder_);
    for (const char* file : files) {
        const QString path = folder.filePath(QString::fromLatin1(file));
        QString error;
        const QImage image = ReadBitmap(path, &error);
        if (image.isNull()) {
            unreadable << QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(path), error);
            // Skips the twin as well, so a 2x picture is stored only beside a normal one.
            continue;
        }
        library.pictures_[file] = image;
        // The sharp twin for screens of twice the density, where the skin has one.
        const QString path2x = folder.filePath(At2x(QString::fromLatin1(file)));
        // A missing twin is normal and is not reported.
        if (!QFileInfo::exists(path2x)) continue;
        const QImage image2x = ReadBitmap(path2x, &error);
        if (image2x.isNull()) {
            unreadable << QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(path2x), error);
        } else if (image2x.size() != image.size() * 2) {
            misfit << QStringLiteral("%1（%2×%3，应为 %4×%5）")
                          .arg(QDir::toNativeSeparators(path2x))
                          .arg(image2x.width())
                          .arg(image2x.height())
                          .arg(image.width() * 2)
                          .arg(image.height() * 2);
        } else {
            library.pictures2x_[file] = image2x;
        }
    }
    QStringList problems;
    if (!unreadable.isEmpty()) {
        problems << QStringLiteral("界面图片无法读取：%1").arg(unreadable.join(QStringLiteral("；")));
    }
    if (!misfit.isEmpty()) {
        problems << QStringLiteral("高分辨率界面图片尺寸不对，改用普通图片：%1").arg(misfit.join(QStringLiteral("；")));
    }
    // Joining an empty list gives an empty string, which is how success is shown.
    library.problem_ = problems.join(QStringLiteral("。"));
    return library;
}

// An unknown or null name gives a shared null image, so callers test isNull. Other references
// point into the library and must not outlive it.
const QImage& SkinLibrary::Picture(const char* file) const {
    static const QImage kNone;
    if (file == nullptr) return kNone;
    const auto it = pictures_.find(file);
    return it == pictures_.end() ? kNone : it->second;
}

// A null image here also covers twins that were rejected for their size.
const QImage& SkinLibrary::Picture2x(const char* file) const {
    static const QImage kNone;
    if (file == nullptr) return kNone;
    const auto it = pictures2x_.find(file);
    return it == pictures2x_.end() ? kNone : it->second;
}

}  // namespace sonavel::skin
