// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quavrel {

QStringList speakChinese(QCoreApplication &app) {
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    // From the default locale the engine would take plain "zh"; its pages ask for the
    // full tag (navigator.language). A --lang set by whoever started the program stays.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--lang="))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --lang=zh-CN").trimmed());

    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList missing;
    for (const char *name : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        const QString catalogue = QLatin1String(name);
        auto *translator = new QTranslator(&app);
        if (translator->load(catalogue, folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            missing << folder + QLatin1Char('/') + catalogue + QLatin1String(".qm");
            delete translator;
        }
    }
    return missing;
}

} // namespace quavrel
