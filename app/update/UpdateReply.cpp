/*
 * Turns outside text into values the update road can act on, without touching disk or network.
 * Malformed input raises no error: a reply falls back to defaults, a file name comes back empty,
 * and an entry name carries the reason it was refused. The functions keep no state between calls.
 */
#include "UpdateReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kNoteMarker = QStringLiteral("0086020");
}

UpdateReply ParseUpdateReply(const QByteArray& body)
{
    UpdateReply reply;
    // Broken JSON or a top-level array gives an empty object here, so the fields below keep their
    // defaults; a status sent as the string "7" also reads as 0.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    reply.statusCode = root.value("statusCode").toInt(0);
    reply.msg = root.value("msg").toString();
    const QJsonValue info = root.value("latestAppInfo");
    if (!info.isObject())
        return reply;
    reply.offered = true;
    const QJsonObject app = info.toObject();
    reply.url = app.value("url").toString();
    reply.note = app.value("note").toString();
    reply.version = app.value("version").toString();
    return reply;
}

QString SelectNoteLines(const QString& note, bool chinese)
{
    QString text;
    // An empty note still splits into one empty line, so its Chinese text is "\n" and not empty.
    const QStringList lines = note.split(QLatin1Char('\n'));
    bool afterMarker = false;
    for (const QString& line : lines) {
        const bool marker = line.contains(kNoteMarker);
        if (chinese) {
            if (marker)
                break;
            text += line + "\n";
        } else if (!afterMarker) {
            afterMarker = marker;
        } else if (!marker) {
            text += line + "\n";
        }
    }
    return text;
}

QString PackageFileName(const QUrl& url)
{
    QString name = url.fileName(QUrl::FullyDecoded);
    // Without a backslash lastIndexOf gives -1, so mid(0) keeps the whole name; "a\b\c.zip"
    // becomes "c.zip".
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name == "." || name == ".." || name.contains(QChar(0)))
        return {};
    return name;
}

bool IsInstallerName(const QString& name)
{
    // The size test refuses a bare ".exe", the last test the same name below a folder, as in
    // "bin/.exe".
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && name.size() > 4
        && !name.endsWith(QLatin1String("/.exe"), Qt::CaseInsensitive);
}

EntryName CheckEntryName(const QString& name)
{
    EntryName entry;
    if (name.isEmpty()) {
        entry.why = "empty name";
        return entry;
    }
    if (name.contains(QChar(0))) {
        entry.why = "NUL in name";
        return entry;
    }
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path.at(1) == QLatin1Char(':'))) {
        entry.why = "absolute name";
        return entry;
    }
    entry.folder = path.endsWith(QLatin1Char('/'));
    // ".." is refused even where the path would stay inside, as in "a/..". Parts gathered before a
    // refusal remain in entry, so callers must look at ok first.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == "..") {
            entry.why = "parent-folder part";
            return entry;
        }
        if (part != ".")
            entry.parts << part;
    }
    if (entry.parts.isEmpty()) {
        entry.why = "empty name";
        return entry;
    }
    entry.ok = true;
    return entry;
}
