/*
 * Reads image files through a reader the caller can supply, and builds a 24-bit image from three
 * files used as the red, green and blue channels. Each file is first reduced to 8-bit grey. The
 * three grey images are handed to CombineChannelsProc through RunFilterWithPointer, and only a
 * finished result is copied into the target.
 */
#include "CombineImages.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixFormatManager.h"
#include "formats/TavixGraph.h"
#include "processing/filters/ChannelFilters.h"

#include <memory>

int ReadImageFile(const QString& name, TBitmap& into, TImageReader reader, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        // On failure the bitmap is cleared, so a caller never keeps a half-read picture.
        into.Clear();
        return 1;
    };
    if (name.isEmpty())
        return fail(QStringLiteral("No image file chosen."));
    int result = 1;
    try {
        // An exception from either reader counts as a failure.
        result = reader ? reader(name, &into) : FormatManager().LoadGraphic(name, &into);
    } catch (...) {
        result = 1;
    }
    if (result != 0 || into.Empty() || into.Width() <= 0 || into.Height() <= 0)
        return fail(QStringLiteral("Cannot read the image file: ") + name);
    return 0;
}

int CombineChannelFiles(const QString& red, const QString& green, const QString& blue, uint32_t sizeRule,
                        TBitmap& target, TImageReader reader, QString* error)
{
    const QString names[3] = {red, green, blue};
    TBitmap grey[3];
    for (int i = 0; i < 3; ++i) {
        TBitmap read;
        if (ReadImageFile(names[i], read, reader, error) != 0)
            return 1;
        // An 8-bit image without a colour palette is taken as grey already and copied. Any other
        // image goes through 24-bit first.
        if (read.BitsPerPixel() == 8 && !IsColorPalette(&read)) {
            grey[i].Assign(read);
            continue;
        }
        // Colour files give their luminance, so any image can be a channel.
        read.SetPixelFormat(pf24bit);
        if (BitmapToGrey8(read, grey[i]) != 0) {
            if (error)
                *error = QStringLiteral("Cannot read the image file: ") + names[i];
            return 1;
        }
    }
    CombineChannelsParams params;
    InitCombineChannelsParams(params);
    // Any size rule other than 1 becomes 0.
    params.sizeRule = sizeRule == 1 ? 1 : 0;
    params.red = &grey[0];
    params.green = &grey[1];
    params.blue = &grey[2];
    // Into a new image: the current one is replaced only by a finished result.
    TBitmap result(2, 2, pf24bit);
    int32_t rc = 1;
    try {
        rc = RunFilterWithPointer(CombineChannelsProc, result, &params);
    } catch (...) {
        rc = 1;
    }
    if (rc != 0 || result.Empty()) {
        if (error)
            *error = QStringLiteral("Error during filter execution");
        return 1;
    }
    target.Assign(result);
    return 0;
}
