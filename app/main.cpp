// Kestro's entry: one copy per user, the user's language, then the main window.
#include "AppGlobals.h"
#include "DebugLog.h"
#include "MainWindow.h"
#include "StartUp.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    SingleInstanceLock instanceLock(QString::fromLatin1(kSingleInstanceKey));
    // A second copy leaves here with code 0, before any window exists.
    if (!instanceLock.acquired())
        return 0;

    const QLocale locale;
    QTranslator translator;
    qDebug() << "Language Locale : " << QMetaEnum::fromType<QLocale::Language>().valueToKey(locale.language());
    const UiLanguage language = ChooseUiLanguage(locale, EnvironmentLocaleName(), QLocale::system().uiLanguages());
    g_languageIndex = language.index;
    translator.load(language.translation);
    // The translator is installed, and g_languageIndex set, before MainWindow is built, because
    // its constructor takes translated texts and picks pictures by that index.
    app.installTranslator(&translator);

    // Hiding the window to the tray must not end the program; the window calls exit itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    MainWindow window;
    DebugLog(QStringLiteral("[Language] %1 %2").arg(g_languageIndex).arg(language.translation));
    window.show();
    // The window connects this signal directly, so the device search is set up before the event
    // loop starts.
    emit window.ConnectInitSignal();

    return app.exec();
}
