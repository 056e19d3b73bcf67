#include "tiff/tiff_family.h"

#include "common/qel_format_common.h"

namespace qelfmt {

int tiffTest(const uint8_t* h, int count)
{
    if (!h || count < 4)
        return -1;
    const bool mm = h[0] == 'M' && h[1] == 'M' && h[2] == 0x00 && h[3] == 0x2A;
    const bool ii = h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A && h[3] == 0x00;
    return (mm || ii) ? 0 : -1;
}

int tiffOpen(FormatSession*, int) { return 1; }
void tiffClose(FormatSession*) {}
int tiffPageCount(FormatSession*) { return 0; }
FormatImageInfo* tiffImageInfo(FormatImageInfo* result, FormatSession*, int) { return fillDefaultImageInfo(result); }
int tiffReadPage(FormatSession*, int) { return 1; }
int tiffWritePage(FormatSession*) { return 1; }
int tiffReadMetadata(FormatSession*, int, int, int, int) { return 0; }
char* tiffCommentText(FormatSession*) { return nullptr; }

} // namespace qelfmt
