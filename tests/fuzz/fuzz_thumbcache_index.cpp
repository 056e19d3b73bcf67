// The thumbnail cache's index file ("qel5_cache.qcf") and its older INI
// form from hostile bytes: names that would leave the cache folder are
// refused, and what is read is written and read back the same.
#include "windows/ThumbCache.h"

#include "HostServices.h"
#include "formats/TavixFormatManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

// Reading an index never makes a thumbnail: the codec host is not here.
TFormatManager& FormatManager()
{
    std::abort();
}
int TFormatManager::LoadThumbnail(const QString&, TBitmap*, int, int, FormatImageInfo&)
{
    std::abort();
}

namespace {

bool WriteFile(const QString& name, const uint8_t* data, size_t size)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// A name the cache may turn into a path in its folder (and delete there):
// one component, not the folder itself nor its parent.
bool SafeName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHostServices host;
    static const QString folder = [] {
        SetHostServices(&host);
        const QString f = QDir::tempPath() + QStringLiteral("/fuzz_thumbcache_%1").arg(getpid());
        QDir().mkpath(f);
        return f;
    }();
    // The index as it stands, and with the signature in front.
    QByteArray signed_ = QByteArrayLiteral("QEL5CH02");
    signed_.append(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& bytes : {QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), signed_}) {
        if (!WriteFile(folder + QStringLiteral("/qel5_cache.qcf"), reinterpret_cast<const uint8_t*>(bytes.constData()),
                       size_t(bytes.size())))
            return 0;
        TThumbCache cache;
        cache.SetFolder(folder);
        cache.ReadIndex();
        const std::vector<TCacheItem> read = cache.Entries();
        // A thumbnail's file lies in the cache folder itself (a name may
        // start with dots: a hidden picture's thumbnail).
        for (const TCacheItem& e : read)
            if (!SafeName(e.name) ||
                QFileInfo(folder + QLatin1Char('/') + e.thumbName).absolutePath() != folder)
                std::abort();
        if (!cache.WriteIndex())
            continue;
        TThumbCache again;
        again.SetFolder(folder);
        again.ReadIndex();
        const std::vector<TCacheItem> back = again.Entries();
        if (back.size() != read.size())
            std::abort();
        for (size_t i = 0; i < read.size(); ++i)
            if (back[i].name != read[i].name || back[i].size != read[i].size || back[i].thumbName != read[i].thumbName)
                std::abort();
    }
    // The older index, an INI file.
    QFile::remove(folder + QStringLiteral("/qel5_cache.qcf"));
    if (WriteFile(folder + QStringLiteral("/qel5_cache.ini"), data, size)) {
        TThumbCache legacy;
        legacy.SetFolder(folder);
        legacy.ImportLegacy();
        for (const TCacheItem& e : legacy.Entries())
            if (!SafeName(e.name))
                std::abort();
    }
    return 0;
}
