/*
 * Keeps an ordered list of codecs (built-ins first, then plug-ins from a folder), each with its
 * header, a template session and one template per sub-format. A file is matched to a codec by
 * extension, by the codecs' signature tests on the first bytes kept in the shared signature_
 * buffer, or by a forced RAW codec; lookups run from the last codec to the first, so later
 * registrations win. A read copies the codec's template into a session, fills the signature bytes,
 * opens, reads through the codec's slots and hands the image block to a TBitmap. A successful full
 * read then records the metadata, comment and image info of the last image. RAW layout and
 * JPEG/GIF options persist in one settings section, and one global instance is built on first use
 * and shut down at exit.
 */
#include "TavixFormatManager.h"

#include "Bitmap.h"
#include "BuiltinCodecs.h"
#include "CommonTypesUnit.h"
#include "formats/metadata/ExifMetadata.h"
#include "FileUtils.h"
#include "HostServices.h"
#include "Library.h"
#include "QELStrings.h"
#include "Registry.h"
#include "ShellUtils.h"
#include "BilinearResize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <stdexcept>

namespace {

// Settings section shared by LoadSettings and SaveSettings.
constexpr const char* kFormatsSection = "Oculen5\\Formats";

// Names whose codec the extension decides, never the content.
bool IsCameraRawName(const QString& name)
{
    static const char* const names[] = {"RAW", "NIKON-RAW", "PENTAX-RAW", "FUJI-RAW", "ROLLEI-RAW",
                                        "SONY-RAW", "CANON-RAW", "KODAK-RAW", "DCRAW", "DNG"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Formats that carry the metadata the program reads itself (EXIF, IPTC).
bool IsExifFormatName(const QString& name)
{
    static const char* const names[] = {"JPEG", "TIFF", "CANON-RAW", "NIKON-RAW", "FUJI-RAW", "ROLLEI-RAW",
                                        "KODAK-RAW", "PENTAX-RAW", "SONY-RAW", "DNG"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Codec strings may be null; they read as empty text.
QString Text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString NameWithoutFolder(const QString& name)
{
    return QFileInfo(name).fileName();
}

// A slot the sequence needs and the codec lacks fails the read like any
// other fault inside it.
template <typename Slot>
Slot Required(Slot slot)
{
    // The read sequences catch this and report it as a failed read.
    if (!slot)
        throw std::runtime_error("codec slot missing");
    return slot;
}

// Gives back whatever image a codec left in a session that the host does
// not adopt.
void FreeSessionImage(FormatSession& s)
{
    // Nulled afterwards, so a later free or release does not see the freed blocks.
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    s.bitmap = nullptr;
    s.palette = nullptr;
}

// Image blocks from outside are checked before a TBitmap trusts them.
bool ValidImageBlock(const QelImage* img)
{
    if (!img || !img->pixels || img->width <= 0 || img->height <= 0)
        return false;
    // The stride must equal what qelImageStride computes for that width and depth; a negative
    // result is refused too.
    const int64_t stride = qelImageStride(img->width, img->bitsPerPixel);
    if (stride < 0 || img->stride != stride || img->height > QEL_MAX_IMAGE_SIDE)
        return false;
    // Width times height is formed in 64 bits, so it cannot overflow before the pixel limit check.
    if (int64_t(img->width) * img->height > QEL_MAX_IMAGE_PIXELS)
        return false;
    return img->colorCount >= 0 && img->colorCount <= 256;
}

QString DateText(const QDateTime& dt)
{
    // The default locale, while the resolution texts use ScreenLocale.
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::LongFormat);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and registration

TFormatManager::TFormatManager(Codecs codecs)
{
    GetOSVersion(osMajor_, osMinor_);
    // A query before any read gets the contract's default image info.
    qelDefaultImageInfo(&lastImageInfo_);
    // With Codecs::None no codec is registered, and rawCodec_, jpegCodec_ and builtInCount_ are
    // not set here.
    if (codecs == Codecs::None)
        return;
    // Order matters: lookups run from the last codec back, so a later built-in wins a tie against
    // an earlier one.
    rawCodec_ = RegisterCodec(&RawCodecHeader());
    RegisterCodec(&CSourceCodecHeader());
    RegisterCodec(&DatCodecHeader());
    RegisterCodec(&ExtFormatsCodecHeader());
    jpegCodec_ = RegisterCodec(&JpegCodecHeader());
    RegisterCodec(&GifCodecHeader());
    RegisterCodec(&WinFormatsCodecHeader());
    // After registration, so the RAW templates already exist when their codecData is pointed at
    // rawParams_.
    PointRawAtParams();
    // Marks where built-ins end; LoadPlugin inserts one library's codec at this index, ahead of
    // every other plug-in.
    builtInCount_ = CodecCount();
    InstallExifMetadata(*this);
}

TFormatManager::~TFormatManager()
{
    // Skipped after Shutdown, which already did both; the destructor itself never saves settings.
    if (!shutDown_) {
        ReleaseSessions();
        UnloadPlugins();
    }
    // The last read's metadata is freed in either case.
    FreeMetaTagList(&lastMetaTags_);
}

void TFormatManager::Shutdown()
{
    if (shutDown_)
        return;
    // Saved first, while the templates still hold the JPEG/GIF options; UnloadPlugins resets every
    // template to defaults.
    SaveSettings();
    ReleaseSessions();
    UnloadPlugins();
    shutDown_ = true;
}

int TFormatManager::AddCodec(const FormatHeader* header, int position)
{
    // The header must supply initSession and be at least as large as the FormatHeader this program
    // knows; -1 means refused.
    if (!header || !header->initSession || header->size < sizeof(FormatHeader))
        return -1;
    auto item = std::make_unique<TFormatItem>();
    item->header = *header;
    // A header without a formats table counts as having no sub-formats, so no loop over
    // formatCount reads through a null table.
    if (!item->header.formats)
        item->header.formatCount = 0;
    FormatSession scratch;
    qelDefaultSession(&scratch);
    // initSession may fill the scratch session and return null, or return a session of its own;
    // either one becomes the codec's template.
    FormatSession* result = item->header.initSession(&scratch);
    item->session = result ? *result : scratch;
    // Every sub-format starts as a copy of the codec template and differs only in formatIndex.
    item->templates.assign(item->header.formatCount, item->session);
    for (uint32_t f = 0; f < item->header.formatCount; ++f)
        item->templates[f].formatIndex = int32_t(f);
    item->templateNames.resize(item->header.formatCount);
    // An out-of-range position appends.
    if (position < 0 || position > CodecCount())
        position = CodecCount();
    // Items are held by unique_ptr, so inserting shifts indices after the position but does not
    // move existing items.
    codecs_.insert(codecs_.begin() + position, std::move(item));
    // The buffer only grows; every test gets the largest size any codec asks.
    if (header->signatureSize > signature_.size())
        signature_.assign(header->signatureSize, 0);
    return position;
}

int TFormatManager::RegisterCodec(const FormatHeader* header)
{
    return AddCodec(header, CodecCount());
}

int TFormatManager::InsertCodec(const FormatHeader* header, int position)
{
    return AddCodec(header, position);
}

bool TFormatManager::IsPluginFile(const QString& fileName)
{
    // Only .so files, in any letter case, are plug-in candidates.
    return QFileInfo(fileName).suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) == 0;
}

void TFormatManager::LoadPlugins()
{
    LoadPlugins(platform::ProgramFolder() + QLatin1Char('/') + QString::fromUtf8(FormatPluginFolder));
}

void TFormatManager::LoadPlugins(const QString& folder)
{
    // Hidden files count too; sorted names make "the later one wins" stable.
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList files;
    for (const QFileInfo& fi : entries)
        if (!fi.isDir() && IsPluginFile(fi.fileName()))
            files << fi.absoluteFilePath();
    // The names are full paths, sorted case-sensitively, so loading order and thus lookup priority
    // does not depend on the directory listing.
    files.sort(Qt::CaseSensitive);
    for (const QString& file : files)
        LoadPlugin(file);
}

void TFormatManager::LoadPlugin(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    // A library that fails to load is skipped without a warning.
    QelModule module = platform::LoadLibrary(path);
    if (!module)
        return;
    try {
        auto get = reinterpret_cast<QelGetFormatHeaderProc>(platform::GetProcAddress(module, FormatHeaderExportName));
        if (!get) {
            // A library with only the filter interface; the filter host uses it.
            otherLibraries_.push_back(module);
            return;
        }
        const FormatHeader* header = get();
        if (!header) {
            // A null header means the library offers no codec; it is unloaded at once.
            platform::FreeLibrary(module);
            return;
        }
        int index;
        // This library's codec goes right after the built-ins, so every other plug-in, registered
        // later, outranks it in lookups.
        if (QFileInfo(path).fileName().toLower() == QLatin1String("qel5_magick.so"))
            index = InsertCodec(header, builtInCount_);
        else
            index = RegisterCodec(header);
        // Thrown into the handler below, which keeps the module and warns.
        if (index < 0)
            throw std::runtime_error("codec header refused");
        // The item now owns the module; UnloadPlugins frees it and removes the item.
        codecs_[size_t(index)]->library = module;
        codecs_[size_t(index)]->libraryPath = path;
    } catch (...) {
        // After any fault the module is kept loaded, not freed, and the warning names only the
        // file.
        otherLibraries_.push_back(module);
        HostServices().ReportWarning(0, QStringLiteral("Error loading format: \"%1\"").arg(NameWithoutFolder(path)));
    }
}

bool TFormatManager::GetHeader(int index, FormatHeader& header) const
{
    if (index < 0 || index >= CodecCount())
        return false;
    header = codecs_[size_t(index)]->header;
    return true;
}

FormatSession* TFormatManager::Template(int index)
{
    if (index < 0 || index >= CodecCount())
        return nullptr;
    // The pointer stays valid while the item exists; inserts do not move it, but unloading its
    // library erases the item.
    return &codecs_[size_t(index)]->session;
}

FormatSession* TFormatManager::FormatTemplate(int codec, int subFormat)
{
    if (codec < 0 || codec >= CodecCount())
        return nullptr;
    TFormatItem& item = *codecs_[size_t(codec)];
    if (subFormat < 0 || size_t(subFormat) >= item.templates.size())
        return nullptr;
    return &item.templates[size_t(subFormat)];
}

void TFormatManager::PointRawAtParams()
{
    // Without a RAW codec, as under Codecs::None, there is nothing to point.
    if (rawCodec_ < 0 || rawCodec_ >= CodecCount())
        return;
    TFormatItem& item = *codecs_[size_t(rawCodec_)];
    // Read sessions are copied from these templates, so every RAW session sees the host's
    // rawParams_.
    item.session.codecData = &rawParams_;
    for (FormatSession& t : item.templates)
        t.codecData = &rawParams_;
}

void TFormatManager::ShowCodecAbout(int index)
{
    if (index < 0 || index >= CodecCount() || !codecs_[size_t(index)]->header.about)
        return;
    // A fresh default session; the about slot gets no state of the codec.
    FormatSession s;
    qelDefaultSession(&s);
    codecs_[size_t(index)]->header.about(&s, HostServices().MainWindow());
}

// ---------------------------------------------------------------------------
// Lookups

bool TFormatManager::FindRow(Need need, const std::function<bool(const FormatDescriptor&)>& matches, int& codec,
                             int& subFormat) const
{
    // Both stay -1 when nothing matches.
    codec = -1;
    subFormat = -1;
    // From the last codec to the first: a later codec wins a tie.
    for (int c = CodecCount() - 1; c >= 0; --c) {
        const FormatHeader& h = codecs_[size_t(c)]->header;
        for (uint32_t f = 0; f < h.formatCount; ++f) {
            const FormatDescriptor& row = h.formats[f];
            // Need::Any takes every row, whatever its read and write flags.
            if ((need == Need::Read && !row.canRead) || (need == Need::Write && !row.canWrite))
                continue;
            if (matches(row)) {
                codec = c;
                subFormat = int(f);
                return true;
            }
        }
    }
    return false;
}

bool TFormatManager::FindByName(const QString& shortName, Need need, int& codec, int& subFormat) const
{
    // Case-insensitive: "jpeg" finds a row named "JPEG".
    const QString wanted = shortName.toLower();
    return FindRow(
        need, [&](const FormatDescriptor& row) { return Text(row.shortName).toLower() == wanted; }, codec, subFormat);
}

bool TFormatManager::FindFormat(const QString& shortName, int& codec, int& subFormat) const
{
    return FindByName(shortName, Need::Any, codec, subFormat);
}

bool TFormatManager::FindReadableFormat(const QString& shortName, int& codec, int& subFormat) const
{
    return FindByName(shortName, Need::Read, codec, subFormat);
}

bool TFormatManager::FindWritableFormat(const QString& shortName, int& codec, int& subFormat) const
{
    return FindByName(shortName, Need::Write, codec, subFormat);
}

bool TFormatManager::ExtensionInList(const QString& extension, const QString& list)
{
    const QString ext = extension.toLower();
    // KeepEmptyParts: with the list "jpg|jpeg", "JPEG" is found; a name without extension matches
    // only a list with an empty piece, such as "raw||bin".
    const QStringList pieces = list.toLower().split(QLatin1Char('|'), Qt::KeepEmptyParts);
    return pieces.contains(ext);
}

bool TFormatManager::FindByExt(const QString& fileName, Need need, int& codec, int& subFormat) const
{
    // The page suffix goes first, so "scan.tif?3" is looked up as "tif".
    const QString ext = QFileInfo(StripPageSuffix(fileName)).suffix().toLower();
    return FindRow(
        need, [&](const FormatDescriptor& row) { return ExtensionInList(ext, Text(row.extensions)); }, codec,
        subFormat);
}

bool TFormatManager::FindByExtension(const QString& fileName, int& codec, int& subFormat) const
{
    return FindByExt(fileName, Need::Any, codec, subFormat);
}

bool TFormatManager::FindReadableByExtension(const QString& fileName, int& codec, int& subFormat) const
{
    return FindByExt(fileName, Need::Read, codec, subFormat);
}

bool TFormatManager::FindWritableByExtension(const QString& fileName, int& codec, int& subFormat) const
{
    return FindByExt(fileName, Need::Write, codec, subFormat);
}

bool TFormatManager::IsKnownExtension(const QString& fileName) const
{
    int codec, sub;
    return FindByExtension(fileName, codec, sub);
}

bool TFormatManager::ReadSignatureBytes(const QString& fileName)
{
    // No codec asked for signature bytes, so there is nothing to fill.
    if (signature_.empty())
        return false;
    // Zeroed first, so a short or unreadable file never shows the tests the
    // bytes of the file read before it.
    std::fill(signature_.begin(), signature_.end(), uint8_t(0));
    // A missing, non-regular or empty file leaves the buffer all zero.
    if (!UnreadableReason(fileName).isEmpty())
        return false;
    QFile file(StripPageSuffix(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 total = 0;
    const qint64 want = qint64(signature_.size());
    // QFile::read may return fewer bytes than asked; reading goes on until the buffer is full or
    // the file ends.
    while (total < want) {
        const qint64 n = file.read(reinterpret_cast<char*>(signature_.data()) + total, want - total);
        if (n <= 0)
            break;
        total += n;
    }
    // False for a file shorter than the largest signature size, though the bytes read stay in the
    // buffer for the tests.
    return total == want;
}

bool TFormatManager::DetectBySignatureAll(int& codec, int& subFormat)
{
    static const uint8_t kNoBytes = 0;
    // Tests always get a valid pointer, paired with a count of 0 when the buffer is empty.
    const uint8_t* head = signature_.empty() ? &kNoBytes : signature_.data();
    const int32_t count = int32_t(signature_.size());
    codec = -1;
    subFormat = -1;
    for (int c = CodecCount() - 1; c >= 0; --c) {
        const FmtTestProc test = codecs_[size_t(c)]->header.test;
        if (!test)
            continue;
        // A test answers with the sub-format index it recognises, or a negative value.
        const int32_t r = test(head, count);
        // On failure subFormat keeps the last tested codec's negative answer rather than -1.
        subFormat = r;
        if (r >= 0) {
            codec = c;
            return true;
        }
    }
    return false;
}

int TFormatManager::DetectBySignature()
{
    int codec, sub;
    DetectBySignatureAll(codec, sub);
    return codec;
}

QString TFormatManager::ShortNameOf(int codec, int subFormat) const
{
    if (codec < 0 || codec >= CodecCount())
        return QString();
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    if (subFormat < 0 || uint32_t(subFormat) >= h.formatCount)
        return QString();
    return Text(h.formats[subFormat].shortName);
}

void TFormatManager::ForceRawForOpenFilter(int index)
{
    // The index is 1-based: entry index-1 is the one checked.
    QStringList entries;
    // When set, openFilterEntries_ supplies the list instead of GetOpenFilterList. An entry like
    // "RAW (*.raw)" has one "*." and forces RAW; one listing "*.jpg;*.raw" has two and does not.
    if (openFilterEntries_)
        entries = openFilterEntries_();
    else
        GetOpenFilterList(entries);
    // Only the RAW entry itself forces the codec: the entry of every
    // readable format lists "*.raw" among many others.
    if (index >= 1 && index <= entries.size() && entries[index - 1].contains(QLatin1String(".raw"))
        && entries[index - 1].count(QLatin1String("*.")) == 1)
        forcedCodec_ = rawCodec_;
}

// ---------------------------------------------------------------------------
// Settings and the end of life

void TFormatManager::LoadSettings()
{
    const registry::TRegIniFile ini(registry::kTavixKey);
    const std::string s = kFormatsSection;
    rawParams_.width = ini.ReadInteger(s, "RAW_Width", 0);
    rawParams_.height = ini.ReadInteger(s, "RAW_Height", 0);
    rawParams_.channels = ini.ReadInteger(s, "RAW_Chan", 1);
    // Only the low byte of order is kept, here and in SaveSettings.
    rawParams_.order = ini.ReadInteger(s, "RAW_Order", 1) & 0xFF;
    rawParams_.bits = ini.ReadInteger(s, "RAW_Depth", 8);
    rawParams_.header = ini.ReadInteger(s, "RAW_header", 0);
    rawParams_.interleaved = ini.ReadInteger(s, "RAW_interleaved", 0);
    rawParams_.sizeInName = ini.ReadBool(s, "RAW_SizeInName", false) ? 1 : 0;
    // Without stored values: an 8-bit, one-channel, planar layout of unknown size, with auto-guess
    // on.
    rawParams_.autoGuess = ini.ReadBool(s, "RAW_AutoGuess", true) ? 1 : 0;

    int codec, sub;
    // Through FindRow, so the template changed is that of the last codec listing JPEG; a later
    // plug-in with that name takes the setting instead of the built-in.
    if (FindFormat(QStringLiteral("JPEG"), codec, sub)) {
        // Not null: a found sub-format lies within the templates, which number formatCount.
        FormatSession& t = *FormatTemplate(codec, sub);
        t.formatIndex = sub;
        // & 0xFF keeps quality within a byte; a stored 300 becomes 44.
        t.options[FMT_OPT_QUALITY] = ini.ReadInteger(s, "JPEG_Quality", t.options[FMT_OPT_QUALITY]) & 0xFF;
        t.options[FMT_OPT_PROGRESSIVE] = ini.ReadInteger(s, "JPEG_Progressive", t.options[FMT_OPT_PROGRESSIVE]);
    }
    if (FindFormat(QStringLiteral("GIF"), codec, sub)) {
        FormatSession& t = *FormatTemplate(codec, sub);
        t.formatIndex = sub;
        t.options[FMT_OPT_GIF_INTERLACED] = ini.ReadInteger(s, "GIF_Interlaced", t.options[FMT_OPT_GIF_INTERLACED]);
        // Without pageInfo in the template, the GIF transparency values are neither read here nor
        // written in SaveSettings.
        if (t.pageInfo) {
            t.pageInfo->transparent = ini.ReadInteger(s, "GIF_Transparent", t.pageInfo->transparent);
            t.pageInfo->transparentIndex = ini.ReadInteger(s, "GIF_TransparentColor", t.pageInfo->transparentIndex);
        }
    }
}

void TFormatManager::SaveSettings()
{
    // Writes the same keys LoadSettings reads, from rawParams_ and the JPEG/GIF templates.
    const registry::TRegIniFile ini(registry::kTavixKey);
    const std::string s = kFormatsSection;
    ini.WriteInteger(s, "RAW_Width", rawParams_.width);
    ini.WriteInteger(s, "RAW_Height", rawParams_.height);
    ini.WriteInteger(s, "RAW_Chan", rawParams_.channels);
    ini.WriteInteger(s, "RAW_Order", rawParams_.order & 0xFF);
    ini.WriteInteger(s, "RAW_Depth", rawParams_.bits);
    ini.WriteInteger(s, "RAW_header", rawParams_.header);
    ini.WriteInteger(s, "RAW_interleaved", rawParams_.interleaved);
    ini.WriteBool(s, "RAW_SizeInName", rawParams_.sizeInName != 0);
    ini.WriteBool(s, "RAW_AutoGuess", rawParams_.autoGuess != 0);

    int codec, sub;
    if (FindFormat(QStringLiteral("JPEG"), codec, sub)) {
        FormatSession& t = *FormatTemplate(codec, sub);
        t.formatIndex = sub;
        ini.WriteInteger(s, "JPEG_Quality", t.options[FMT_OPT_QUALITY] & 0xFF);
        ini.WriteInteger(s, "JPEG_Progressive", t.options[FMT_OPT_PROGRESSIVE]);
    }
    if (FindFormat(QStringLiteral("GIF"), codec, sub)) {
        FormatSession& t = *FormatTemplate(codec, sub);
        t.formatIndex = sub;
        ini.WriteInteger(s, "GIF_Interlaced", t.options[FMT_OPT_GIF_INTERLACED]);
        if (t.pageInfo) {
            ini.WriteInteger(s, "GIF_Transparent", t.pageInfo->transparent);
            ini.WriteInteger(s, "GIF_TransparentColor", t.pageInfo->transparentIndex);
        }
    }
}

void TFormatManager::ReleaseSession(int index)
{
    if (index < 0 || index >= CodecCount())
        return;
    TFormatItem& item = *codecs_[size_t(index)];
    // Only the codec template session is released; the sub-format templates are not passed to
    // releaseSession.
    if (item.header.releaseSession)
        item.header.releaseSession(&item.session);
}

void TFormatManager::ReleaseSessions()
{
    // From the last codec to the first.
    for (int i = CodecCount() - 1; i >= 0; --i)
        ReleaseSession(i);
}

void TFormatManager::UnloadPlugins()
{
    // Runs backward, so erasing item i leaves the indices still to visit unchanged.
    for (int i = CodecCount() - 1; i >= 0; --i) {
        TFormatItem& item = *codecs_[size_t(i)];
        const bool fromLibrary = item.library != nullptr;
        if (fromLibrary)
            platform::FreeLibrary(item.library);
        item.library = nullptr;
        item.libraryPath.clear();
        // Templates of every codec, built-ins included, go back to defaults: what initSession gave
        // and the options loaded into them are dropped.
        qelDefaultSession(&item.session);
        for (size_t f = 0; f < item.templates.size(); ++f) {
            qelDefaultSession(&item.templates[f]);
            item.templates[f].formatIndex = int32_t(f);
            item.templateNames[f].clear();
        }
        // Built-in items stay in the list; only library codecs are removed.
        if (fromLibrary)
            codecs_.erase(codecs_.begin() + i);
    }
    for (QelModule m : otherLibraries_)
        platform::FreeLibrary(m);
    otherLibraries_.clear();
    // The reset templates lost their codecData; rawCodec_ is a built-in index, which erasing
    // plug-ins after it does not move.
    PointRawAtParams();
}

// ---------------------------------------------------------------------------
// Page suffixes and companion files

bool TFormatManager::HasPageSuffix(const QString& name)
{
    const qsizetype q = name.lastIndexOf(QLatin1Char('?'));
    // A suffix is "?" and digits only, with at least two characters before it: "a.tif?2" has one,
    // "?3" and "a.tif?" do not.
    if (q < 2 || q + 1 >= name.size())
        return false;
    for (qsizetype i = q + 1; i < name.size(); ++i)
        if (name[i].unicode() < '0' || name[i].unicode() > '9')
            return false;
    // A file that really has such a name keeps it: the suffix counts only when no file by the full
    // name exists.
    return !QFileInfo::exists(name);
}

QString TFormatManager::StripPageSuffix(const QString& name)
{
    return HasPageSuffix(name) ? name.left(name.lastIndexOf(QLatin1Char('?'))) : name;
}

int TFormatManager::PageOfName(const QString& name)
{
    if (!HasPageSuffix(name))
        return 1;
    bool ok = false;
    const int page = name.mid(name.lastIndexOf(QLatin1Char('?')) + 1).toInt(&ok);
    // A page of 0, or a number too big for int, gives page 1.
    return ok && page >= 1 ? page : 1;
}

QString TFormatManager::UnreadableReason(const QString& name)
{
    // The path goes to stat as UTF-8 bytes.
    struct stat st{};
    if (::stat(StripPageSuffix(name).toUtf8().constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("the file does not exist") : QString::fromLocal8Bit(strerror(errno));
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
    // An empty file counts as unreadable for every caller.
    if (st.st_size == 0)
        return QStringLiteral("the file is empty");
    return QString();
}

bool TFormatManager::FileExists(const QString& name)
{
    return QFileInfo(StripPageSuffix(name)).isFile();
}

QString TFormatManager::CrwThumbnailFile(const QString& name)
{
    const QFileInfo fi(name);
    if (fi.suffix().compare(QLatin1String("crw"), Qt::CaseInsensitive) != 0)
        return name;
    // base keeps the dot: "IMG_1.CRW" tries "IMG_1.thm" then "IMG_1.THM"; any other name passes
    // through.
    const QString base = name.left(name.size() - fi.suffix().size());
    for (const char* ext : {"thm", "THM"}) {
        const QString thm = base + QLatin1String(ext);
        if (QFileInfo(thm).isFile())
            return thm;
    }
    return name;
}

QString TFormatManager::CanonThumbnailFile(const QString& name, const QString& formatName)
{
    if (formatName != QLatin1String("CANON-RAW"))
        return name;
    const QFileInfo fi(name);
    // A name without suffix gets a dot, so "IMG" tries "IMG.thm".
    const QString base = fi.suffix().isEmpty() ? name + QLatin1Char('.') : name.left(name.size() - fi.suffix().size());
    for (const char* ext : {"thm", "THM"}) {
        const QString thm = base + QLatin1String(ext);
        if (QFileInfo(thm).isFile())
            return thm;
    }
    return name;
}

// ---------------------------------------------------------------------------
// Choosing a codec

QString TFormatManager::ReadFormatNameOfFile(const QString& name)
{
    // Extension first, then content; a readable extension match ends the search without opening
    // the file.
    const QString name2 = StripPageSuffix(name);
    int codec, sub;
    if (FindReadableByExtension(name2, codec, sub))
        return ShortNameOf(codec, sub);
    ReadSignatureBytes(name2);
    if (DetectBySignatureAll(codec, sub))
        return ShortNameOf(codec, sub);
    return QString();
}

QString TFormatManager::DetectFormatName(const QString& name)
{
    const QString name2 = StripPageSuffix(name);
    // The name found is kept only for EXIF-carrying formats; for others the content decides again,
    // and a file no signature test claims gives empty text.
    const QString n = ReadFormatNameOfFile(name2);
    if (IsExifFormatName(n))
        return n;
    ReadSignatureBytes(name2);
    int codec, sub;
    if (DetectBySignatureAll(codec, sub))
        return ShortNameOf(codec, sub);
    return QString();
}

namespace {
// The forced codec is one-shot: every road out of a read clears it.
struct ForcedReset {
    int& forced;
    ~ForcedReset() { forced = -1; }
};
} // namespace

TFormatManager::TReadChoice TFormatManager::ChooseReadCodec(const QString& name, ReadEntry entry)
{
    TReadChoice c;
    c.file = StripPageSuffix(name);
    // An unreadable file ends the choice at once with the reason filled in.
    c.unreadable = UnreadableReason(c.file);
    if (!c.unreadable.isEmpty())
        return c;
    int byExtension = -1, sub = -1;
    // The forced RAW codec counts only for Image entries; Page entries ignore it.
    if (entry == ReadEntry::Image && forcedCodec_ >= 0 && forcedCodec_ == rawCodec_) {
        byExtension = rawCodec_;
        c.formatName = QStringLiteral("RAW");
    } else {
        // Image entries look the codec up by the format name found (extension first, then
        // content); Page entries by the extension alone.
        c.formatName = ReadFormatNameOfFile(c.file);
        if (entry == ReadEntry::Page)
            FindReadableByExtension(c.file, byExtension, sub);
        else
            FindReadableFormat(c.formatName, byExtension, sub);
    }
    c.codec = byExtension;
    // For pages only CANON-RAW lets the name decide; for images every camera-raw name does.
    const bool nameDecides = entry == ReadEntry::Page ? c.formatName == QLatin1String("CANON-RAW")
                                                      : IsCameraRawName(c.formatName);
    // The RAW codec and name-decided formats skip the signature test and keep the codec found by
    // name, with subFormat unset.
    if ((byExtension >= 0 && byExtension == rawCodec_) || nameDecides)
        return c;
    // The content decides: the codec whose signature test claims the file's
    // first bytes. When none does (raw JPEG-2000 code streams, formats
    // without a signature), the codec its extension named reads it, as that
    // sub-format; a file whose extension no codec lists goes to the extended
    // readers, whose registry may know it by its content.
    ReadSignatureBytes(c.file);
    const int bySignature = DetectBySignature();
    if (bySignature >= 0) {
        c.codec = bySignature;
    } else if (byExtension >= 0) {
        // Only the extension's codec gets its sub-format pinned; after a signature match subFormat
        // stays unset, so the session keeps the template's formatIndex.
        c.subFormat = sub;
    } else {
        c.codec = ExtRegistryCodecFor(c.file);
    }
    return c;
}

int TFormatManager::LoadGraphic(const QString& name, TBitmap* graphic)
{
    // readAhead_ is one-shot: moved out and cleared before it runs, so it cannot run itself again;
    // it is skipped when RAW is forced or the RAW dialog is suppressed, and when it declines the
    // normal read goes on.
    if (readAhead_ && forcedCodec_ < 0 && !noRawDialog_) {
        const ReadAhead take = std::move(readAhead_);
        readAhead_ = nullptr;
        int result = 1;
        if (take(name, graphic, result))
            return result;
    }
    // Whatever road this read takes, forcedCodec_ ends at -1.
    ForcedReset reset{forcedCodec_};
    const TReadChoice c = ChooseReadCodec(name, ReadEntry::Image);
    lastOpenError_ = c.unreadable;
    if (!lastOpenError_.isEmpty())
        return 1;
    const QString unknown = QStringLiteral("it is not an image in a format this program reads");
    // No codec by name, signature or registry.
    if (c.codec < 0) {
        lastOpenError_ = unknown;
        return 1;
    }
    // The RAW dialog and codec get the file size through rawFileSize_, which ReadImage copies into
    // rawParams_.
    if (c.codec == rawCodec_)
        rawFileSize_ = FileSizeOfName(c.file);
    // ReadImage sets lastOpenError_ only from a reason the codec gave, which the check below
    // relies on.
    const int r = ReadImage(name, graphic, c.codec, c.subFormat);
    // A codec its extension chose that cannot read the file and says not
    // why: nothing knew the file by its content either.
    if (r != 0 && lastOpenError_.isEmpty())
        lastOpenError_ = c.subFormat >= 0 ? unknown : QStringLiteral("the image could not be read");
    return r;
}

int TFormatManager::LoadBitmap(const QString& name, TBitmap* bitmap)
{
    // Suppresses both the read-ahead hook and the RAW dialog for this one read.
    noRawDialog_ = true;
    const int r = LoadGraphic(name, bitmap);
    noRawDialog_ = false;
    // Callers always get 24-bit pixels, whatever the codec delivered.
    if (bitmap && !bitmap->Empty() && bitmap->PixelFormat() != pf24bit)
        bitmap->SetPixelFormat(pf24bit);
    return r;
}

int TFormatManager::LoadGraphicPage(const QString& name, TBitmap* graphic)
{
    ForcedReset reset{forcedCodec_};
    const TReadChoice c = ChooseReadCodec(name, ReadEntry::Page);
    if (!c.unreadable.isEmpty())
        return 1;
    return ReadPage(name, graphic, c.codec, c.subFormat);
}

int TFormatManager::LoadPreview(const QString& name, TBitmap* bitmap)
{
    ForcedReset reset{forcedCodec_};
    const TReadChoice c = ChooseReadCodec(name, ReadEntry::Page);
    if (!c.unreadable.isEmpty())
        return 1;
    return ReadPreview(name, bitmap, c.codec, c.subFormat);
}

int TFormatManager::LoadFileMetadata(const QString& name)
{
    ForcedReset reset{forcedCodec_};
    const TReadChoice c = ChooseReadCodec(name, ReadEntry::Image);
    // A negative codec is caught here; ReadMetadata would refuse it too.
    if (!c.unreadable.isEmpty() || c.codec < 0)
        return 1;
    return ReadMetadata(name, c.codec, c.subFormat);
}

// ---------------------------------------------------------------------------
// Sessions

void TFormatManager::SetHostCallbacks(FormatSession& session) const
{
    session.progress = HostProgressCallback;
    session.message = HostMessageCallback;
    session.cancel = HostCancelCallback;
    session.allocMem = HostGetMem;
    session.freeMem = HostFreeMem;
    // ownerWindow_, when set, replaces the main window as the session's owner window.
    session.ownerWindow = ownerWindow_ ? ownerWindow_ : HostServices().MainWindow();
}

void TFormatManager::SetHostMemoryOnly(FormatSession& session) const
{
    // Small reads get memory callbacks only: no progress, messages or cancel queries.
    SetHostCallbacks(session);
    session.progress = nullptr;
    session.message = nullptr;
    session.cancel = nullptr;
}

void TFormatManager::PrepareSession(int codec, FormatSession& s, const QByteArray& fileName, int page, bool full,
                                    int subFormat)
{
    // The caller has checked codec against CodecCount.
    const TFormatItem& item = *codecs_[size_t(codec)];
    FormatSession scratch;
    qelDefaultSession(&scratch);
    // This call's result is discarded; the session is built from the stored template below, not
    // from it.
    item.header.initSession(&scratch);
    // A copy, so a read never changes the template's options.
    s = item.session;
    if (full)
        SetHostCallbacks(s);
    else
        SetHostMemoryOnly(s);
    s.library = item.library;
    // fileName must outlive the session; every caller keeps its QByteArray for the whole read.
    s.fileName = const_cast<char*>(fileName.constData());
    s.bitmap = nullptr;
    s.palette = nullptr;
    // The codec sees the bytes ReadSignatureBytes last read, so every caller fills the buffer just
    // before.
    s.headBytes = signature_.empty() ? nullptr : signature_.data();
    s.headSize = int32_t(signature_.size());
    // 0-based; callers pass page - 1.
    s.page = page;
    s.mode = FMT_MODE_READ;
    // The session starts without metadata rather than sharing the template's list.
    s.metaTags.count = 0;
    s.metaTags.items = nullptr;
    // Non-RAW codecs get no codecData, whatever their template held.
    s.codecData = codec == rawCodec_ ? &rawParams_ : nullptr;
    // A codec chosen by the file's extension reads it as that sub-format.
    if (subFormat >= 0 && uint32_t(subFormat) < item.header.formatCount)
        s.formatIndex = subFormat;
}

bool TFormatManager::AdoptImage(FormatSession& s, TBitmap* bitmap)
{
    QelImage* img = s.bitmap;
    QelPalette* pal = s.palette;
    s.bitmap = nullptr;
    // Taken out of the session first, so whether adopted or freed here, no later FreeSessionImage
    // frees them again.
    s.palette = nullptr;
    // A palette must hold 0 to 256 colours, like the image block's colour count.
    if (!ValidImageBlock(img) || (pal && (pal->count < 0 || pal->count > 256))) {
        qelImageFree(img);
        qelPaletteFree(pal);
        return false;
    }
    // The codec's block becomes the bitmap's own: no pixel is copied.
    bitmap->AttachHandles(img, pal);
    const TPixelFormat pf = bitmap->PixelFormat();
    // Device and custom formats become 24-bit.
    if (pf == pfDevice || pf == pfCustom)
        bitmap->SetPixelFormat(pf24bit);
    return true;
}

// The failure of a read in one warning, with the codec's own reason when
// it gave one; the reason is also what the image window says of the file.
void TFormatManager::ReportReadFailure(const QString& name2, int codec, const QString& reason)
{
    // The form is '<error text>: "file" [codec name]', with ": reason" added when there is one.
    QString text = QStringLiteral("%1: \"%2\" [%3]")
                       .arg(LoadResString(SErrorReadingImage), NameWithoutFolder(name2),
                            Text(codecs_[size_t(codec)]->header.name));
    if (!reason.isEmpty()) {
        text += QStringLiteral(": ") + reason;
        // Only a non-empty reason replaces what the image window shows.
        lastOpenError_ = reason;
    }
    HostServices().ReportWarning(0, text);
}

void TFormatManager::ReportReadException(const QString& name2, const QString& reason)
{
    // Like ReportReadFailure, without a codec name.
    QString text = QStringLiteral("%1: \"%2\"").arg(LoadResString(SErrorReadingImage), NameWithoutFolder(name2));
    if (!reason.isEmpty()) {
        text += QStringLiteral(": ") + reason;
        lastOpenError_ = reason;
    }
    HostServices().ReportWarning(0, text);
}

namespace {

// The messages of a codec read without live callbacks, kept for the end of
// the read. One collector per thread is active at a time.
class HeldMessages {
public:
    // Collectors nest: each remembers the one active before it and restores it on destruction, so
    // an inner read keeps its own messages.
    HeldMessages() : outer_(current_) { current_ = this; }
    ~HeldMessages() { current_ = outer_; }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    // A plain function so it fits the codec's message slot; it goes to this thread's innermost
    // collector and drops messages when none is active.
    static void Callback(int32_t kind, const char* text)
    {
        if (current_)
            current_->items_.push_back({kind, QString::fromUtf8(text ? text : "")});
    }
    // After a read that gave a picture: what the codec complained of means
    // the picture may be incomplete, and the warning says so where the
    // codec's own text does not.
    void Report()
    {
        // If any text says "damaged", the codec's texts are shown each on its own; otherwise all
        // of them go into one line after the fixed prefix.
        bool saysDamaged = false;
        for (const auto& item : items_)
            saysDamaged = saysDamaged || item.second.contains(QLatin1String("damaged"), Qt::CaseInsensitive);
        if (saysDamaged) {
            // items_ is emptied before the warnings go out, so the messages are spent as after
            // Reason.
            const auto items = std::move(items_);
            items_.clear();
            for (const auto& [kind, text] : items)
                HostServices().ReportWarning(kind, text);
            return;
        }
        const QString reason = Reason();
        if (!reason.isEmpty())
            HostServices().ReportWarning(0, QStringLiteral("Damaged file, the image may be incomplete: ") + reason);
    }
    // What the codec said, as one line (each text once, line breaks
    // joined); the held messages are then spent.
    QString Reason()
    {
        QStringList texts;
        for (const auto& item : items_) {
            // A message "Bad header\n  offset 12\n" becomes "Bad header: offset 12"; a repeat of
            // it is dropped, and different texts are joined with "; ".
            QStringList lines = item.second.split(QLatin1Char('\n'));
            for (QString& l : lines)
                l = l.trimmed();
            lines.removeAll(QString());
            const QString t = lines.join(QStringLiteral(": "));
            if (!t.isEmpty() && !texts.contains(t))
                texts << t;
        }
        items_.clear();
        return texts.join(QStringLiteral("; "));
    }

private:
    HeldMessages* outer_;
    std::vector<std::pair<int32_t, QString>> items_;
    static thread_local HeldMessages* current_;
};

thread_local HeldMessages* HeldMessages::current_ = nullptr;

// Closes and releases a session after a fault, and frees what it still
// holds; the codec's slots never throw, so this cannot fail twice.
void AbandonSession(const FormatHeader& h, FormatSession& s, bool opened)
{
    // close runs before releaseSession, as on a normal end, and both only when open succeeded.
    try {
        if (opened && h.close)
            h.close(&s);
        if (opened && h.releaseSession)
            h.releaseSession(&s);
    } catch (...) {
    }
    // Whatever image the codec left is freed in every case.
    FreeSessionImage(s);
}

void ApplyResolutionDefault(FormatImageInfo& info)
{
    // Only when both are zero: 72 per unit 2 (dpi). A file with one axis set keeps the other at 0.
    if (info.xResolution == 0.0 && info.yResolution == 0.0) {
        info.xResolution = 72.0;
        info.yResolution = 72.0;
        info.resolutionUnit = 2;
    }
}

// What one read has begun: the busy bracket, the codec session and the
// metadata copied out of it. Each road ends them itself where it succeeds;
// on any other way out the session is abandoned and the copy freed here.
class ReadCleanup {
public:
    ReadCleanup(const FormatHeader& h, FormatSession& s, MetaTagList* tags = nullptr)
        : h_(h), s_(s), tags_(tags)
    {
    }
    ~ReadCleanup()
    {
        // The busy bracket ends first, then the session is abandoned unless a road settled it,
        // then the copied tags are freed unless KeepTags took them.
        EndBusy();
        if (!settled_)
            AbandonSession(h_, s_, opened_);
        FreeMetaTagList(tags_);
    }
    ReadCleanup(const ReadCleanup&) = delete;
    ReadCleanup& operator=(const ReadCleanup&) = delete;

    // A session the codec would not open holds nothing to give back.
    bool Open()
    {
        // A nonzero answer is a refusal; the session is marked settled, so the destructor neither
        // closes nor releases it.
        if (Required(h_.open)(&s_, FMT_MODE_READ) != 0) {
            settled_ = true;
            return false;
        }
        opened_ = true;
        return true;
    }
    void BeginBusy()
    {
        HostServices().BeginBusy();
        busy_ = true;
    }
    void EndBusy()
    {
        // Ends the host's busy bracket at most once, however many roads call it.
        if (busy_) {
            busy_ = false;
            HostServices().EndBusy();
        }
    }
    void Close()
    {
        Required(h_.close)(&s_);
        // With opened_ cleared, a later abandon only frees the image: AbandonSession skips both
        // close and releaseSession.
        opened_ = false;
    }
    void Release()
    {
        // After AdoptImage has taken the blocks this frees only leftovers.
        FreeSessionImage(s_);
        if (h_.releaseSession)
            h_.releaseSession(&s_);
        settled_ = true;
    }
    // The copied metadata has found its owner.
    void KeepTags() { tags_ = nullptr; }

    // Ends a one-picture read: closes, lets `adopt` take the image when the
    // read worked, ends the bracket and releases. True when adopted.
    template <class Adopt>
    bool Finish(bool ok, Adopt adopt)
    {
        // The codec is closed before the image is adopted, adopting happens inside the busy
        // bracket, and release comes last; false for a failed read as well as a refused image.
        Close();
        const bool adopted = ok && adopt();
        EndBusy();
        Release();
        return adopted;
    }

private:
    const FormatHeader& h_;
    FormatSession& s_;
    MetaTagList* tags_;
    bool opened_ = false;
    bool busy_ = false;
    bool settled_ = false;
};

// The metadata, comment and image record of an open session, read in the
// order the codecs expect.
void ReadImageFacts(const FormatHeader& h, FormatSession& s, int page, bool withTags, MetaTagList& tags,
                    QString& comment, FormatImageInfo& info)
{
    if (h.readMetadata && withTags) {
        // The 0-based page index, with -1 for the remaining three arguments.
        h.readMetadata(&s, page - 1, -1, -1, -1);
        // Copied into host memory, so the list outlives the session.
        CopyMetaTagList(&s.metaTags, &tags);
    }
    if (h.commentText) {
        const char* text = h.commentText(&s);
        if (text)
            comment = QString::fromUtf8(text);
    }
    // imageInfo is required; the record gets the default resolution when the codec gave none.
    Required(h.imageInfo)(&info, &s, 0);
    ApplyResolutionDefault(info);
}

} // namespace

// Only a read that worked replaces what is known of the last image, so the
// metadata written back on a save stays that of the shown picture.
void TFormatManager::RememberLastRead(const QString& name2, const MetaTagList& tags, const QString& comment,
                                      const FormatImageInfo& info)
{
    FreeMetaTagList(&lastMetaTags_);
    // The list is taken over as it stands; callers call KeepTags first, so only lastMetaTags_
    // frees those items.
    lastMetaTags_ = tags;
    lastComment_ = comment;
    lastImageInfo_ = info;
    lastFileName_ = name2;
    // EXIF is loaded again from the file by the metadata loader, and the file record is built from
    // it.
    LoadExifOfLastRead(name2);
    GetFileInfoFor(name2, lastExif_.get(), lastFileInfo_);
}

void TFormatManager::TakeLastReadFrom(TFormatManager& other, bool read)
{
    // The error text is taken even when nothing was read.
    lastOpenError_ = other.lastOpenError_;
    if (!read)
        return;
    FreeMetaTagList(&lastMetaTags_);
    lastMetaTags_ = other.lastMetaTags_;
    // other's list is emptied, so only this manager frees the items.
    other.lastMetaTags_ = MetaTagList{};
    lastComment_ = other.lastComment_;
    lastImageInfo_ = other.lastImageInfo_;
    lastFileName_ = other.lastFileName_;
    lastExif_ = std::move(other.lastExif_);
    lastFileInfo_ = other.lastFileInfo_;
}

// ---------------------------------------------------------------------------
// The read sequences

int TFormatManager::ReadImage(const QString& name, TBitmap* bitmap, int codec, int subFormat)
{
    ForcedReset reset{forcedCodec_};
    if (!bitmap || name.isEmpty() || codec < 0 || codec >= CodecCount())
        return 1;
    // Only a name without page suffix reports its page count, so opening page 2 of a file does not
    // add its pages again.
    const bool hadSuffix = HasPageSuffix(name);
    const int page = PageOfName(name);
    const QString name2 = StripPageSuffix(name);
    const QByteArray fileName = name2.toUtf8();
    const FormatHeader& h = codecs_[size_t(codec)]->header;

    // Works on a copy: Cancel leaves rawParams_ unchanged and ends the read with 1.
    if (codec == rawCodec_ && !noRawDialog_ && rawDialog_) {
        RawImageParams params = rawParams_;
        // rawFileName_ holds the bytes the dialog's fileName points at.
        rawFileName_ = fileName;
        params.fileSize = rawFileSize_;
        params.fileName = rawFileName_.constData();
        if (!rawDialog_(params))
            return 1;
        rawParams_ = params;
    }
    rawParams_.fileSize = rawFileSize_;
    // Reassigned before the pointer is taken again, so rawParams_.fileName never points into a
    // replaced buffer.
    rawFileName_ = fileName;
    rawParams_.fileName = rawFileName_.constData();

    FormatSession s;
    qelDefaultSession(&s);
    MetaTagList tags{};
    QString comment;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    // held is declared before cleanup, so it is destroyed after it and still collects what the
    // codec says while being abandoned.
    HeldMessages held;
    ReadCleanup cleanup(h, s, &tags);
    try {
        const int64_t size = FileSizeOfName(name2);
        // Files of at least kFullCallbackSize bytes get progress, messages and cancel; JPEG 2000
        // files above kJpeg2000Size get them too.
        bool full = size >= kFullCallbackSize;
        if (!full && size > kJpeg2000Size && ReadFormatNameOfFile(name2) == QLatin1String("JPEG2000"))
            full = true;
        // Before PrepareSession, which hands these bytes to the codec.
        ReadSignatureBytes(name2);
        PrepareSession(codec, s, fileName, page - 1, full, subFormat);
        // Whatever the codec says (a plug-in's session like a built-in
        // codec's, small files too, which go without progress and cancel)
        // is held until the read ends: then it is what a damaged picture
        // warns of, or the reason a failed read gives.
        s.message = HeldMessages::Callback;
        // Outside a busy bracket the host answers every cancel query with
        // "stop"; the query reaches the codec only once the bracket is open.
        const CancelProc cancel = s.cancel;
        s.cancel = nullptr;

        if (!cleanup.Open()) {
            ReportReadFailure(name2, codec, held.Reason());
            return 1;
        }
        // pageCount is required; a file with more than one page is announced through addPages_.
        const int32_t pages = Required(h.pageCount)(&s);
        if (!hadSuffix && pages > 1 && addPages_)
            addPages_(name, pages);

        cleanup.BeginBusy();
        s.cancel = cancel;
        if (Required(h.readPage)(&s, page - 1) != 0) {
            cleanup.EndBusy();
            ReportReadFailure(name2, codec, held.Reason());
            return 1;
        }
        // Only page 1 reads tags, so remembered tags always belong to the first page; other pages
        // get comment and image info only.
        ReadImageFacts(h, s, page, page == 1, tags, comment, info);
        // The image is taken after close; until Release the session still holds it.
        cleanup.Close();
        if (!AdoptImage(s, bitmap)) {
            cleanup.EndBusy();
            ReportReadFailure(name2, codec, held.Reason());
            // Release frees whatever AdoptImage left behind.
            cleanup.Release();
            return 1;
        }
        cleanup.EndBusy();
        cleanup.Release();
        cleanup.KeepTags();
        // Complaints from the codec are shown only after a successful read; a failed read uses
        // them as its reason instead.
        held.Report();
    } catch (...) {
        // The session is abandoned by cleanup's destructor; only the busy bracket must end before
        // the warning.
        cleanup.EndBusy();
        ReportReadException(name2, held.Reason());
        return 1;
    }
    // Outside the try, so only a successful read replaces the last image's facts.
    RememberLastRead(name2, tags, comment, info);
    return 0;
}

int TFormatManager::ReadPage(const QString& name, TBitmap* graphic, int codec, int subFormat)
{
    ForcedReset reset{forcedCodec_};
    // The RAW codec never reads pages.
    if (!graphic || name.isEmpty() || codec < 0 || codec >= CodecCount() || codec == rawCodec_)
        return 1;
    const QString name2 = StripPageSuffix(name);
    if (!QFileInfo(name2).isFile())
        return 1;
    const int page = PageOfName(name);
    const QByteArray fileName = name2.toUtf8();
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    FormatSession s;
    qelDefaultSession(&s);
    ReadCleanup cleanup(h, s);
    try {
        // Above kPageReadSize the read gets full callbacks and a busy bracket; smaller ones
        // neither.
        const bool big = FileSizeOfName(name2) > kPageReadSize;
        ReadSignatureBytes(name2);
        PrepareSession(codec, s, fileName, page - 1, big, subFormat);
        const CancelProc cancel = s.cancel;
        s.cancel = nullptr;
        if (!cleanup.Open())
            return 1;
        if (big) {
            cleanup.BeginBusy();
            s.cancel = cancel;
        }
        const bool ok = Required(h.readPage)(&s, page - 1) == 0;
        if (!cleanup.Finish(ok, [&] { return AdoptImage(s, graphic); })) {
            ReportReadFailure(name2, codec);
            return 1;
        }
    } catch (...) {
        cleanup.EndBusy();
        ReportReadException(name2);
        return 1;
    }
    return 0;
}

int TFormatManager::ReadPreview(const QString& name, TBitmap* bitmap, int codec, int subFormat)
{
    ForcedReset reset{forcedCodec_};
    if (!bitmap || name.isEmpty() || codec < 0 || codec >= CodecCount())
        return 1;
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    // A codec without a preview slot gives no preview.
    if (!h.readPreview)
        return 1;
    const QString name2 = StripPageSuffix(name);
    if (!UnreadableReason(name2).isEmpty())
        return 1;
    const QByteArray fileName = name2.toUtf8();
    FormatSession s;
    qelDefaultSession(&s);
    ReadCleanup cleanup(h, s);
    try {
        ReadSignatureBytes(name2);
        // Page 0 with memory callbacks only.
        PrepareSession(codec, s, fileName, 0, false, subFormat);
        if (!cleanup.Open())
            return 1;
        const bool ok = h.readPreview(&s, 100, 100) == 0;
        if (!cleanup.Finish(ok, [&] { return AdoptImage(s, bitmap); })) {
            ReportReadFailure(name2, codec);
            return 1;
        }
    } catch (...) {
        ReportReadException(name2);
        return 1;
    }
    return 0;
}

int TFormatManager::LoadForCache(const QString& name, TBitmap* bitmap)
{
    // Always the JPEG codec, whatever the file's extension or content; no detection runs.
    const int codec = jpegCodec_;
    if (!bitmap || name.isEmpty() || codec < 0 || codec >= CodecCount())
        return 1;
    const QString name2 = StripPageSuffix(name);
    if (!QFileInfo(name2).isFile())
        return 1;
    const QByteArray fileName = name2.toUtf8();
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    FormatSession s;
    qelDefaultSession(&s);
    ReadCleanup cleanup(h, s);
    try {
        ReadSignatureBytes(name2);
        PrepareSession(codec, s, fileName, 0, false);
        if (!cleanup.Open())
            return 1;
        const bool ok = Required(h.readPage)(&s, 0) == 0;
        if (!cleanup.Finish(ok, [&] { return AdoptImage(s, bitmap); })) {
            ReportReadFailure(name2, codec);
            return 1;
        }
    } catch (...) {
        ReportReadException(name2);
        return 1;
    }
    return 0;
}

int TFormatManager::ReadMetadata(const QString& name, int codec, int subFormat)
{
    ForcedReset reset{forcedCodec_};
    if (name.isEmpty() || codec < 0 || codec >= CodecCount())
        return 1;
    const int page = PageOfName(name);
    const QString name2 = StripPageSuffix(name);
    const QByteArray fileName = name2.toUtf8();
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    // The RAW codec reads the layout from rawParams_, so its file name and size are set here
    // without any dialog.
    if (codec == rawCodec_) {
        rawFileName_ = fileName;
        rawParams_.fileName = rawFileName_.constData();
        rawParams_.fileSize = FileSizeOfName(name2);
    }
    FormatSession s;
    qelDefaultSession(&s);
    MetaTagList tags{};
    QString comment;
    FormatImageInfo info;
    qelDefaultImageInfo(&info);
    ReadCleanup cleanup(h, s, &tags);
    try {
        ReadSignatureBytes(name2);
        // Metadata reads always get full callbacks and a busy bracket.
        PrepareSession(codec, s, fileName, page - 1, true, subFormat);
        const CancelProc cancel = s.cancel;
        s.cancel = nullptr;
        if (!cleanup.Open()) {
            ReportReadFailure(name2, codec);
            return 1;
        }
        cleanup.BeginBusy();
        s.cancel = cancel;
        // Tags are read for every page here, unlike ReadImage.
        ReadImageFacts(h, s, page, true, tags, comment, info);
        cleanup.Close();
        cleanup.EndBusy();
        cleanup.Release();
        cleanup.KeepTags();
    } catch (...) {
        cleanup.EndBusy();
        ReportReadException(name2);
        return 1;
    }
    RememberLastRead(name2, tags, comment, info);
    return 0;
}

int TFormatManager::LoadThumbnail(const QString& name, TBitmap* bitmap, int largestWidth, int largestHeight,
                                  FormatImageInfo& info)
{
    if (!bitmap || !UnreadableReason(name).isEmpty())
        return 1;
    const QString fmt = ReadFormatNameOfFile(name);
    // For CANON-RAW a companion .thm file is read instead, when one exists.
    const QString name2 = CanonThumbnailFile(name, fmt);
    // Zeroed so a failed load leaves no old size behind.
    info.width = 0;
    info.height = 0;
    info.bitsPerSample = 0;

    // The EXIF thumbnail is tried first, with the image size the EXIF records rather than the
    // thumbnail's.
    if (IsExifFormatName(fmt) && metadataLoader_) {
        try {
            std::unique_ptr<TImageMetadata> meta = metadataLoader_(CrwThumbnailFile(name2));
            if (meta && meta->HasExif() && meta->ReadExifThumbnail(*bitmap) && !bitmap->Empty()) {
                info.width = meta->ExifImageWidth();
                info.height = meta->ExifImageHeight();
                info.bitsPerSample = 24;
            }
        } catch (...) {
            // A fault leaves the bitmap empty, so the fallbacks below still run.
            bitmap->Clear();
        }
    }
    // Then the codec's preview, and last a full page read; each runs only while the bitmap is
    // still empty.
    if (bitmap->Empty() && LoadPreview(name2, bitmap) == 0 && !bitmap->Empty()) {
        info.width = bitmap->Width();
        info.height = bitmap->Height();
        info.bitsPerSample = ColorDepthBits(bitmap->PixelFormat());
    }
    if (bitmap->Empty() && LoadGraphicPage(name2, bitmap) == 0 && !bitmap->Empty()) {
        info.width = bitmap->Width();
        info.height = bitmap->Height();
        info.bitsPerSample = ColorDepthBits(bitmap->PixelFormat());
    }
    if (bitmap->Empty())
        return 1;

    bool busy = false;
    try {
        if (bitmap->Width() > largestWidth || bitmap->Height() > largestHeight) {
            int32_t w = largestWidth, h = largestHeight;
            // Shrinks w and h to the bitmap's aspect within the largest box.
            FitSizeKeepAspect(bitmap, w, h);
            FilterRecord record{};
            record.size = sizeof(FilterRecord);
            // Large pictures shrink with progress and can be stopped.
            if (bitmap->Width() > 1499 || bitmap->Height() > 1499) {
                HostServices().BeginBusy();
                busy = true;
                record.progress = HostProgressCallback;
                record.message = HostMessageCallback;
                record.cancel = HostCancelCallback;
            }
            ResizeBilinear(bitmap, std::max(1, w), std::max(1, h), &record);
            if (busy) {
                busy = false;
                // The bracket ends without the usual end message.
                HostServices().EndBusyQuiet();
            }
        }
        if (preProcessThumbnail_)
            preProcessThumbnail_(*bitmap);
    } catch (...) {
        if (busy)
            HostServices().EndBusyQuiet();
        // A failed thumbnail leaves a 1×1 24-bit bitmap, not an empty one.
        bitmap->Clear();
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(1, 1);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The last image read

void TFormatManager::ClearLastMetadata()
{
    // The image info and file name of the last read stay.
    FreeMetaTagList(&lastMetaTags_);
    lastComment_.clear();
    lastExif_.reset();
}

void TFormatManager::LoadExifOfLastRead(const QString& name)
{
    lastExif_.reset();
    if (!metadataLoader_ || !UnreadableReason(name).isEmpty())
        return;
    try {
        std::unique_ptr<TImageMetadata> meta = metadataLoader_(name);
        // Kept only when the file has EXIF, a comment or IPTC.
        if (meta && (meta->HasExif() || meta->HasComment() || meta->HasIptc()))
            lastExif_ = std::move(meta);
    } catch (...) {
        lastExif_.reset();
    }
}

// ---------------------------------------------------------------------------
// File information

void TFormatManager::FillFileInfo(const QString& name, const QFileInfo& file, TImageFileInfo& record)
{
    ClearImageFileInfo(record);
    const QString name2 = StripPageSuffix(name);
    const QFileInfo fi(name2);
    record.FullName = name2;
    record.FileName = fi.fileName();
    // The folder always ends with '/'.
    record.Folder = fi.path();
    if (!record.Folder.endsWith(QLatin1Char('/')))
        record.Folder += QLatin1Char('/');
    record.FormatName = ReadFormatNameOfFile(name2);
    // From the QFileInfo the caller passed, which each caller builds from the stripped name.
    record.FileSize = file.size();
    record.FileDate = file.lastModified();
}

void TFormatManager::GetFileRecord(const QString& name, TImageFileInfo& record)
{
    const QFileInfo fi(StripPageSuffix(name));
    if (fi.exists())
        FillFileInfo(name, fi, record);
}

void TFormatManager::FillFileInfoWithExif(const QString& name, const QFileInfo& file, TImageFileInfo& record,
                                          TImageMetadata* metadata)
{
    FillFileInfo(name, file, record);
    record.ExifText.clear();
    if (metadata && metadata->HasExif()) {
        record.ExifText = metadata->ExifSummaryText();
        record.ExifDate = metadata->ExifPictureDate();
    }
    record.IptcText.clear();
    if (metadata && metadata->HasIptc()) {
        // One "[description]: value" line per IPTC record.
        for (const TImageMetadata::IptcEntry& e : metadata->IptcRecords())
            record.IptcText += QLatin1Char('[') + e.description + QStringLiteral("]: ") + e.value + QLatin1Char('\n');
    }
}

void TFormatManager::GetFileInfoWithExif(const QString& name, const QFileInfo& file, TImageFileInfo& record)
{
    const QString name2 = StripPageSuffix(name);
    std::unique_ptr<TImageMetadata> meta;
    if (metadataLoader_ && UnreadableReason(name2).isEmpty()) {
        try {
            // For a .crw file the metadata comes from its .thm companion when there is one; a
            // fault leaves no metadata.
            meta = metadataLoader_(CrwThumbnailFile(name2));
        } catch (...) {
            meta.reset();
        }
    }
    FillFileInfoWithExif(name2, file, record, meta.get());
}

void TFormatManager::GetFileInfoFor(const QString& name, TImageMetadata* metadata, TImageFileInfo& record)
{
    const QFileInfo fi(StripPageSuffix(name));
    if (fi.exists())
        FillFileInfoWithExif(name, fi, record, metadata);
}

void TFormatManager::GetImageFileInfo(const QString& name, TImageFileInfo& record)
{
    const QFileInfo fi(StripPageSuffix(name));
    if (fi.exists())
        GetFileInfoWithExif(name, fi, record);
}

QString TFormatManager::FileInfoLine(const TImageFileInfo& r)
{
    QString line = QStringLiteral("Type: %1").arg(r.FormatName);
    // A negative size shows as 0.
    line += QStringLiteral(", Size: %1").arg(FormatFileSize(uint64_t(std::max<int64_t>(0, r.FileSize))));
    // The EXIF date, when valid, replaces the file date.
    line += QStringLiteral(", Date: %1").arg(DateText(r.ExifDate.isValid() ? r.ExifDate : r.FileDate));
    return line;
}

namespace {

void AppendMetadataBlocks(const TImageFileInfo& r, QString& text)
{
    if (!r.ExifText.isEmpty())
        text += QStringLiteral("\n[EXIF]\n") + r.ExifText + QLatin1Char('\n');
    if (!r.IptcText.isEmpty())
        text += QStringLiteral("\n[IPTC]\n") + r.IptcText + QLatin1Char('\n');
}

} // namespace

QString TFormatManager::FileInfoText(const TImageFileInfo& r)
{
    QString text;
    text += QStringLiteral("Type: %1\n").arg(r.FormatName);
    text += QStringLiteral("Size: %1\n").arg(FormatFileSize(uint64_t(std::max<int64_t>(0, r.FileSize))));
    text += QStringLiteral("Date: %1\n").arg(DateText(r.FileDate));
    // Dimensions only when both are nonzero.
    if (r.ImageWidth != 0 && r.ImageHeight != 0)
        text += QStringLiteral("%1x%2\n").arg(r.ImageWidth).arg(r.ImageHeight);
    if (r.ColorBits != 0)
        text += QStringLiteral("Colors: %1\n").arg(BitsToColorName(r.ColorBits));
    if (r.ExifDate.isValid())
        text += QStringLiteral("EXIF Date: %1\n").arg(DateText(r.ExifDate));
    AppendMetadataBlocks(r, text);
    return text;
}

QString TFormatManager::FileInfoHint(const TImageFileInfo& r)
{
    QString text;
    text += QStringLiteral("Name: %1\n").arg(r.FileName);
    text += QStringLiteral("Type: %1\n").arg(r.FormatName);
    text += QStringLiteral("Disk size: %1\n").arg(FormatFileSize(uint64_t(std::max<int64_t>(0, r.FileSize))));
    text += QStringLiteral("Date: %1\n").arg(DateText(r.FileDate));
    if (r.ImageWidth != 0 && r.ImageHeight != 0)
        text += QStringLiteral("Pixels: %1x%2\n").arg(r.ImageWidth).arg(r.ImageHeight);
    if (r.ColorBits != 0)
        text += QStringLiteral("Colors: %1\n").arg(BitsToColorName(r.ColorBits));
    if (r.ExifDate.isValid())
        text += QStringLiteral("EXIF Date: %1\n").arg(DateText(r.ExifDate));
    AppendMetadataBlocks(r, text);
    return text;
}

// ---------------------------------------------------------------------------

namespace {

// The settings store is touched before the host exists, so that it is torn
// down after the host has saved its settings at exit.
struct SettingsStoreFirst {
    SettingsStoreFirst() { registry::KeyExists(registry::kFormatsKey); }
};

struct GlobalFormatManager {
    // Declared first, so the store is built before the manager and destroyed after it.
    SettingsStoreFirst store;
    TFormatManager manager;
    // Shutdown saves the settings; the manager's destructor then skips releasing a second time.
    ~GlobalFormatManager() { manager.Shutdown(); }
};

} // namespace

TFormatManager& FormatManager()
{
    // Built on first call; C++ makes this initialisation thread-safe, and it is destroyed at
    // program exit.
    static GlobalFormatManager global;
    return global.manager;
}
