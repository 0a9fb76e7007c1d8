/*
 * Converts settings between disk bytes and text and splits each text into its values. Reading goes
 * through DecodeFileText and then one parser; writing goes through EncodeFileText or
 * StatusFlagBytes. The parsers report no errors: a missing part or a number that does not parse is
 * left unset, so the caller can keep what it had.
 */
#include "SettingsText.h"

#include <QStringList>

namespace settings {

namespace {

std::optional<int> ParseInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString DecodeFileText(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    bytes.replace("\r\n", "\n");
    return QString::fromUtf8(bytes);
}

QByteArray EncodeFileText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    return bytes;
}

void ApplyStatusFlags(const QString& text, StatusFlags* flags)
{
    // "10" is ignored as a whole, while "101" sets the first three flags and leaves
    // mixedPinCodeMode alone.
    if (text.size() < 3)
        return;
    flags->showUpdateTips = text.at(0) == QLatin1Char('1');
    flags->showCloseTips = text.at(1) == QLatin1Char('1');
    flags->exitOnClose = text.at(2) == QLatin1Char('1');
    if (text.size() > 3)
        flags->mixedPinCodeMode = text.at(3) == QLatin1Char('1');
}

QByteArray StatusFlagBytes(const StatusFlags& flags)
{
    QByteArray bytes(4, '0');
    bytes[0] = flags.showUpdateTips ? '1' : '0';
    bytes[1] = flags.showCloseTips ? '1' : '0';
    bytes[2] = flags.exitOnClose ? '1' : '0';
    bytes[3] = flags.mixedPinCodeMode ? '1' : '0';
    return bytes;
}

ServerInfo ParseServerInfo(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('`'), Qt::KeepEmptyParts);
    ServerInfo info;
    // "host`7000" gives both values, "host`x" the host without a port, and "host" alone neither.
    if (parts.size() < 2)
        return info;
    info.host = parts.at(0);
    info.port = ParseInt(parts.at(1));
    return info;
}

AutoConnectInfo ParseAutoConnectInfo(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('`'), Qt::KeepEmptyParts);
    AutoConnectInfo info;
    // "1`0" gives enabled true and an ip that is present but empty. That differs from "1", where
    // ip stays unset.
    if (const auto flag = ParseInt(parts.value(0)))
        info.enabled = *flag != 0;
    if (parts.size() >= 2)
        info.ip = parts.at(1) == QLatin1String("0") ? QString() : parts.at(1);
    return info;
}

InstallRecord ParseInstallRecord(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    InstallRecord record;
    if (lines.size() < 2)
        return record;
    record.whole = true;
    record.line0 = lines.at(0);
    record.line1 = lines.at(1);
    const QStringList install = record.line0.split(QLatin1String("::"), Qt::KeepEmptyParts);
    if (install.size() >= 2)
        record.package = install.at(1);
    // "dir::0" splits into "dir" and "0", which is too short, so unpackDir stays unset. "/tmp",
    // with four characters, is passed over too.
    const QStringList dir = record.line1.split(QLatin1String("::"), Qt::KeepEmptyParts);
    if (dir.size() >= 2 && dir.at(1).size() > 5)
        record.unpackDir = dir.at(1);
    return record;
}

} // namespace settings
