// Fixtures for the workspace tests: a scratch data home, file helpers, helper processes standing for other studios.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

namespace sonavel::worktest {

inline void Touch(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

inline QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything in a folder (files, hidden ones, folders), sorted by name.
inline QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// True when the file holds `bytes` bytes, every one of them marker.
inline bool FilledWith(const QString& path, char marker, qint64 bytes) {
    const QByteArray data = Contents(path);
    return data.size() == bytes && data.count(marker) == bytes;
}

// One run of workspace_helper (see workspace_helper.cpp); killed when the object goes.
class Helper {
public:
    explicit Helper(const QStringList& args) {
        process_.setProgram(QStringLiteral(SONAVEL_WORKSPACE_HELPER));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~Helper() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The words of the helper's "ready ..." line, without "ready"; empty when it never came.
    QStringList WaitReady() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000)) return {};
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) != QLatin1String("ready")) return {};
        words.removeFirst();
        return words;
    }

    // The next line the helper prints (trimmed); empty when none came.
    QString WaitLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000)) return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    void Send(const QByteArray& line) {
        process_.write(line);
        process_.waitForBytesWritten(5000);
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits for the end; the exit status, or -1 when it did not end normally.
    int WaitExit() {
        if (!process_.waitForFinished(20000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QByteArray Output() { return process_.readAllStandardOutput(); }
    qint64 Pid() const { return process_.processId(); }

private:
    QProcess process_;
};

// A fresh XDG_DATA_HOME for one test, restored afterwards.
class DataHome {
public:
    DataHome() : had_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), previous_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
    }
    ~DataHome() {
        if (had_) {
            qputenv("XDG_DATA_HOME", previous_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    QString Path() const { return dir_.path(); }
    // The workspace root the studio uses under this data home, with a trailing '/'.
    QString Root() const { return dir_.path() + QStringLiteral("/Sonavel/"); }

private:
    QTemporaryDir dir_;
    bool had_;
    QByteArray previous_;
};

}  // namespace sonavel::worktest
