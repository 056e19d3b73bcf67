// The road from the codec host to the extended readers for files that no
// codec's signature test claims: Targa, TIFF, RLA and Dr. Halo files carry
// no signature the wrapper's test knows, but its reader registry finds
// them by their content or, for CUT, by the extension alone.
#include "TavixFormatManager.h"

#include "BuiltinCodecs.h"
#include "readers/ExtFormatGraphic.h"

#include <cstring>

int TFormatManager::ExtRegistryCodecFor(const QString& fileName) const
{
    int wrapper = -1;
    const char* name = ExtFormatsCodecHeader().name;
    for (int c = 0; c < CodecCount() && wrapper < 0; ++c) {
        const char* n = codecs_[size_t(c)]->header.name;
        if (n && name && std::strcmp(n, name) == 0)
            wrapper = c;
    }
    if (wrapper < 0)
        return -1;
    try {
        return GlobalFileFormatList().ClassForFile(StripPageSuffix(fileName).toStdString()) ? wrapper : -1;
    } catch (...) {
        return -1;
    }
}
