// The write roads of the codec host: single and multi-page writes, the
// thumbnail-cache JPEG and the write limits of the sub-formats.
#include "TavixFormatManager.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "QELFilterUtils.h"
#include "QELStrings.h"
#include "SafeSaveFile.h"
#include "TavixGraph.h"
#include "readers/ColorReduction.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

QString Text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// A slot the sequence needs and the codec lacks fails the write.
template <typename Slot>
Slot Required(Slot slot)
{
    if (!slot)
        throw std::runtime_error("codec slot missing");
    return slot;
}

// A new file that a codec writes into; it replaces the target only on
// Commit, and is removed otherwise, so a failed or stopped write leaves the
// old file as it was and nothing half-written behind. The file carries the
// target's own name (codecs that put the name into the content, identifiers
// of a C++ array, see the final name) and, for an existing target, its
// permissions.
class TTargetFile {
public:
    explicit TTargetFile(const QString& target) : file_(target) {}

    bool Create()
    {
        if (!file_.Create())
            return false;
        name_ = file_.TempName().toUtf8();
        return true;
    }
    char* Name() { return name_.data(); }
    QString TempName() const { return file_.TempName(); }
    bool Commit() { return file_.Commit(false); }

private:
    SafeSaveFile file_;
    QByteArray name_;
};

QString NameOnly(const QString& name)
{
    return QFileInfo(name).fileName();
}

// Lends the bitmap's block and palette to a session and takes back what the
// session holds at the end, on every road.
struct TLentHandles {
    TBitmap& bitmap;
    FormatSession& session;
    TLentHandles(TBitmap& b, FormatSession& s) : bitmap(b), session(s)
    {
        session.bitmap = bitmap.ReleaseHandle();
        session.palette = bitmap.ReleasePalette();
    }
    ~TLentHandles()
    {
        bitmap.AttachHandles(session.bitmap, session.palette);
        session.bitmap = nullptr;
        session.palette = nullptr;
    }
};

struct TBusyBracket {
    bool quiet;
    explicit TBusyBracket(bool q = false) : quiet(q) { HostServices().BeginBusy(); }
    ~TBusyBracket()
    {
        if (quiet)
            HostServices().EndBusyQuiet();
        else
            HostServices().EndBusy();
    }
};

} // namespace

const FormatDescriptor* TFormatManager::Row(int codec, int subFormat) const
{
    if (codec < 0 || codec >= CodecCount())
        return nullptr;
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    if (subFormat < 0 || uint32_t(subFormat) >= h.formatCount)
        return nullptr;
    return &h.formats[subFormat];
}

void TFormatManager::ReportWriteFailure(const QString& name)
{
    HostServices().ReportWarning(
        0, QStringLiteral("%1: \"%2\"").arg(LoadResString(SErrorWritingImage), NameOnly(name)));
}

void TFormatManager::ReportWriteException(int codec, int subFormat)
{
    HostServices().ReportWarning(0, LoadResString(SErrorWritingImage) +
                                        QStringLiteral(": Format %1,%2").arg(codec).arg(subFormat));
}

// A write that ran to its end: a failure is told, and the forced codec is
// given up either way.
int TFormatManager::EndWrite(bool done, const QString& target)
{
    if (!done)
        ReportWriteFailure(target);
    forcedCodec_ = -1;
    return done ? 0 : 1;
}

// Points a sub-format's template at a new target, with no metadata of its
// own; null when there is no such template or no name.
FormatSession* TFormatManager::NameTemplate(const QString& name, int codec, int subFormat)
{
    FormatSession* t = FormatTemplate(codec, subFormat);
    if (!t || name.isEmpty())
        return nullptr;
    QByteArray& own = codecs_[size_t(codec)]->templateNames[size_t(subFormat)];
    own = name.toUtf8();
    t->fileName = own.data();
    t->metaTags.count = 0;
    t->metaTags.items = nullptr;
    return t;
}

namespace {

THostFilterLookup& HostFilterLookup()
{
    static THostFilterLookup lookup;
    return lookup;
}

} // namespace

void SetHostFilterLookup(THostFilterLookup lookup)
{
    HostFilterLookup() = std::move(lookup);
}

FilterProc HostFilterProc(const QString& identifier)
{
    const THostFilterLookup& lookup = HostFilterLookup();
    return lookup ? lookup(identifier) : nullptr;
}

namespace {

// The colour-depth filter (whichever library serves it) on the bitmap, with
// the host's progress and cancel when asked for. False when it refused or
// stopped; the bitmap then keeps its picture.
bool ReduceForWrite(TBitmap& bitmap, int32_t depth, bool withProgress)
{
    FilterProc fn = HostFilterProc(QStringLiteral("QEL_COLOR_DEPTH"));
    if (!fn)
        return false;
    TBitmap before;
    before.Assign(bitmap);
    FilterParamList list{};
    AllocParamList(1, &list);
    SetParamEntry(&list, 0, 1000, META_TYPE_LONG, 1, "Struct", FilterValueInt(depth), 0, 0);
    FilterRecord record;
    std::memset(&record, 0, sizeof(record));
    InitFilterRecord(&record);
    record.size = uint32_t(sizeof(FilterRecord));
    if (withProgress) {
        record.progress = HostProgressCallback;
        record.cancel = HostCancelCallback;
    }
    record.params = &list;
    record.bitmap = bitmap.ReleaseHandle();
    record.palette = bitmap.ReleasePalette();
    int32_t result = 1;
    try {
        result = fn(&record);
    } catch (...) {
        result = 1;
    }
    FreeParamList(&list);
    if (IsValidImageBlock(record.bitmap)) {
        bitmap.AttachHandles(record.bitmap, record.palette);
    } else {
        qelImageFree(record.bitmap);
        qelPaletteFree(record.palette);
        result = 1;
    }
    if (result != 0 || bitmap.Empty()) {
        bitmap.Assign(before);
        return false;
    }
    return true;
}

// The resolution of a picture goes to every codec that writes one; a codec
// whose template keeps an image record of its own (GIF) keeps it.
void TakeResolution(FormatImageInfo& into, const FormatImageInfo& from)
{
    into.resolutionUnit = from.resolutionUnit;
    into.xResolution = from.xResolution;
    into.yResolution = from.yResolution;
}

} // namespace

bool TFormatManager::ApplyWriteLimits(const FormatDescriptor& row, TBitmap& bitmap, bool withProgress)
{
    if (bitmap.Empty())
        return true;
    if (row.maxChannels == 1 && bitmap.BitsPerPixel() > 8 && !ReduceForWrite(bitmap, 8, withProgress))
        return false;
    if (row.minChannels > 1 && bitmap.PixelFormat() != pf24bit && !bitmap.SetPixelFormat(pf24bit))
        return false;
    if (row.greyOrTrueColour) {
        const bool keep = bitmap.PixelFormat() == pf8bit && !IsColorPalette(&bitmap);
        if (!keep && bitmap.PixelFormat() != pf24bit && !bitmap.SetPixelFormat(pf24bit))
            return false;
    }
    return true;
}

int TFormatManager::WriteImage(TBitmap* bitmap, int codec, int subFormat)
{
    const FormatDescriptor* row = Row(codec, subFormat);
    if (!bitmap || bitmap->Empty() || !row || !row->canWrite)
        return 1;
    FormatSession* t = FormatTemplate(codec, subFormat);
    const QString target = QString::fromUtf8(t->fileName ? t->fileName : "");
    if (target.isEmpty())
        return 1;
    const TFormatItem& item = *codecs_[size_t(codec)];
    const FormatHeader& h = item.header;
    bool done = false;
    try {
        TTargetFile file(target);
        FormatSession s = *t;
        {
            TBusyBracket busy;
            // The codec gets a copy: neither the limits nor a codec that hands
            // back another block may change the picture the user sees.
            TBitmap work;
            work.Assign(*bitmap);
            if (ApplyWriteLimits(*row, work, true) && file.Create()) {
                SetHostCallbacks(s);
                s.library = item.library;
                s.formatIndex = subFormat;
                s.mode = FMT_MODE_WRITE;
                s.fileName = file.Name();
                if (s.metaTags.count == 0)
                    s.metaTags = lastMetaTags_; // lent: the host keeps it
                s.page = 0;
                // The image information of the picture read goes with it,
                // so its resolution is written again.
                FormatImageInfo info;
                qelDefaultImageInfo(&info);
                TakeResolution(info, lastImageInfo_);
                if (!s.pageInfo)
                    s.pageInfo = &info;
                s.pageInfo->pageCount = 1;
                TLentHandles lent(work, s);
                if (Required(h.open)(&s, FMT_MODE_WRITE) == 0) {
                    // A codec that reports a failed page, or cannot write a
                    // page at all, has not written the image.
                    done = h.writePage && h.writePage(&s) == 0;
                    Required(h.close)(&s);
                }
            }
        }
        if (done && Text(row->shortName) == QLatin1String("JPEG"))
            RestoreJpegMetadata(file.TempName());
        done = done && file.Commit();
    } catch (...) {
        ReportWriteException(codec, subFormat);
        return 1;
    }
    return EndWrite(done, target);
}

int TFormatManager::SaveWithCodec(const QString& name, TBitmap* bitmap, int subFormat, int codec)
{
    if (!NameTemplate(name, codec, subFormat))
        return 1;
    return WriteImage(bitmap, codec, subFormat);
}

int TFormatManager::SaveGraphic(const QString& name, TBitmap* graphic)
{
    int codec, sub;
    if (!FindWritableByExtension(name, codec, sub))
        return 1;
    return SaveWithCodec(name, graphic, sub, codec);
}

void TFormatManager::RestoreJpegMetadata(const QString& name)
{
    // EXIF, IPTC and comment alike: a file without EXIF keeps its other blocks.
    if (lastExif_ && jpegMetadataRestorer_)
        jpegMetadataRestorer_(name, *lastExif_);
}

int TFormatManager::SaveForCache(const QString& name, TBitmap* bitmap)
{
    const int codec = jpegCodec_;
    if (!bitmap || bitmap->Empty() || name.isEmpty() || !Row(codec, 0))
        return 1;
    const TFormatItem& item = *codecs_[size_t(codec)];
    const FormatHeader& h = item.header;
    try {
        TTargetFile file(name);
        TBitmap work;
        work.Assign(*bitmap);
        if (!work.SetPixelFormat(pf24bit) || !file.Create())
            return 1;
        FormatSession s = *FormatTemplate(codec, 0);
        SetHostMemoryOnly(s);
        s.library = item.library;
        s.formatIndex = 0;
        s.fileName = file.Name();
        s.options[FMT_OPT_QUALITY] = 80;
        s.mode = FMT_MODE_WRITE;
        s.metaTags.count = 0;
        s.metaTags.items = nullptr;
        s.page = 0;
        bool ok = false;
        {
            TLentHandles lent(work, s);
            if (Required(h.open)(&s, FMT_MODE_WRITE) == 0) {
                ok = h.writePage && h.writePage(&s) == 0;
                Required(h.close)(&s);
            }
        }
        return ok && file.Commit() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int TFormatManager::WriteMultiPage(const QStringList& names, int codec, int subFormat)
{
    const FormatDescriptor* row = Row(codec, subFormat);
    if (names.isEmpty() || !row || !row->canWrite || !row->canWritePages)
        return 1;
    FormatSession* t = FormatTemplate(codec, subFormat);
    const QString target = QString::fromUtf8(t->fileName ? t->fileName : "");
    if (target.isEmpty())
        return 1;
    const TFormatItem& item = *codecs_[size_t(codec)];
    const FormatHeader& h = item.header;
    bool done = false;
    // The pages are read while the file is written; the metadata lent to the
    // codec is a copy, whatever those reads do to the host's own.
    MetaTagList tags{};
    try {
        TTargetFile file(target);
        FormatSession s = *t;
        SetHostCallbacks(s);
        s.library = item.library;
        s.formatIndex = subFormat;
        s.mode = FMT_MODE_WRITE;
        if (s.metaTags.count == 0) {
            CopyMetaTagList(&lastMetaTags_, &tags);
            s.metaTags = tags;
        }
        FormatImageInfo pageInfo;
        qelDefaultImageInfo(&pageInfo);
        const bool ownInfo = !s.pageInfo;
        if (ownInfo)
            s.pageInfo = &pageInfo;
        s.pageInfo->pageCount = int32_t(names.size());
        // Each page keeps the resolution its own file gives it: the codec
        // that reads the page is asked for the page's image information.
        auto resolutionOf = [this](const QString& name, FormatImageInfo& into) {
            FormatImageInfo info;
            qelDefaultImageInfo(&info);
            info.xResolution = info.yResolution = 72.0;
            info.resolutionUnit = 2;
            const int page = PageOfName(name) - 1;
            const TReadChoice c = ChooseReadCodec(name, ReadEntry::Page);
            if (c.codec >= 0 && c.codec != rawCodec_) {
                const FormatHeader& h = codecs_[size_t(c.codec)]->header;
                const QByteArray fileName = c.file.toUtf8();
                FormatSession r;
                qelDefaultSession(&r);
                ReadSignatureBytes(c.file);
                PrepareSession(c.codec, r, fileName, page, false, c.subFormat);
                if (h.open && h.imageInfo && h.close && h.open(&r, FMT_MODE_READ) == 0) {
                    FormatImageInfo got;
                    qelDefaultImageInfo(&got);
                    h.imageInfo(&got, &r, page);
                    if (got.xResolution > 0 || got.yResolution > 0)
                        TakeResolution(info, got);
                    h.close(&r);
                }
                if (h.releaseSession)
                    h.releaseSession(&r);
            }
            TakeResolution(into, info);
        };
        if (file.Create()) {
            s.fileName = file.Name();
            TBitmap work;
            if (Required(h.open)(&s, FMT_MODE_WRITE) == 0) {
                done = true;
                for (int i = 0; i < names.size() && done; ++i) {
                    // A page that cannot be read would silently go missing.
                    if (LoadGraphicPage(names[i], &work) != 0 || work.Empty()) {
                        done = false;
                        break;
                    }
                    TBusyBracket busy(true);
                    if (!ApplyWriteLimits(*row, work, true)) {
                        done = false;
                        break;
                    }
                    s.page = i;
                    if (ownInfo)
                        resolutionOf(names[i], pageInfo);
                    TLentHandles lent(work, s);
                    if (!h.writePage || h.writePage(&s) != 0)
                        done = false;
                }
                Required(h.close)(&s);
            }
        }
        done = done && file.Commit();
    } catch (...) {
        FreeMetaTagList(&tags);
        ReportWriteException(codec, subFormat);
        return 1;
    }
    FreeMetaTagList(&tags);
    return EndWrite(done, target);
}

int TFormatManager::SaveMultiPageWithCodec(const QString& name, const QStringList& names, int subFormat, int codec)
{
    if (!NameTemplate(name, codec, subFormat))
        return 1;
    return WriteMultiPage(names, codec, subFormat);
}

int TFormatManager::SaveMultiPage(const QString& name, const QStringList& names)
{
    int codec, sub;
    if (!FindWritableByExtension(name, codec, sub))
        return 1;
    return SaveMultiPageWithCodec(name, names, sub, codec);
}

QString TFormatManager::WriteFormatNameOfFile(const QString& name)
{
    const QString name2 = StripPageSuffix(name);
    int codec, sub;
    if (FindWritableByExtension(name2, codec, sub))
        return ShortNameOf(codec, sub);
    if (QFileInfo(name2).isFile()) {
        ReadSignatureBytes(name2);
        if (DetectBySignatureAll(codec, sub))
            return ShortNameOf(codec, sub);
    }
    return QString();
}
