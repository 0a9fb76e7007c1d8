// Helpers for tests of the main program's Qt objects.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QObject>
#include <QThread>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <mutex>

namespace kestro::test {

// This run's own HOME (XDG folders below it: data, config, cache, run).
QString TestHome();

// Runs the event loop until the predicate holds or the time is up; generous deadlines only.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Records a signal's emissions with their arguments on the GUI thread: a signal from another
// thread arrives queued (QSignalSpy would record it on the emitting thread).
class SignalLog : public QObject {
public:
    template <typename Sender, typename... Args>
    SignalLog(Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, this, [this](Args... args) { m_calls.append(QVariantList{QVariant::fromValue(args)...}); });
    }
    int count() const { return m_calls.size(); }
    bool isEmpty() const { return m_calls.isEmpty(); }
    QVariantList first() const { return m_calls.first(); }
    QVariantList takeFirst() { return m_calls.takeFirst(); }

private:
    QList<QVariantList> m_calls;
};

// Collects Qt's debug output while it lives (from any thread).
class LogCapture {
public:
    LogCapture() { Install(this); }
    ~LogCapture() { Install(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int count(const QString& fragment) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    // std::mutex, which the thread sanitizer sees through (Qt's own locks it cannot).
    static std::mutex& CurrentMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static void Install(LogCapture* capture)
    {
        std::lock_guard<std::mutex> lock(CurrentMutex());
        Current() = capture;
        qInstallMessageHandler(capture ? &Handler : nullptr);
    }
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(CurrentMutex());
        if (LogCapture* capture = Current()) {
            std::lock_guard<std::mutex> own(capture->m_mutex);
            capture->m_lines.append(message);
        }
    }

    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace kestro::test
