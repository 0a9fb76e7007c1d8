// Pure parts of the update road: the service's reply, the release-note lines for one
// language, the package's file name and the checks on archive entry names.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

struct UpdateReply {
    int statusCode = 0;
    QString msg;
    bool offered = false; // "latestAppInfo" is an object
    QString url;
    QString note;
    QString version;
};

UpdateReply ParseUpdateReply(const QByteArray& body);

// The lines before the first line holding "0086020" (Chinese), or every line after it that
// does not hold it (English); each line taken ends in "\n".
QString SelectNoteLines(const QString& note, bool chinese);

// The last part of the URL's path (no query), or empty when it names no file.
QString PackageFileName(const QUrl& url);

// An installer is a name ending in ".exe", in any case.
bool IsInstallerName(const QString& name);

struct EntryName {
    bool ok = false;
    bool folder = false;    // the name ends in "/"
    QStringList parts;      // the path inside the unpack folder, one part per folder level
    QString why;            // the refusal, when not ok
};

// Accepts only names that stay inside the unpack folder: no absolute names, no ".." parts.
EntryName CheckEntryName(const QString& name);
