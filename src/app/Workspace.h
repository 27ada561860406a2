// The per-user workspace that stands for drive C: and its folder Temp.
#pragma once

#include <QString>

namespace sonavel {

// Root of the workspace ("C:\" of the studio): AppLocalDataLocation, created owner-only.
QString WorkspaceRoot();
// The Temp folder inside the root ("C:\Temp\"), with a trailing separator.
QString TempDir();
// A file of the workspace: TempPath("Temp1.wav") is "C:\Temp\Temp1.wav".
QString TempPath(const QString& name);
// A file at the root: RootPath("AudioRecorder.wav") is "C:\AudioRecorder.wav".
QString RootPath(const QString& name);

// Starts a command line without a shell and without waiting; the result is ignored.
void WinExec(const QString& commandLine);

}  // namespace sonavel
