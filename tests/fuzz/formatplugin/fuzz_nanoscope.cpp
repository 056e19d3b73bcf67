/*
 * Opens the input with the nanoScope reader. For the first and last page, it reads image info, the
 * page and the comment text, freeing each result before the next. Close always runs.
 */
#include "FuzzSession.h"

#include "nanoscope/nanoscope_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::writeInput(data, size))
        return 0;
    fuzzsupport::Session f;
    if (qelfmt::nanoScopeOpen(&f.s, FMT_MODE_READ) == 0) {
        const int pages = qelfmt::nanoScopePageCount(&f.s);
        for (int page : {0, pages - 1}) {
            // The info call takes no page argument, so the page goes into the session first.
            f.s.page = page;
            FormatImageInfo info;
            qelfmt::nanoScopeImageInfo(&info, &f.s);
            qelfmt::nanoScopeReadPage(&f.s, page);
            qelImageFree(f.s.bitmap);
            qelPaletteFree(f.s.palette);
            f.s.bitmap = nullptr;
            f.s.palette = nullptr;
            free(qelfmt::nanoScopeCommentText(&f.s));
        }
    }
    qelfmt::nanoScopeClose(&f.s);
    return 0;
}
