/*
 * Builds one row of fixed height from Qt widgets and connects to the row's address when its button
 * is clicked. The constructor makes the children first and lays them out last, because SetupLayout
 * uses the pointers that the Create methods set. The IP and name setters write both a label and a
 * stored copy, so the getters don't depend on the widgets. A click, real or made by ClickConnect,
 * goes through the button's clicked signal to OnConnectClicked, which passes the stored IP to
 * SDKDealer.
 */
#include "deviceWidget.h"

#include "SDKDealer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>

deviceWidget::deviceWidget(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("deviceWidget"));
    resize(600, 300);
    setWindowTitle(tr("Form"));
    QMetaObject::connectSlotsByName(this);
    // Overrides the height of 300 from resize(): the row stays 45 pixels high whatever the layout
    // asks for, while its width can still change.
    setFixedHeight(45);
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("deviceWidget"));
    CreateLogo();
    CreateConnectButton();
    CreateIpLabel();
    CreateNameLabel();
    SetupLayout();
}

void deviceWidget::setIp(const QString& ip)
{
    IP_Label->setText(ip);
    m_ip = ip;
}

void deviceWidget::setName(const QString& name)
{
    // The receiver's name is what Version_Label displays, despite the label's name.
    Version_Label->setText(name);
    m_name = name;
}

void deviceWidget::ClickConnect()
{
    // Emitting the signal directly, unlike click(), also works while the button is disabled and
    // sends no pressed or released.
    if (connectButton)
        emit connectButton->clicked(false);
}

void deviceWidget::OnConnectClicked()
{
    SDKDealer::instance()->ConnectByIp(m_ip.toUtf8());
}

void deviceWidget::CreateLogo()
{
    logo_label = new QLabel(this);
    logo_label->setObjectName(QStringLiteral("logo_label"));
    logo_label->setFixedSize(30, 30);
    logo_label->setPixmap(QPixmap(QStringLiteral("://Resource/image/page2/device_logo_blue.png")));
}

void deviceWidget::CreateConnectButton()
{
    connectButton = new QPushButton(this);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    // The leading dot limits the rules to QPushButton itself, leaving subclasses unstyled.
    connectButton->setStyleSheet(QStringLiteral(
        ".QPushButton{background-color:#8ABAFF;color:white;border-radius:12px}"
        ".QPushButton:hover{background-color:rgba(22, 119, 255, 1)}"));
    connectButton->setFixedSize(109, 32);
    QFont font = connectButton->font();
    font.setPixelSize(22);
    connectButton->setFont(font);
    connectButton->setText(tr("点击连接"));
    connect(connectButton, &QPushButton::clicked, this, &deviceWidget::OnConnectClicked);
}

void deviceWidget::CreateIpLabel()
{
    IP_Label = new QLabel(this);
    IP_Label->setObjectName(QStringLiteral("IP_Label"));
    IP_Label->setStyleSheet(QStringLiteral("color:black;"));
    IP_Label->setMinimumSize(180, 27);
    IP_Label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    IP_Label->setIndent(0);
    IP_Label->setWordWrap(true);
    IP_Label->adjustSize();
    QFont font = IP_Label->font();
    font.setPixelSize(23);
    IP_Label->setFont(font);
}

void deviceWidget::CreateNameLabel()
{
    Version_Label = new QLabel(this);
    Version_Label->setObjectName(QStringLiteral("Version_Label"));
    Version_Label->setStyleSheet(QStringLiteral("color:black;background:white;"));
    Version_Label->setMinimumSize(250, 27);
    QFont font = Version_Label->font();
    font.setPixelSize(23);
    Version_Label->setFont(font);
    Version_Label->adjustSize();
}

void deviceWidget::SetupLayout()
{
    // The layout starts without a parent; setLayout() below gives it to this widget. The spacers
    // belong to the layout once added.
    rowLayout = new QHBoxLayout;
    rowLayout->addWidget(logo_label);
    rowLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    rowLayout->addWidget(Version_Label);
    rowLayout->addItem(new QSpacerItem(10, 5, QSizePolicy::Expanding, QSizePolicy::Fixed));
    rowLayout->addWidget(IP_Label);
    rowLayout->addItem(new QSpacerItem(30, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    rowLayout->addWidget(connectButton);
    rowLayout->setSpacing(5);
    // The order is left, top, right, bottom. Top and bottom take 5 + 3 of the 45 pixels, leaving
    // 37 for the button's 32.
    rowLayout->setContentsMargins(3, 5, 5, 3);
    setLayout(rowLayout);
}
