// Update road figures: the update window downloading a 64 MiB and a 256 MiB package from a
// loopback server (MiB/s beside curl fetching the same file, peak memory growth), then the
// unzip thread unpacking many small files and one 64 MiB entry (MiB/s beside unzip, and the
// GUI event loop's delay p95 while it runs).
//   tools/sandbox.sh --x11 build/default/bin/update_bench
#include "AutoUpdateProgram.h"
#include "UnzipThread.h"
#include "UpdateCore.h"
#include "UpdateFileRecord.h"
#include "UpdateFolder.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

// Times the update window and the unzip thread, each against a command-line tool doing the same
// work. For a download, SetOffer writes the offer into the folder handed to the loopback server,
// DownloadSeconds presses the window's own buttons, and CurlSeconds then fetches the same file.
// Waiting for the window and the thread goes through Pump, which keeps timers and signals running
// meanwhile.
constexpr int kPort = 18090;

QString g_root;

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a difference shows
// only growth beyond the earlier peak.
long PeakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Handles events on the calling thread until done returns true. There is no time limit, so the
// condition must come true in the end; the short sleep keeps an idle wait from taking a whole
// core.
void Pump(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::usleep(200);
    }
}

// Writes blocks of 1 MiB, the last cut to what remains, so a size of 64 writes 64 bytes. One byte
// in every 4096 carries the block number, which makes the blocks differ.
void WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, 0);
    for (qint64 i = 0; i < size; i += block.size()) {
        for (int j = 0; j < block.size(); j += 4096)
            block[j] = char(i >> 20);
        file.write(block.constData(), std::min<qint64>(block.size(), size - i));
    }
}

void SetOffer(const QString& url)
{
    QJsonObject app {{"version", "9.9.9"}, {"url", url}, {"note", "bench"}};
    QJsonObject reply {{"latestAppInfo", app}};
    // The body is itself JSON, stored as a string, so the reply is encoded twice.
    QJsonObject query {{"status", 200}, {"body", QString::fromUtf8(QJsonDocument(reply).toJson())}};
    QFile file(g_root + "/query.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(query).toJson());
}

// Closes every box and the install prompt the road opens.
void CloseModals()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->done(0);
        else if (w->inherits("AutoUpdateInstallTips"))
            w->close();
    }
}

// Returns the seconds from the click on the update button to the end of the download. A message
// box ends the wait as well, and ok then stays false unless status 2 came.
double DownloadSeconds(AutoUpdateProgram& window, const QString& name, bool* ok)
{
    SetOffer(QStringLiteral("http://127.0.0.1:%1/files/ok/%2").arg(kPort).arg(name));
    window.CheckProgramUpdateMsg();
    Pump([&] { return window.isVisible(); });
    bool finished = false;
    *ok = false;
    auto c = QObject::connect(&window, &AutoUpdateProgram::ChangeProgressbar, [&](int status, int, int) {
        if (status == 2) {
            finished = true;
            *ok = true;
        }
    });
    // A modal box runs an event loop of its own inside Pump, whose condition is then not looked
    // at. This timer still fires there and closes the box.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Looks for a box before CloseModals hides it, or the failure would go unseen and the wait
        // would not end.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                finished = true;
        CloseModals();
    });
    closer.start(20);
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton*>("updateButton")->click();
    Pump([&] { return finished; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The window outlives this call, but the handler refers to local variables, so it must go
    // before the return.
    QObject::disconnect(c);
    CloseModals();
    window.findChild<QPushButton*>("cancelUpdate")->click();
    // The next call waits for the window to be visible; left open, it would end that wait before
    // the new offer is shown.
    window.hide();
    return seconds;
}

// The time includes starting the curl process; -1 stands for a failed fetch.
double CurlSeconds(const QString& name)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", QStringLiteral("http://127.0.0.1:%1/files/ok/%2").arg(kPort).arg(name)});
    curl.waitForFinished(-1);
    return curl.exitCode() == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

// Sets total to the unpacked size: 4000 files of 4096 bytes and 64 MiB make 83492864 bytes, about
// 79.6 MiB.
bool MakeBenchZip(const QString& path, int smallFiles, qint64 bigBytes, qint64* total)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    *total = 0;
    QByteArray small(4096, 'k');
    for (int i = 0; i < smallFiles; ++i) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("lib/part%1.dat").arg(i)));
        small[0] = char(i);
        file.write(small);
        file.close();
        *total += small.size();
    }
    QuaZipFile file(&zip);
    file.open(QIODevice::WriteOnly, QuaZipNewInfo("bin/setup.exe"), nullptr, 0, Z_DEFLATED, 1);
    QByteArray block(1 << 20, 0);
    // Writes whole blocks only, so bigBytes must be a multiple of 1 MiB for total to be right.
    for (qint64 i = 0; i < bigBytes; i += block.size()) {
        for (int j = 0; j < block.size(); j += 64)
            block[j] = char((i >> 20) + j);
        file.write(block);
    }
    file.close();
    *total += bigBytes;
    zip.close();
    // Asked after close, because closing writes the archive's central directory and can fail too.
    return zip.getZipError() == 0;
}

// Index size * 0.95 is below size for any list that is not empty, so no clamp is needed; of 10
// values it takes the largest.
double P95(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(values.size() * 0.95)];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir run;
    // Set before the application object and the window exist, so that paths they derive from the
    // environment lie in the temporary folder.
    setenv("XDG_DATA_HOME", QFile::encodeName(run.path() + "/data").constData(), 1);
    setenv("HOME", QFile::encodeName(run.path()).constData(), 1);
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    g_root = run.path() + "/server";
    QDir().mkpath(g_root + "/files");

    QProcess server;
    server.start("/usr/bin/python3", {UPDATE_BENCH_SERVER, QString::number(kPort), g_root});
    if (!server.waitForReadyRead(30000) || !server.readLine().startsWith("ready")) {
        std::fprintf(stderr, "update_bench: the loopback server did not start\n");
        return 1;
    }
    UpdateFileRecord record;
    g_updateCore = &record;
    AutoUpdateProgram window;

    std::printf("download (update window vs curl, loopback):\n");
    std::printf("  %-8s %12s %12s %8s %18s\n", "size", "kestro MiB/s", "curl MiB/s", "ratio", "peak RSS growth");
    // Moves on after each good download, so a row shows the growth since the row before. Sizes go
    // up because a smaller file after a larger one would hardly raise the peak.
    long rssBefore = PeakRssKiB();
    for (int mib : {1, 64, 256}) { // the first warms the network and widget code up
        const QString name = QStringLiteral("pkg%1.exe").arg(mib);
        WriteFile(g_root + "/files/" + name, qint64(mib) << 20);
        WriteFile(g_root + "/files/" + name + ".p7s", 64);
        bool ok = false;
        const double ours = DownloadSeconds(window, name, &ok);
        const double curl = CurlSeconds(name);
        const long rssAfter = PeakRssKiB();
        if (!ok) {
            std::printf("  %4d MiB  download failed\n", mib);
            continue;
        }
        // The ratio is curl's time over ours, so above 1 means the update window was faster.
        std::printf("  %4d MiB %12.1f %12.1f %8.2f %14ld KiB\n", mib, mib / ours, curl > 0 ? mib / curl : 0.0,
            curl > 0 ? curl / ours : 0.0, rssAfter - rssBefore);
        rssBefore = rssAfter;
        QFile::remove(g_root + "/files/" + name);
    }

    std::printf("unpack (unzip thread vs unzip -q):\n");
    const QString zipPath = run.path() + "/bench.zip";
    qint64 total = 0;
    if (!MakeBenchZip(zipPath, 4000, qint64(64) << 20, &total)) {
        std::fprintf(stderr, "update_bench: could not make the archive\n");
        return 1;
    }
    const QString target = UpdateFolder::Path() + "/Kestro_tempupdatedirector__";
    UnzipThread thread;
    thread.SetOwner(&window);
    std::vector<double> delays;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The probe is due every 5 ms, and what goes beyond that is the event loop's delay: a gap
        // of 12 ms counts as 7. Early ticks count as 0.
        delays.push_back(std::max(0.0, tick.nsecsElapsed() / 1e6 - 5.0));
        tick.restart();
    });
    QElapsedTimer timer;
    timer.start();
    tick.start();
    probe.start(5);
    thread.SetPathsAndStart(zipPath, target);
    Pump([&] { return thread.isFinished(); });
    const double ours = timer.nsecsElapsed() / 1e9;
    probe.stop();
    const bool unpacked = thread.lastResult();
    QDir(run.path() + "/unzip").removeRecursively();
    QElapsedTimer unzipTimer;
    unzipTimer.start();
    QProcess unzip;
    unzip.start("unzip", {"-q", "-o", zipPath, "-d", run.path() + "/unzip"});
    unzip.waitForFinished(-1);
    const double theirs = unzipTimer.nsecsElapsed() / 1e9;
    // Both rates are worked out from unpacked bytes, not from the size of the archive.
    const double mib = total / 1048576.0;
    std::printf("  %-26s %10s %12s %8s %22s\n", "archive", "ours MiB/s", "unzip MiB/s", "ratio", "GUI delay p95 / max");
    std::printf("  %-26s %10.1f %12.1f %8.2f %14.2f / %5.2f ms%s\n", "4000 x 4 KiB + 64 MiB", unpacked ? mib / ours : 0.0,
        unzip.exitCode() == 0 ? mib / theirs : 0.0, unzip.exitCode() == 0 ? theirs / ours : 0.0, P95(delays),
        delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()), unpacked ? "" : "  (unpacking failed)");
    // Delivers events still queued while g_updateCore points to the record.
    QCoreApplication::processEvents();
    g_updateCore = nullptr;
    server.kill();
    server.waitForFinished();
    return 0;
}
