// The service's reply, the note selection and the archive entry names on arbitrary bytes.
#include "UpdateReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const UpdateReply reply = ParseUpdateReply(bytes);
    const QString text = QString::fromUtf8(bytes);
    for (bool chinese : {true, false}) {
        // Input that holds no offer serves as the note itself, so the line selection also runs on
        // raw text.
        const QString lines = SelectNoteLines(reply.offered ? reply.note : text, chinese);
        if (!lines.isEmpty() && !lines.endsWith('\n'))
            std::abort();
        // The marker holds no line end and so cannot form across two lines; dropping the lines
        // that hold it must leave none.
        if (!chinese && lines.contains(QStringLiteral("0086020")))
            std::abort();
    }
    const EntryName entry = CheckEntryName(text);
    // A separator or dot part left in an accepted name could lead out of the unpack folder.
    if (entry.ok) {
        for (const QString& part : entry.parts)
            if (part.isEmpty() || part == ".." || part == "." || part.contains('/') || part.contains('\\'))
                std::abort();
    }
    PackageFileName(QUrl(text, QUrl::TolerantMode));
    return 0;
}
