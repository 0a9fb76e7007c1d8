/*
 * Keeps the receiver rows in step with the search reports and tells the view when one appears or
 * goes. A report for a new address creates a row and hands it to the watcher and the add callback;
 * a report for a known one refreshes its countdown. Expiry, a removed address and a restarted
 * search end in DeleteDeviceSignal, while stopping clears the rows without it. m_listMutex guards
 * m_rows and is released before a signal or callback runs.
 */
#include "devicelistPresenter.h"

#include "SDKDealer.h"
#include "deviceWidget.h"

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

void devicelistPresenter::SetAddDeviceCallback(std::function<void(deviceWidget*)> callback)
{
    // The first callback stays; later ones are ignored.
    if (!m_addDevice)
        m_addDevice = std::move(callback);
}

void devicelistPresenter::GetSingleDevice(deviceWidget** row, int* count)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    *count = m_rows.size();
    // With no row or with several, *row is left untouched, so the caller must initialise it and
    // check the count.
    if (m_rows.size() == 1)
        *row = m_rows.first();
}

int devicelistPresenter::rowCount()
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_rows.size();
}

// Takes no lock: the caller must hold m_listMutex, which can't be locked twice by one thread.
bool devicelistPresenter::ContainsDevice(const QString& ip) const
{
    const QByteArray wanted = ip.toUtf8();
    for (const deviceWidget* row : m_rows) {
        if (row->ip().toUtf8() == wanted)
            return true;
    }
    return false;
}

deviceWidget* devicelistPresenter::CreateDevice(const QString& ip, const QString& name, const QString& version)
{
    // The lookup and the append share one lock, so two calls with the same address can't both add
    // a row. A duplicate gives nullptr. The row is a QWidget, so this must run on the GUI thread.
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (ContainsDevice(ip))
        return nullptr;
    auto* row = new deviceWidget;
    row->setIp(ip);
    row->setName(name);
    row->setVersion(version);
    m_rows.append(row);
    return row;
}

bool devicelistPresenter::RemoveDeviceFromList(const QString& ip)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    const QByteArray wanted = ip.toUtf8();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->ip().toUtf8() == wanted) {
            // Drops the pointer only; the widget itself is not deleted here.
            m_rows.remove(i);
            return true;
        }
    }
    return false;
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
    deviceWidget* row = CreateDevice(ip, name, version);
    if (row) {
        if (m_watcher.running())
            m_watcher.Add(row, ip);
        if (m_addDevice)
            m_addDevice(row);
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
        // The thread is stopped first, so no entry can expire while the old rows are being
        // reported as deleted.
        for (const auto& entry : m_watcher.TakeAll())
            RemoveDevice(entry.key);
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_rows.clear();
    }
    if (!m_watcher.hasExpiryCallback())
        m_watcher.setExpiryCallback([this](const deviceCountdownList::Entry& entry) { RemoveDevice(entry.key); });
    m_watcher.setCheckInterval(2000);
    // StopSearchDevices leaves entries in the stopped watcher; emptying it keeps them from
    // expiring during the new search.
    m_watcher.TakeAll();
    m_watcher.Start();
    // Set before the engine starts, so no report of this search is dropped.
    m_searching = true;
    SDKDealer::instance()->StartSearchDevices();
}

void devicelistPresenter::StopSearchDevices()
{
    SDKDealer::instance()->StopSearchDevices();
    m_searching = false;
    m_watcher.Stop();
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_rows.clear();
}
