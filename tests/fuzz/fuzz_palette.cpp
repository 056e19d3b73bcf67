// RIFF "PAL data" palette files and GIF text sub-blocks from hostile bytes.
#include "formats/TavixGraph.h"
#include "readers/ColorReductionSupport.h"

#include "HostServices.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Host and path are set up once per process; the lambda installs the fake host on the first
    // run. The process id in the name keeps parallel workers off each other's file.
    static FakeHostServices host;
    static const QString path = [] {
        SetHostServices(&host);
        return QDir::tempPath() + QStringLiteral("/fuzz_palette_%1.pal").arg(getpid());
    }();
    // Warnings are cleared each run, so they do not pile up across inputs.
    host.warnings.clear();

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        // A failed open or a short write ends the run quietly.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    TTavColorTable table;
    LoadPaletteTriplets(path, table);
    // The same file is loaded into both an 8-bit and a 4-bit bitmap.
    TBitmap bmp(3, 2, pf8bit);
    LoadPaletteFile(path, bmp);
    TBitmap nib(3, 2, pf4bit);
    LoadPaletteFile(path, nib);

    // QBuffer needs a non-const byte array, hence the copy.
    QByteArray copy = bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    try {
        ReadTextBlocks(buf);
    } catch (const GIFException&) {
    }
    return 0;
}
