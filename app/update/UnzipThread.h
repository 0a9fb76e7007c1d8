// Unpacks a zip update package on a worker thread into a fresh unpack folder, refusing any
// entry that could write outside it, and reports through the owner's ChangeProgressbar.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

class AutoUpdateProgram;

class UnzipThread : public QThread {
public:
    explicit UnzipThread(QObject* parent = nullptr);
    ~UnzipThread() override;

    void SetOwner(AutoUpdateProgram* owner) { m_owner = owner; }
    // Takes both paths for this run and starts; does nothing while a run is under way.
    void SetPathsAndStart(const QString& packagePath, const QString& targetFolder);
    // True when the whole archive was written to targetFolder.
    bool UnzipPackage(const QString& packagePath, const QString& targetFolder);
    // Asks a run to stop at the next entry; the caller then waits for the thread.
    void RequestStop() { m_stop.store(true); }

    // The last run's outcome, read after the thread has finished. Behind a mutex of the C++
    // library: the thread sanitizer cannot see the order Qt's own signals give.
    bool lastResult() const
    {
        std::lock_guard<std::mutex> lock(m_outcomeLock);
        return m_result;
    }
    QString lastError() const
    {
        std::lock_guard<std::mutex> lock(m_outcomeLock);
        return m_error;
    }

protected:
    void run() override;

private:
    bool Refuse(const QString& why);
    void SetOutcome(bool result, const QString& error);
    void SetError(const QString& error);

    QString m_packagePath;
    QString m_targetFolder;
    AutoUpdateProgram* m_owner = nullptr;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_outcomeLock;
    bool m_result = false;
    QString m_error;
};
