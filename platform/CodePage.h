// Text in the 8-bit and double-byte Windows code pages that language files
// are written in, decoded to Unicode through iconv.
#pragma once

#include <QByteArray>
#include <QString>

// The iconv name of a Windows character-set number (0 ANSI, 204 Cyrillic,
// ...); an unknown number gives the ANSI code page.
const char* CodePageOfCharset(int charset);

// Decodes bytes of the code page; a byte sequence the code page does not
// hold becomes U+FFFD and decoding goes on after it.
QString DecodeCodePage(const QByteArray& bytes, const char* codePage);
