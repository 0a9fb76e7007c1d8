// The logic behind the receiver list: one entry per receiver the search reports, dropped after
// 2000 ms of silence by the watcher thread. It keeps the receivers' addresses only; the list
// widget makes, owns and deletes the rows.
#pragma once

#include "TimeoutInfomation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <mutex>

// The receivers' expiry: keyed by the IP text (equal texts are equal UTF-8 bytes).
class deviceCountdownList : public TimeoutInfomation<QString> {};

class devicelistPresenter : public QObject {
    Q_OBJECT
public:
    explicit devicelistPresenter(QObject* parent = nullptr);
    ~devicelistPresenter() override;

    // A newly found receiver, for the list widget to show.
    using AddDeviceCallback = std::function<void(const QString& ip, const QString& name, const QString& version)>;
    void SetAddDeviceCallback(AddDeviceCallback callback);
    // The count of listed receivers and, when it is exactly 1, its IP (else ip is left alone).
    void GetSingleDevice(QString* ip, int* count);
    // Lists the IP; false when it is listed already.
    bool AddDevice(const QString& ip);
    bool RemoveDeviceFromList(const QString& ip);
    // The watcher's expiry callback.
    void RemoveDevice(const QString& ip);
    void StartSearchDevices();
    void StopSearchDevices();

    int rowCount();
    deviceCountdownList& watcher() { return m_watcher; }

signals:
    void DeleteDeviceSignal(QString ip);

public slots:
    void OnClientFindOneDevice(QString ip, QString name, QString version);
    void OnLocalIPChangeStatus(QStringList added, QStringList removed);

private:
    bool ContainsDevice(const QString& ip) const;

    std::mutex m_listMutex;
    AddDeviceCallback m_addDevice;
    QVector<QString> m_receivers; // IPs, in the order found
    deviceCountdownList m_watcher;
    bool m_searching = false;
};
