// Qt's Chinese translation, the studio's wording over it, and the Chinese locale.
#include "ui/ChineseText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace sonavel {

namespace {

// The few of Qt's words the studio says otherwise; everything else falls through to Qt's translation.
class StudioWording : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        struct Word {
            const char* context;
            const char* source;
            const char16_t* text;
        };
        static constexpr Word kWords[] = {
            {"QMessageBox", "Show Details...", u"显示详细信息…"},
            {"QMessageBox", "Hide Details...", u"隐藏详细信息…"},
        };
        if (context == nullptr || source == nullptr) return {};
        for (const Word& word : kWords) {
            if (std::strcmp(context, word.context) == 0 && std::strcmp(source, word.source) == 0) {
                return QString::fromUtf16(word.text);
            }
        }
        return {};
    }
};

}  // namespace

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallChineseText(QCoreApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* qt = new QTranslator(&app);
    const bool found = qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), QtTranslationsFolder());
    if (found) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    // Installed last, asked first.
    QCoreApplication::installTranslator(new StudioWording(&app));
    return found;
}

}  // namespace sonavel
