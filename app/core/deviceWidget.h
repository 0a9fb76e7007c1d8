// One receiver row of the receiver list: logo, name, address and a connect button. The IP text is
// the row's identity; the version is kept but not shown.
#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

class deviceWidget : public QWidget {
    Q_OBJECT
public:
    explicit deviceWidget(QWidget* parent = nullptr);

    void setIp(const QString& ip);
    void setName(const QString& name);
    void setVersion(const QString& version) { m_version = version; }
    const QString& ip() const { return m_ip; }
    const QString& name() const { return m_name; }
    const QString& version() const { return m_version; }

    void ClickConnect();

private slots:
    void OnConnectClicked();

private:
    void CreateLogo();
    void CreateConnectButton();
    void CreateIpLabel();
    void CreateNameLabel();
    void SetupLayout();

    QString m_ip;
    QString m_name;
    QString m_version;
    QLabel* IP_Label = nullptr;
    QLabel* logo_label = nullptr;
    QLabel* Version_Label = nullptr;
    QPushButton* connectButton = nullptr;
    QHBoxLayout* rowLayout = nullptr;
};
