// One receiver row of the receiver list: its address, name and version.
#pragma once

#include <QString>
#include <QWidget>

class deviceWidget : public QWidget {
    Q_OBJECT
public:
    explicit deviceWidget(QWidget* parent = nullptr);

    void setIp(const QString& ip) { m_ip = ip; }
    void setName(const QString& name) { m_name = name; }
    void setVersion(const QString& version) { m_version = version; }
    const QString& ip() const { return m_ip; }
    const QString& name() const { return m_name; }
    const QString& version() const { return m_version; }

private:
    QString m_ip;
    QString m_name;
    QString m_version;
};
