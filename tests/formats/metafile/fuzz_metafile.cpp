// libFuzzer target for the metafile reader and player: any input must load
// and draw, or give a FormatError, without touching memory outside it.
#include "Metafile.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

// Qt's font database keeps the fontconfig patterns and the font engines it
// made (with their FreeType faces and glyph caches) for as long as the
// process runs, some of them where the leak checker cannot see them held;
// they are caches, not leaks of the code under test. Objects the player
// itself leaks are allocated from our code and are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6Gui.so\n";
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
