#include "jp2/jp2_codec.h"

#include "common/qel_format_common.h"

namespace qelfmt {

int jp2Test(const uint8_t* h, int count)
{
    return (h && count >= 8 && h[4] == 'j' && h[5] == 'P' && h[6] == ' ' && h[7] == ' ') ? 0 : -1;
}

int jp2Open(FormatSession*, int) { return 1; }
void jp2Close(FormatSession*) {}
FormatImageInfo* jp2ImageInfo(FormatImageInfo* result, FormatSession*, int) { return fillDefaultImageInfo(result); }
int jp2ReadPage(FormatSession*, int) { return 1; }
int jp2WritePage(FormatSession*) { return 1; }
char* jp2CommentText(FormatSession*) { return nullptr; }
void createJp2Options(FormatSession*, QelWindow) {}
void applyJp2Options(FormatSession*, QelWindow) {}

} // namespace qelfmt
