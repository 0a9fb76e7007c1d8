// Helpers for tests of the main program's Qt objects.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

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

// Collects Qt's debug output while it lives (from any thread).
class LogCapture {
public:
    LogCapture() { Install(this); }
    ~LogCapture() { Install(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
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
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static QMutex& CurrentMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static void Install(LogCapture* capture)
    {
        QMutexLocker lock(&CurrentMutex());
        Current() = capture;
        qInstallMessageHandler(capture ? &Handler : nullptr);
    }
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&CurrentMutex());
        if (LogCapture* capture = Current()) {
            QMutexLocker own(&capture->m_mutex);
            capture->m_lines.append(message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace kestro::test
