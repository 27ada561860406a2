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
    std::set<std::string> seen;
    for (const Element& e : kElements) {
        for (const char* file : {e.picture, e.pressed, e.alternate}) {
            if (file != nullptr && seen.insert(file).second) files.push_back(file);
        }
    }
    return files;
}

}  // namespace

QStringList ProgramDataFolders(const QString& name, const QString& sourcePath) {
    QStringList folders;
    if (QCoreApplication::instance() == nullptr) return folders;
    const QDir programDir(QCoreApplication::applicationDirPath());
    folders << QDir::cleanPath(programDir.filePath(QStringLiteral("../share/sonavel/") + name));
#if defined(SONAVEL_SOURCE_DIR) && defined(SONAVEL_BUILD_DIR)
    const QString build = QDir::cleanPath(QStringLiteral(SONAVEL_BUILD_DIR)) + QLatin1Char('/');
    if (QDir::cleanPath(programDir.absolutePath()).startsWith(build)) {
        folders << QDir(QStringLiteral(SONAVEL_SOURCE_DIR)).filePath(sourcePath);
    }
#endif
    return folders;
}

QStringList SkinFolderCandidates() {
    QStringList folders{QDir::current().filePath(QStringLiteral("img"))};
    folders << ProgramDataFolders(QStringLiteral("img"), QStringLiteral("img"));
    folders.removeDuplicates();
    return folders;
}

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
    for (const char* file : files) {
        const QString path = QDir(library.folder_).filePath(QString::fromLatin1(file));
        QImageReader reader(path);
        reader.setAutoTransform(false);
        const QImage image = reader.read();
        if (image.isNull()) {
            unreadable << QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(path), reader.errorString());
            continue;
        }
        library.pictures_[file] = image.convertToFormat(QImage::Format_ARGB32);
    }
    if (!unreadable.isEmpty()) {
        library.problem_ = QStringLiteral("界面图片无法读取：%1").arg(unreadable.join(QStringLiteral("；")));
    }
    return library;
}

const QImage& SkinLibrary::Picture(const char* file) const {
    static const QImage kNone;
    if (file == nullptr) return kNone;
    const auto it = pictures_.find(file);
    return it == pictures_.end() ? kNone : it->second;
}

}  // namespace sonavel::skin
