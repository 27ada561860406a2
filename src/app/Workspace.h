// The per-user workspace of the studio: the folder for its working files and what it clears at close.
#pragma once

#include <QString>
#include <QStringList>

#include "rows/RowContext.h"

namespace sonavel {

// Root of the workspace: AppLocalDataLocation (e.g. ~/.local/share/Sonavel), created owner-only.
QString WorkspaceRoot();

class Workspace {
public:
    // Makes sure the Temp folder exists (owner-only) and notes what already lies in it.
    Workspace();

    QString Root() const { return root_; }
    QString Temp() const { return temp_; }
    // The working files of the rows.
    WorkingFiles Files() const;

    // Deletes the studio's own files from Temp: the four fixed names always, and files named after them
    // that appeared during this run. Whatever else lies there survives, and so does the last take.
    void Clear() const;

private:
    QString root_;
    QString temp_;
    QStringList filesAtStart_;
};

}  // namespace sonavel
