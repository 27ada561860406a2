// A stand-in studio (or tool run) for the workspace tests: holds a workspace or scratch folder in its own process.
//
//   workspace_helper studio ROOT MARKER   opens the workspace under ROOT, fills its take and Temp
//                                         files with MARKER, prints "ready owner|second TEMP TAKE",
//                                         then closes (Clear, "closed", status 0) on SIGTERM, SIGINT, SIGHUP
//                                         or a line "close" on stdin.
//   workspace_helper scratch PARENT       makes a scratch folder "sonavel-test" in PARENT, prints
//                                         "ready PATH" and holds it until stdin ends.
//   workspace_helper session ROOT owner|second
//                                         takes the session a studio would, prints "ready PATH" after
//                                         its first write, and rewrites it without end (a long song
//                                         name, lyricsOffsetMs counting the writes), printing "wrote N"
//                                         after each, until killed.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>

#include "workspace/QuitSignals.h"
#include "workspace/ScratchFolder.h"
#include "workspace/SessionFile.h"
#include "workspace/StudioWorkspace.h"

namespace {

// Written in small pieces, each flushed, so that two studios really write at the same time.
bool Fill(const QString& path, char marker, int bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray block(4096, marker);
    for (int done = 0; done < bytes; done += block.size()) {
        if (file.write(block) != block.size() || !file.flush()) return false;
    }
    return true;
}

int RunStudio(QCoreApplication& app, const QString& root, char marker) {
    sonavel::StudioWorkspace workspace(root);
    if (!workspace.Problem().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(workspace.Problem()));
        return 2;
    }
    if (!Fill(workspace.TakePath(), marker, 1 << 20)) return 3;
    for (const QString& name : sonavel::StudioWorkspace::FixedTempNames()) {
        if (!Fill(workspace.TempPath(name), marker, 64 << 10)) return 3;
    }
    bool closed = false;
    auto close = [&] {
        if (closed) return;
        closed = true;
        workspace.Clear();
        std::printf("closed\n");
        std::fflush(stdout);
        app.quit();
    };
    sonavel::QuitSignalBridge bridge([&](int) { close(); });
    if (!bridge.IsActive()) return 4;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            input.setEnabled(false);
        } else if (QByteArray(line).startsWith("close")) {
            close();
        }
    });
    std::printf("ready %s %s %s\n", workspace.IsSecondStudio() ? "second" : "owner", qPrintable(workspace.TempDir()),
                qPrintable(workspace.TakePath()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int RunScratch(const QString& parent) {
    sonavel::ScratchFolder folder(QStringLiteral("sonavel-test"), parent);
    if (!folder.IsValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(folder.ErrorText()));
        return 2;
    }
    std::printf("ready %s\n", qPrintable(folder.Path()));
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int RunSession(const QString& root, bool second) {
    const sonavel::SessionFile session(root, second);
    sonavel::SessionData data;
    // Long enough (a few MB of JSON) that a kill often lands inside a write.
    data.song = QStringLiteral("/music/") + QString(2000000, QLatin1Char('s')) + QStringLiteral(".mp3");
    data.clipEndFrames = 44100;
    for (int32_t n = 1;; ++n) {
        data.lyricsOffsetMs = n;
        const QString problem = session.Write(data);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return 2;
        }
        if (n == 1) {
            std::printf("ready %s\n", qPrintable(session.Path()));
        } else {
            std::printf("wrote %d\n", n);
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("studio")) {
        return RunStudio(app, args[2], args[3].isEmpty() ? 'x' : args[3].at(0).toLatin1());
    }
    if (args.size() == 3 && args[1] == QLatin1String("scratch")) return RunScratch(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("session")) {
        return RunSession(args[2], args[3] == QLatin1String("second"));
    }
    std::fprintf(stderr, "usage: workspace_helper studio ROOT MARKER | scratch PARENT | session ROOT owner|second\n");
    return 1;
}
