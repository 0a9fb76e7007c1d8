// Shared pieces of the update tests: the loopback update service, zip packages made on the
// spot, signatures from the test root, and a watcher answering modal boxes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace updatetest {

// The temporary home of this test run (data folder, service files).
QString RunDir();
// The program's update folder under the test's data folder.
QString UpdateFolder();

// The loopback update service (started on first use).
void StartServer();
void StopServer();
void SetQuery(int status, const QByteArray& body, const QString& mode = QString());
void SetOffer(const QString& version, const QString& url, const QString& note);
QStringList Requests();
void ClearRequests();
QString FilesDir();
QString FileUrl(const QString& mode, const QString& name);

// Pumps events until pred holds or timeoutMs passes.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 30000);

struct ZipEntry {
    QString name;
    QByteArray data;
    bool symlink = false; // data is the link's target
};
bool MakeZip(const QString& path, const QList<ZipEntry>& entries);
// Rewrites the uncompressed size of the first entry (local header and central directory).
bool PatchFirstEntrySize(const QString& path, quint32 size);

// The test installer: a script that writes its path and argument count to the marker file.
QByteArray InstallerScript();
QString MarkerPath();
// Signed like the installer, but no program the system can start.
QByteArray NotAProgram();
// Detached CMS signatures of InstallerScript(): "good", "other", "noeku", "revoked", "nocrl",
// "good-old", "revoked-old", "good-expired", "good-foreign" (see make_signatures.sh);
// "second" is the good signer's over NotAProgram().
QByteArray Signature(const QString& which);
// Revocation lists of the test root (DER), made with the signatures: "fresh", "recent",
// "old", "expired", "foreign".
QByteArray Crl(const QString& which);

// Answers modal boxes while alive: message boxes are recorded and closed; the install
// prompt gets the chosen answer.
class ModalWatcher : public QObject {
public:
    enum class Prompt { Leave, Yes, No };
    explicit ModalWatcher(Prompt prompt = Prompt::No);

    QStringList messages;
    int prompts = 0;
    Prompt prompt;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Poll();
    QTimer m_timer;
    QPointer<QWidget> m_shownPrompt;
};

} // namespace updatetest
