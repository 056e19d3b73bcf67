// The update site's version file from hostile bytes: the fixed-width fields
// and the version comparison, which answers or throws its conversion error
// and nothing else.
#include "shell/UpdateCheck.h"

#include "ConvertError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The check never holds more than this.
    if (int64_t(size) > kMaxVersionFileBytes)
        return 0;
    TVersionInfo info;
    ParseVersionFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), info);
    try {
        const int needed = UpdateNeeded(QString::fromLatin1(kProgramVersion), info.LatestVersion);
        if (needed != 0 && needed != 1)
            std::abort();
        // Against itself a version is never newer.
        if (UpdateNeeded(info.LatestVersion, info.LatestVersion) != 0)
            std::abort();
    } catch (const EConvertError&) {
    }
    return 0;
}
