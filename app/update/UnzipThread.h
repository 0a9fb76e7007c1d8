// Unpacks a zip update package on a worker thread into a fresh unpack folder, refusing any
// entry that could write outside it, and reports through the owner's ChangeProgressbar.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>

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

    // The last run's outcome; read only after the thread has finished.
    bool lastResult() const { return m_result; }
    const QString& lastError() const { return m_error; }

protected:
    void run() override;

private:
    bool Refuse(const QString& why);

    QString m_packagePath;
    QString m_targetFolder;
    AutoUpdateProgram* m_owner = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_result = false;
    QString m_error;
};
