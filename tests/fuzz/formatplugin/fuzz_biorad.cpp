/*
 * Writes each input to the in-memory file and opens it with the bioRad reader. If the open returns
 * 0, it takes the page count and image info, then reads the first and last page and the comment
 * text. Close runs whether or not the open succeeded.
 */
#include "FuzzSession.h"

#include "biorad/biorad_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::bioRadOpen(&f.s, FMT_MODE_READ) == 0) {
        const int pages = qelfmt::bioRadPageCount(&f.s);
        FormatImageInfo info;
        qelfmt::bioRadImageInfo(&info, &f.s);
        // The first and the last page, each handed back and freed.
        for (int page : {0, pages - 1}) {
            qelfmt::bioRadReadPage(&f.s, page);
            qelImageFree(f.s.bitmap);
            qelPaletteFree(f.s.palette);
            // Nulling after each free keeps the Session destructor from freeing them again.
            f.s.bitmap = nullptr;
            f.s.palette = nullptr;
        }
        free(qelfmt::bioRadCommentText(&f.s));
    }
    qelfmt::bioRadClose(&f.s);
    return 0;
}
