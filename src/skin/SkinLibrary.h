// The skin's bitmaps, found once, read once and kept: the pictures every element of the window shows.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <map>
#include <stdexcept>
#include <string>

namespace sonavel::skin {

// A skin that cannot be used: no folder holds it, or a bitmap of it cannot be read.
class SkinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a folder of the program's data may be: installed beside the program (<prefix>/share/sonavel/<name> for
// <prefix>/bin/sonavel), and the source tree's <sourcePath> when the program runs from its build tree.
QStringList ProgramDataFolders(const QString& name, const QString& sourcePath);

// Where the skin folder may be, in the order it is looked for: "img" in the current directory, the
// installed skin beside the program (<prefix>/share/sonavel/img for <prefix>/bin/sonavel), and the source
// tree's "img" when the program runs from its build tree.
QStringList SkinFolderCandidates();

// The name of a bitmap's twin painted at twice the resolution, for screens of twice the density:
// "MRecord1.bmp" -> "MRecord1@2x.bmp".
QString At2x(const QString& file);

class SkinLibrary {
public:
    // An empty library: every picture is null.
    SkinLibrary() = default;

    // Reads every bitmap of the skin table from the first candidate folder that holds the skin, and the @2x
    // twin of each where the folder has one. Elements whose bitmap is missing or unreadable show nothing; a
    // missing @2x is no problem (the 1x picture is drawn), one that cannot be read or is not exactly twice
    // the 1x size is left out. Problem() then tells which and where.
    static SkinLibrary Load(const QStringList& candidates);

    // The picture of a bitmap file of the table (e.g. "MRecord1.bmp"); null when it was not read.
    const QImage& Picture(const char* file) const;
    // Its @2x twin ("MRecord1@2x.bmp"), twice as wide and tall; null when the skin has none.
    const QImage& Picture2x(const char* file) const;

    QString Folder() const { return folder_; }
    // One sentence on what is wrong with the skin, or empty when every bitmap was read.
    QString Problem() const { return problem_; }

private:
    QString folder_;
    QString problem_;
    std::map<std::string, QImage> pictures_;
    std::map<std::string, QImage> pictures2x_;  // by the 1x file's name
};

}  // namespace sonavel::skin
