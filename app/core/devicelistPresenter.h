// The logic behind the receiver list: one row per receiver the search reports, dropped after
// 2000 ms of silence by the watcher thread.
#pragma once

#include "TimeoutInfomation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <mutex>

class deviceWidget;

class deviceCountdownList : public TimeoutInfomation<deviceWidget> {
public:
    // Joined here, while the overrides below still exist.
    ~deviceCountdownList() override { Stop(); }
    // Same receiver: the same IP text (UTF-8 bytes).
    bool IsSameItem(const Entry& a, const Entry& b) const override
    {
        return a.item && b.item && a.key.toUtf8() == b.key.toUtf8();
    }
    bool RemoveAfterTimeout(const Entry&) override { return true; }
};

class devicelistPresenter : public QObject {
    Q_OBJECT
public:
    explicit devicelistPresenter(QObject* parent = nullptr);
    ~devicelistPresenter() override;

    void SetAddDeviceCallback(std::function<void(deviceWidget*)> callback);
    void GetSingleDevice(deviceWidget** row, int* count);
    deviceWidget* CreateDevice(const QString& ip, const QString& name, const QString& version);
    bool RemoveDeviceFromList(const QString& ip);
    // The watcher's expiry callback: it gets the entry's copy of the IP, never the row.
    void RemoveDevice(const QString& ip);
    void StartSearchDevices();
    void StopSearchDevices();

    int rowCount();
    const deviceCountdownList& watcher() const { return m_watcher; }

signals:
    void DeleteDeviceSignal(QString ip);

public slots:
    void OnClientFindOneDevice(QString ip, QString name, QString version);
    void OnLocalIPChangeStatus(QStringList added, QStringList removed);

private:
    bool ContainsDevice(const QString& ip) const;

    std::mutex m_listMutex;
    std::function<void(deviceWidget*)> m_addDevice;
    QVector<deviceWidget*> m_rows;
    deviceCountdownList m_watcher;
    bool m_searching = false;
};
