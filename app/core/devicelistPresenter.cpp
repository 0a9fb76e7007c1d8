#include "devicelistPresenter.h"

#include "SDKDealer.h"

devicelistPresenter::devicelistPresenter(QObject* parent)
    : QObject(parent)
{
    SDKDealer* sdk = SDKDealer::instance();
    // Queued, not blocking: the engine's search thread must never wait for the GUI thread, which
    // may itself be waiting for that thread to end (a search stop, the program's exit).
    connect(sdk, &SDKDealer::ClientFindOneDevice, this, &devicelistPresenter::OnClientFindOneDevice, Qt::QueuedConnection);
    connect(sdk, &SDKDealer::LocalIPChangeStatus, this, &devicelistPresenter::OnLocalIPChangeStatus);
}

devicelistPresenter::~devicelistPresenter()
{
    // The expiry callback uses this object's mutex and rows, so the thread has to end while they
    // still exist.
    m_watcher.Stop();
}

void devicelistPresenter::SetAddDeviceCallback(AddDeviceCallback callback)
{
    if (!m_addDevice)
        m_addDevice = std::move(callback);
}

void devicelistPresenter::GetSingleDevice(QString* ip, int* count)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    *count = m_receivers.size();
    if (m_receivers.size() == 1)
        *ip = m_receivers.first();
}

int devicelistPresenter::rowCount()
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_receivers.size();
}

bool devicelistPresenter::ContainsDevice(const QString& ip) const
{
    return m_receivers.contains(ip);
}

bool devicelistPresenter::AddDevice(const QString& ip)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (ContainsDevice(ip))
        return false;
    m_receivers.append(ip);
    return true;
}

bool devicelistPresenter::RemoveDeviceFromList(const QString& ip)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_receivers.removeOne(ip);
}

void devicelistPresenter::RemoveDevice(const QString& ip)
{
    RemoveDeviceFromList(ip);
    // Sent even if the address was no longer in the list.
    emit DeleteDeviceSignal(ip);
}

void devicelistPresenter::OnClientFindOneDevice(QString ip, QString name, QString version)
{
    // A report that was on its way when the search stopped lists nothing.
    if (!m_searching)
        return;
    if (AddDevice(ip)) {
        if (m_watcher.running())
            m_watcher.Add(ip);
        if (m_addDevice)
            m_addDevice(ip, name, version);
    } else if (m_watcher.running()) {
        m_watcher.Refresh(ip);
    }
}

void devicelistPresenter::OnLocalIPChangeStatus(QStringList, QStringList removed)
{
    for (const QString& ip : removed) {
        RemoveDeviceFromList(ip);
        m_watcher.Remove(ip);
        emit DeleteDeviceSignal(ip);
    }
}

void devicelistPresenter::StartSearchDevices()
{
    if (m_watcher.running()) {
        m_watcher.Stop();
        for (const auto& entry : m_watcher.TakeAll())
            RemoveDevice(entry.key);
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_receivers.clear();
    }
    if (!m_watcher.hasExpiryCallback())
        m_watcher.setExpiryCallback([this](const QString& ip) { RemoveDevice(ip); });
    m_watcher.setCheckInterval(2000);
    m_watcher.TakeAll();
    m_watcher.Start();
    m_searching = true;
    SDKDealer::instance()->StartSearchDevices();
}

void devicelistPresenter::StopSearchDevices()
{
    SDKDealer::instance()->StopSearchDevices();
    m_searching = false;
    m_watcher.Stop();
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_receivers.clear();
}
