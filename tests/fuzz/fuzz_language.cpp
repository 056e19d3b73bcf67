// Language files from hostile bytes in every code page a language name can
// choose: the bounded line reader, the decoding and the key lookups, and
// the placeholder check that keeps a translated format safe to use.
#include "shell/LangFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the character set.
    static const int charsets[] = {0, 128, 129, 134, 161, 162, 163, 177, 178, 186, 204, 222, 238};
    const int charset = charsets[data[0] % (sizeof(charsets) / sizeof(charsets[0]))];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const TLangFile file(bytes, charset);
    for (const char* section : {"MainForm_Strings", "MainUnit_Strings", "ListForm_Strings", "ConfigForm_Strings"}) {
        const QString s = QString::fromLatin1(section);
        if (!file.SectionExists(s))
            continue;
        for (int i = 0; i < 64; ++i) {
            const QString key = QStringLiteral("FS%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString value = file.Read(s, key, QString());
            if (!file.ValueExists(s, key) && !value.isNull())
                std::abort();
            const QString english = QStringLiteral("%s : %d%% \"Esc\" to stop.");
            const QString checked = CheckedFormat(english, value);
            if (checked != english && checked != value)
                std::abort();
        }
    }
    return 0;
}
