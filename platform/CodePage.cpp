/*
 * Maps Windows character-set numbers to iconv code-page names and decodes bytes of such a code
 * page into a QString by converting to UTF-16LE in 4096-byte output pieces. When the code page
 * cannot be opened it falls back to CP1252, and then to Latin-1.
 */
#include "CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

const char* CodePageOfCharset(int charset)
{
    switch (charset) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "CP936";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    default: return "CP1252";
    }
}

QString DecodeCodePage(const QByteArray& bytes, const char* codePage)
{
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);

    QString out;
    out.reserve(bytes.size());
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // errno is saved at once, before the QString work below can overwrite it.
        const int error = errno;
        out += QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()),
                                  static_cast<qsizetype>((buffer.size() - outLeft) / 2));
        if (r != static_cast<size_t>(-1))
            continue;
        // What this pass produced has been kept already; E2BIG only means the output buffer
        // filled, so iconv is called again on the remaining input.
        if (error == E2BIG)
            continue;
        // An invalid or cut-off sequence: one replacement for its first byte.
        out += QChar(QChar::ReplacementCharacter);
        ++in;
        --inLeft;
        // Resets the descriptor's shift state so that decoding starts afresh after the skipped
        // byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}
