// Any bytes as each settings file: the texts round-trip, and the parsers keep their rules.
#include "SettingsText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString text = settings::DecodeFileText(bytes);
    // Decoded text must hold no NUL character, and encoding it and decoding it again must give the
    // same text.
    if (text.contains(QChar(0)) || settings::DecodeFileText(settings::EncodeFileText(text)) != text)
        std::abort();

    // The mixed start values make a change to any of the four flags visible: text under three
    // characters must leave them exactly so.
    settings::StatusFlags flags{true, false, true, false};
    settings::ApplyStatusFlags(text, &flags);
    if (text.size() < 3 && !(flags.showUpdateTips && !flags.showCloseTips && flags.exitOnClose && !flags.mixedPinCodeMode))
        std::abort();
    if (settings::StatusFlagBytes(flags).size() != 4)
        std::abort();

    const settings::ServerInfo server = settings::ParseServerInfo(text);
    // A port without a host would be a half-parsed record, and a host requires the backtick
    // separator somewhere in the text.
    if (server.port && !server.host)
        std::abort();
    if (server.host && !text.contains(QLatin1Char('`')))
        std::abort();

    const settings::AutoConnectInfo autoConnect = settings::ParseAutoConnectInfo(text);
    if (autoConnect.ip && (*autoConnect.ip == QLatin1String("0") || !text.contains(QLatin1Char('`'))))
        std::abort();

    const settings::InstallRecord record = settings::ParseInstallRecord(text);
    // An unpack directory of five characters or fewer must be reported as absent, not returned.
    if (record.unpackDir && record.unpackDir->size() <= 5)
        std::abort();
    if ((record.package || record.unpackDir) && !record.whole)
        std::abort();
    return 0;
}
