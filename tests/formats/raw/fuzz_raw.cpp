// The RAW codec's read from hostile bytes: the first 28 bytes are the
// layout the RAW dialog would set (size, channels, bits, a header offset
// anywhere, planes, order), the rest the file. Every read stays inside the
// file and the image it makes.
#include "formats/BuiltinCodecs.h"
#include "formats/QELFormatDefs.h"

#include "HostServices.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The other codecs of the program's table: never reached from a RAW read.
const FormatHeader& CSourceCodecHeader() { std::abort(); }
const FormatHeader& DatCodecHeader() { std::abort(); }
const FormatHeader& ExtFormatsCodecHeader() { std::abort(); }
const FormatHeader& JpegCodecHeader() { std::abort(); }
const FormatHeader& GifCodecHeader() { std::abort(); }
const FormatHeader& WinFormatsCodecHeader() { std::abort(); }

namespace {

int32_t Field(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHostServices host;
    static const QByteArray path = [] {
        SetHostServices(&host);
        return (QDir::tempPath() + QStringLiteral("/fuzz_raw_%1.raw").arg(getpid())).toUtf8();
    }();
    constexpr size_t kLayout = 28;
    if (size < kLayout)
        return 0;
    RawImageParams p;
    // Sizes kept small so that a run stays quick; every other field as given.
    p.width = int32_t(uint32_t(Field(data)) % 300) - 2;
    p.height = int32_t(uint32_t(Field(data + 4)) % 300) - 2;
    p.channels = Field(data + 8);
    p.bits = Field(data + 12);
    p.header = Field(data + 16);
    p.interleaved = Field(data + 20);
    p.order = Field(data + 24);
    {
        QFile f(QString::fromUtf8(path));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data + kLayout), qint64(size - kLayout));
    }
    p.fileName = path.constData();
    p.fileSize = int64_t(size - kLayout);
    const FormatHeader& codec = RawCodecHeader();
    FormatSession s{};
    codec.initSession(&s);
    s.codecData = &p;
    if (codec.open(&s, 0) == 0) {
        codec.readPage(&s, 0);
        FormatImageInfo info{};
        codec.imageInfo(&info, &s, 0);
    }
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    s.bitmap = nullptr;
    s.palette = nullptr;
    codec.close(&s);
    return 0;
}
