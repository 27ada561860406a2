// What the singer reads when an action fails: one Chinese sentence on what could not be done, with the
// technical reason after it.
#pragma once

#include <QFileInfo>
#include <QString>
#include <stdexcept>
#include <utility>

namespace sonavel {

// A failure already told in the singer's words.
class SingerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sentence for a failure of the action described by what (e.g. 无法打开“song.mp3”).
QString Explained(const QString& what, const std::exception& failure);

// Runs action; a failure comes out as a SingerError that starts with what.
template <typename Action>
void Explain(const QString& what, Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const SingerError&) {
        throw;
    } catch (const std::exception& failure) {
        throw SingerError(Explained(what, failure).toStdString());
    }
}

// “name” of a file, as the messages quote it.
inline QString Quoted(const QString& path) { return QStringLiteral("“%1”").arg(QFileInfo(path).fileName()); }

}  // namespace sonavel
