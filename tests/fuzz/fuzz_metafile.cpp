// libFuzzer target for the metafile reader and player: any input must load
// and draw, or give a FormatError, without touching memory outside it.
#include "Metafile.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

// Qt's font database keeps the fontconfig patterns it looked up for as long
// as the process runs; they are caches, not leaks of the code under test.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv); // fonts need an application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace winformats;
    try {
        std::unique_ptr<Metafile> m = Metafile::Load(data, size);
        // A small canvas: what lies outside it is clipped.
        QImage canvas(48, 48, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        m->Render(canvas);
    } catch (const FormatError&) {
    }
    return 0;
}
