// Qt's own words (file dialogs, standard buttons, message boxes) in Chinese, as the rest of the studio.
#pragma once

#include <QString>

class QCoreApplication;

namespace sonavel {

// Installs Qt's Chinese translation (qtbase_zh_CN, from Qt's translations folder) and the studio's own
// wording over it, and makes Chinese the default locale (dates and numbers in the file dialogs). Returns
// false when Qt's translation was not found: the studio then still runs, Qt's words in English. GUI thread,
// once, after the application exists.
bool InstallChineseText(QCoreApplication& app);

// Where Qt's translations are looked for.
QString QtTranslationsFolder();

}  // namespace sonavel
