// Chinese sentences for failed actions.
#include "rows/Messages.h"

namespace sonavel {

QString Explained(const QString& what, const std::exception& failure) {
    const QString technical = QString::fromUtf8(failure.what());
    if (technical.isEmpty()) return what + QStringLiteral("。");
    return QStringLiteral("%1。\n（%2）").arg(what, technical);
}

}  // namespace sonavel
