#include "SettingWidget.h"

#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "ProgramStatusRecord.h"
#include "Rivecast.h"
#include "SDKDealer.h"
#include "ui_SettingWidget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegExpValidator>

namespace {
// The version shown to the user; the code is the one the update query sends.
const char kProgramVersion[] = "2.2.7.3";
constexpr int kProgramVersionCode = 2229;
constexpr int kLargestPort = 65535;
}

SettingWidget::SettingWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui::SettingWidget)
{
    // setupUi creates the widgets that everything below uses, including ConnectSignals, so it has
    // to come first.
    form->setupUi(this);
    ConnectSignals();
    // Limits typing to digits only; the range is checked in UpdateServerInfoSlot.
    form->serverPortTxt->setValidator(new QRegExpValidator(QRegExp("[0-9]+$", Qt::CaseSensitive), this));
    form->pName->setText(QStringLiteral("Kestro"));
    form->pVersion->setText(QString::fromLatin1(kProgramVersion) + "(" + QString::number(kProgramVersionCode) + ")");
    setWindowTitle(tr("设置"));
    // Makes the widget a window of its own even though it has a parent, which the modality below
    // depends on.
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    hide();
    form->UninstallAudioBtn->hide();
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    // The slot listens to clicked, which setChecked does not emit, so filling in the stored state
    // does not trigger AutoConnectCheckSlot.
    form->autoConnectCheckbox->setChecked(autoConnect->isEnabled());
    form->autoConnectIpTxt->setEnabled(autoConnect->isEnabled());
    form->autoConnectIpTxt->setText(autoConnect->deviceIp());
}

SettingWidget::~SettingWidget()
{
    delete form;
}

void SettingWidget::ConnectSignals()
{
    connect(form->resetServerInfoBtn, &QPushButton::clicked, this, &SettingWidget::ResetServerInfoSlot);
    connect(form->updateServerInfoBtn, &QPushButton::clicked, this, &SettingWidget::UpdateServerInfoSlot);
    connect(form->UninstallAudioBtn, &QPushButton::clicked, this, &SettingWidget::UninstallAudioDriverSlot);
    connect(form->autoConnectCheckbox, &QCheckBox::clicked, this, &SettingWidget::AutoConnectCheckSlot);
}

void SettingWidget::ShowSettings()
{
    AutoConnectDeviceUtils::instance()->StopTimer();
    form->serverIPTxt->setText(g_remoteServiceHost);
    form->serverPortTxt->setText(QString::number(g_remoteServicePort));
    show();
    // The size is frozen after show(), when the layout has settled it.
    setFixedSize(width(), height());
}

void SettingWidget::UpdateServerInfoSlot()
{
    const QString host = form->serverIPTxt->text();
    bool parsed = false;
    // parsed turns false for an empty field or a number too large for int; 70000 does parse and is
    // refused by the range test below.
    const int port = form->serverPortTxt->text().toInt(&parsed, 10);
    // A port outside the TCP range would wrap to another one.
    if (!parsed || port < 1 || port > kLargestPort) {
        QMessageBox::warning(this, tr("提示"), tr("请检查信息是否符合规范"), QMessageBox::Ok);
        return;
    }
    // Unchanged values end here, which spares the engine a needless Reinit.
    if (port == g_remoteServicePort && host.toUtf8() == g_remoteServiceHost.toUtf8()) {
        QMessageBox::information(this, tr("提示"), tr("当前服务信息已设置，无需重复设置"), QMessageBox::Ok);
        return;
    }
    const QString question = tr("当前修改的信息为：") + " \n " + tr("服务地址：") + host + " \n " + tr("服务端口：")
                             + QString::number(port);
    const auto answer = QMessageBox::warning(this, QStringLiteral("修改提示"), question,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The globals change before Reinit and the write, so whatever either reads from them is
    // already new. Any answer but Yes leaves them untouched.
    g_remoteServiceHost = host;
    g_remoteServicePort = port;
    SDKDealer::instance()->Reinit();
    if (g_statusRecord)
        g_statusRecord->WriteServerInfo();
}

void SettingWidget::ResetServerInfoSlot()
{
    // The fields only: Update applies them, so the engine, the file and the fields agree.
    form->serverIPTxt->setText(g_defaultRemoteServiceHost);
    form->serverPortTxt->setText(QString::number(kDefaultRemoteServicePort));
    QMessageBox::information(this, tr("重置提示"), tr("重置成功"), QMessageBox::Ok);
}

void SettingWidget::UninstallAudioDriverSlot()
{
}

void SettingWidget::AutoConnectCheckSlot()
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    autoConnect->setEnabled(form->autoConnectCheckbox->checkState() == Qt::Checked);
    // The state is read back from the object rather than assumed, so the checkbox and the address
    // field show what it actually holds.
    form->autoConnectCheckbox->setChecked(autoConnect->isEnabled());
    form->autoConnectIpTxt->setEnabled(autoConnect->isEnabled());
}

// Escape closes the window as its close button does: on a desktop without a window manager it has
// no close button, and while it is shown the other windows take no input.
void SettingWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingWidget::closeEvent(QCloseEvent* event)
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    // An empty field keeps the earlier address, so the address cannot be cleared from here.
    if (!form->autoConnectIpTxt->text().isEmpty())
        autoConnect->setDeviceIp(form->autoConnectIpTxt->text());
    if (g_statusRecord)
        g_statusRecord->WriteAutoConnectInfo();
    // Only while not connected: the timer would dial again in the middle of a share.
    if (!(GetClientStatus() & RIVECAST_STATUS_CONNECTED))
        autoConnect->StartTimer();
    event->accept();
}
