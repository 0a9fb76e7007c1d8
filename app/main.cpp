// Kestro's entry: one copy per user, the user's language, then the main window.
#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "DebugLog.h"
#include "MainwindowPresenter.h"
#include "ProgramStatusRecord.h"
#include "ProgramUpdateCore.h"
#include "StartUp.h"
#include "TestModeSwitch.h"
#include "devicelistPresenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QTranslator>
#include <QWidget>

namespace {

// Stands in for the main window until it exists: the same start-up of the core, an empty face.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow()
    {
        resize(845, 637);
        g_statusRecord = new ProgramStatusRecord(this);
        g_statusRecord->ReadStatusFlags();
        g_statusRecord->CleanLeftoverInstall();
        g_statusRecord->ReadIgnoredVersion();
        g_statusRecord->ReadServerInfo();
        g_statusRecord->ReadAutoConnectInfo();
        ProgramUpdateCore::Install();
        AutoConnectDeviceUtils::instance()->StartTimer();
        m_presenter = new MainwindowPresenter(this);
        // Asked after the engine is up, so its start-up lines stay out of the test log.
        if (!g_logEnabled && TestModeSwitch::instance()->IsTestMode()) {
            g_logEnabled = true;
            g_logTimestamp = true;
        }
        connect(this, &MainWindow::ConnectInitSignal, this, [this] {
            m_devices = new devicelistPresenter(this);
            m_devices->StartSearchDevices();
        });
    }

signals:
    void ConnectInitSignal();

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // No tray or close prompt yet: closing the window ends the program.
        event->accept();
        QCoreApplication::exit(0);
    }

private:
    MainwindowPresenter* m_presenter = nullptr;
    devicelistPresenter* m_devices = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    SingleInstanceLock instanceLock(QString::fromLatin1(kSingleInstanceKey));
    if (!instanceLock.acquired())
        return 0;

    const QLocale locale;
    QTranslator translator;
    qDebug() << "Language Locale : " << QMetaEnum::fromType<QLocale::Language>().valueToKey(locale.language());
    const UiLanguage language = ChooseUiLanguage(locale, EnvironmentLocaleName(), QLocale::system().uiLanguages());
    g_languageIndex = language.index;
    translator.load(language.translation);
    app.installTranslator(&translator);

    QGuiApplication::setQuitOnLastWindowClosed(false);

    MainWindow window;
    DebugLog(QStringLiteral("[Language] %1 %2").arg(g_languageIndex).arg(language.translation));
    window.setWindowTitle(QStringLiteral("Kestro"));
    window.show();
    emit window.ConnectInitSignal();

    return app.exec();
}

#include "main.moc"
