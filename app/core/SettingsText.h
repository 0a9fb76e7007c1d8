// The settings files' texts: bytes on disk to text and back, and what each file's text says.
// Pure functions; ProgramStatusRecord applies their results.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace settings {

// UTF-8 up to the first NUL, CR LF read as "\n".
QString DecodeFileText(QByteArray bytes);
// UTF-8 without a byte-order mark, "\n" stored as CR LF.
QByteArray EncodeFileText(const QString& text);

// "Kestro.txt": update tips, close tips, exit on close, mixed codes; each "1" or not.
struct StatusFlags {
    bool showUpdateTips;
    bool showCloseTips;
    bool exitOnClose;
    bool mixedPinCodeMode;
};
// Fewer than three characters change nothing; the fourth flag only with a fourth character.
void ApplyStatusFlags(const QString& text, StatusFlags* flags);
QByteArray StatusFlagBytes(const StatusFlags& flags);

// "Kestroserver.txt": host`port. Without a separator nothing; the port only when it parses.
struct ServerInfo {
    std::optional<QString> host;
    std::optional<int> port;
};
ServerInfo ParseServerInfo(const QString& text);

// "Kestroautoip.txt": flag`ip. The flag when the first part parses ("0" off, else on); the IP
// when there is a second part ("0" for none).
struct AutoConnectInfo {
    std::optional<bool> enabled;
    std::optional<QString> ip;
};
AutoConnectInfo ParseAutoConnectInfo(const QString& text);

// "update.txt": "install::" + package, a line end, "dir::" + unpack folder ("0" for none).
struct InstallRecord {
    bool whole = false; // two lines or more
    QString line0, line1;
    std::optional<QString> package;
    std::optional<QString> unpackDir; // only when longer than five characters
};
InstallRecord ParseInstallRecord(const QString& text);

} // namespace settings
