// TFormatManager, the codec host: the one object through which the program
// reads and identifies image files. It keeps the codecs (the seven of the
// program, then those of the format plug-in libraries), finds a codec by
// sub-format name, by extension or by the file's first bytes, keeps each
// codec's session template, stores the RAW, JPEG and GIF options in the
// settings and remembers what it learnt about the last image it read.
//
// Later codecs win every lookup: a plug-in's sub-format overrides the
// program's of the same name or extension, and among plug-ins the one
// registered last wins; "qel5_magick" always sits right after the program's
// own codecs, below every other plug-in.
#pragma once

#include "QELFormatDefs.h"
#include "QELFormatUtils.h"
#include "qel_contract.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFileInfo;
class QWidget;
class QTreeWidget;
class TBitmap;
class TSaveOptionsDialog;
struct TFormatPanels;

// One codec: its header copied whole, its library (null for the program's
// own codecs) and its session template.
struct TFormatItem {
    FormatHeader header{};
    QelModule library = nullptr;
    QString libraryPath;
    FormatSession session{};
    // One template per sub-format, which writes and option panels use, so
    // the option words of a codec's sub-formats never collide; each keeps
    // its own copy of the file name it points to.
    std::vector<FormatSession> templates;
    std::vector<QByteArray> templateNames;
};

// The EXIF, comment and IPTC sections of a file, as the JPEG metadata
// container reads them. The codec host only asks these questions; the
// container that answers them is installed with SetMetadataLoader.
class TImageMetadata {
public:
    struct IptcEntry {
        QString description;
        QString value;
    };

    virtual ~TImageMetadata() = default;
    virtual bool HasExif() const = 0;
    virtual bool HasComment() const = 0;
    virtual bool HasIptc() const = 0;
    virtual QString ExifSummaryText() const = 0;
    virtual QDateTime ExifPictureDate() const = 0; // invalid when none
    virtual QList<IptcEntry> IptcRecords() = 0;    // parses the IPTC section
    // The embedded EXIF thumbnail into the bitmap; false when there is none.
    virtual bool ReadExifThumbnail(TBitmap& bitmap) = 0;
    // The size of the full picture as the EXIF data tells it.
    virtual int ExifImageWidth() const = 0;
    virtual int ExifImageHeight() const = 0;
};

// Reads a file's metadata; null when the file cannot be read.
using MetadataLoader = std::function<std::unique_ptr<TImageMetadata>(const QString& fileName)>;

class TFormatManager {
public:
    // Thresholds of the callback choice.
    static constexpr int64_t kFullCallbackSize = 200000; // full read: from this size on
    static constexpr int64_t kJpeg2000Size = 60000;      // full read of "JPEG2000": above this size
    static constexpr int64_t kPageReadSize = 600000;     // page read: above this size

    enum class Codecs { Builtin, None };
    // Registers the program's seven codecs (RAW, C source array, DAT,
    // extended-format wrapper, JPEG, GIF, Windows formats); Codecs::None
    // starts with an empty list (tests).
    explicit TFormatManager(Codecs codecs = Codecs::Builtin);
    ~TFormatManager();
    TFormatManager(const TFormatManager&) = delete;
    TFormatManager& operator=(const TFormatManager&) = delete;

    // ---- Registry of codecs ----
    // Every library of the folder, in sorted file-name order.
    void LoadPlugins(const QString& folder);
    // The program's folder "plugin_formats".
    void LoadPlugins();
    void LoadPlugin(const QString& path);
    static bool IsPluginFile(const QString& fileName);
    // Appends a codec; its index, or -1 when the header cannot be registered.
    int RegisterCodec(const FormatHeader* header);
    int InsertCodec(const FormatHeader* header, int position);

    int CodecCount() const { return int(codecs_.size()); }
    const TFormatItem& Codec(int index) const { return *codecs_[size_t(index)]; }
    bool GetHeader(int index, FormatHeader& header) const;
    // The codec's template, which option panels and the settings edit.
    FormatSession* Template(int index);
    // The template of one sub-format (writes, option panels, settings).
    FormatSession* FormatTemplate(int codec, int subFormat);
    void ShowCodecAbout(int index);

    bool FindFormat(const QString& shortName, int& codec, int& subFormat) const;
    bool FindReadableFormat(const QString& shortName, int& codec, int& subFormat) const;
    bool FindWritableFormat(const QString& shortName, int& codec, int& subFormat) const;
    static bool ExtensionInList(const QString& extension, const QString& list);
    bool FindByExtension(const QString& fileName, int& codec, int& subFormat) const;
    bool FindReadableByExtension(const QString& fileName, int& codec, int& subFormat) const;
    bool FindWritableByExtension(const QString& fileName, int& codec, int& subFormat) const;
    bool IsKnownExtension(const QString& fileName) const;

    // The first SignatureSize() bytes of the file into the signature buffer,
    // zero-filled beyond what the file holds; true when all were read.
    bool ReadSignatureBytes(const QString& fileName);
    int DetectBySignature();
    bool DetectBySignatureAll(int& codec, int& subFormat);
    // The extended-format wrapper for a file no signature test claims when
    // its reader registry takes the file (by content, or by extension for
    // formats without a signature); else -1. (ExtRegistryRoute.cpp)
    int ExtRegistryCodecFor(const QString& fileName) const;

    // The reads differ only in how far a file's name decides its codec:
    //   Image: a full read or an information read in the viewer. A RAW read
    //          forced by the open dialog holds; the extension's format name
    //          names the codec, and the camera raw formats keep it.
    //   Batch: as Image, without the open dialog's forced RAW read.
    //   Page:  a page, preview or thumbnail read. The extension's row names
    //          the codec; only Canon raw files keep it.
    enum class ReadEntry { Image, Batch, Page };
    struct TReadChoice {
        QString file;       // the name without its page suffix
        QString unreadable; // why no codec may read the file (missing, a folder, empty); empty when one may
        QString formatName; // the format the extension, or else the file's bytes, name
        int codec = -1;     // -1: no codec reads the file
        int subFormat = -1; // the extension's sub-format when the extension decided, else -1
    };
    // The codec that reads a file, the one road of every read: the page
    // suffix comes off, an unreadable file gets its reason, the extension
    // names a codec, the codec whose signature test claims the first bytes
    // wins over it, and a file neither knows goes to the extended readers
    // when their registry takes it.
    TReadChoice ChooseReadCodec(const QString& name, ReadEntry entry);
    int SignatureSize() const { return int(signature_.size()); }
    const uint8_t* SignatureBytes() const { return signature_.data(); }

    void ForceRawForNextRead() { forcedCodec_ = rawCodec_; }
    // When entry index - 1 of the open filter contains ".raw".
    void ForceRawForOpenFilter(int index);
    int ForcedCodec() const { return forcedCodec_; }

    void LoadSettings();
    void SaveSettings();
    void ReleaseSession(int index);
    void ReleaseSessions();
    // Unloads every codec library; the codecs of unloaded libraries leave
    // the list, since their headers pointed into the libraries.
    void UnloadPlugins();
    // End of the program: settings saved, sessions released, libraries
    // unloaded.
    void Shutdown();

    int RawCodec() const { return rawCodec_; }
    int JpegCodec() const { return jpegCodec_; }
    int BuiltInCount() const { return builtInCount_; }
    RawImageParams& RawParams() { return rawParams_; }
    int32_t OSMajor() const { return osMajor_; }
    int32_t OSMinor() const { return osMinor_; }

    // ---- Reading (all answer 0 when read, 1 when not) ----
    int LoadGraphic(const QString& name, TBitmap* graphic);
    int LoadBitmap(const QString& name, TBitmap* bitmap);
    // subFormat: the sub-format the file's extension chose when no codec
    // knows it by its bytes (the session's formatIndex); -1 leaves the
    // codec's template as it is.
    int ReadImage(const QString& name, TBitmap* bitmap, int codec, int subFormat = -1);
    int LoadGraphicPage(const QString& name, TBitmap* graphic);
    int ReadPage(const QString& name, TBitmap* graphic, int codec, int subFormat = -1);
    int LoadPreview(const QString& name, TBitmap* bitmap);
    int ReadPreview(const QString& name, TBitmap* bitmap, int codec, int subFormat = -1);
    int LoadForCache(const QString& name, TBitmap* bitmap);
    int LoadThumbnail(const QString& name, TBitmap* bitmap, int largestWidth, int largestHeight,
                      FormatImageInfo& info);
    int LoadFileMetadata(const QString& name);
    int ReadMetadata(const QString& name, int codec, int subFormat = -1);

    QString ReadFormatNameOfFile(const QString& name);
    QString DetectFormatName(const QString& name);

    // Why a file cannot be read as an image before any codec sees it
    // (missing, not a regular file such as a FIFO or a device, empty);
    // empty when it may be read. Opening a FIFO would block the program.
    static QString UnreadableReason(const QString& name);
    // Why the last LoadGraphic failed, empty after a success.
    QString LastOpenError() const { return lastOpenError_; }

    // A read made ahead of time on another host (the first picture of the
    // command line, read on a worker while the windows are built). The next
    // LoadGraphic with no codec forced hands its name and bitmap to `take`
    // instead of reading, whatever the name; `take` answers false when it
    // holds nothing for that name, and the file is then read as usual. It
    // is asked once.
    using ReadAhead = std::function<bool(const QString& name, TBitmap* graphic, int& result)>;
    void SetReadAhead(ReadAhead take) { readAhead_ = std::move(take); }
    // What another host learnt from its last LoadGraphic: the reason of a
    // failure, and after a read that worked, the facts of the last image.
    void TakeLastReadFrom(TFormatManager& other, bool read);

    // Page suffix: "scan.tif?0003" is page 3 of scan.tif. A question mark is
    // legal in file names here, so the last one starts a suffix only when
    // the whole name is not an existing file, the part before it has at
    // least two characters and digits alone follow it.
    static bool HasPageSuffix(const QString& name);
    static QString StripPageSuffix(const QString& name);
    static int PageOfName(const QString& name); // 1 without suffix
    static bool FileExists(const QString& name);
    static QString CrwThumbnailFile(const QString& name);
    static QString CanonThumbnailFile(const QString& name, const QString& formatName);

    // ---- Writing (all answer 0 when written, 1 when not) ----
    // Every write goes to a new file beside the target, renamed over it only
    // when the codec reports success; the write limits of the sub-format are
    // applied to a copy, so the caller's bitmap never changes.
    int WriteImage(TBitmap* bitmap, int codec, int subFormat);
    int SaveWithCodec(const QString& name, TBitmap* bitmap, int subFormat, int codec);
    int SaveGraphic(const QString& name, TBitmap* graphic);
    int SaveForCache(const QString& name, TBitmap* bitmap);
    // A page that cannot be read fails the whole write.
    int WriteMultiPage(const QStringList& names, int codec, int subFormat);
    int SaveMultiPageWithCodec(const QString& name, const QStringList& names, int subFormat, int codec);
    int SaveMultiPage(const QString& name, const QStringList& names);
    QString WriteFormatNameOfFile(const QString& name);
    void RestoreJpegMetadata(const QString& name);
    // The bitmap as the row can store it: maxChannels 1 reduces deeper
    // images to 256 colours, minChannels above 1 makes 24 bits,
    // greyOrTrueColour keeps 8-bit grey and makes everything else 24 bits.
    // False when the reduction was stopped or memory ran short.
    static bool ApplyWriteLimits(const FormatDescriptor& row, TBitmap& bitmap, bool withProgress);
    // Puts the last read image's EXIF and IPTC sections into a just written
    // JPEG file (the metadata container's work); called when the last image
    // had metadata of its own.
    void SetJpegMetadataRestorer(std::function<void(const QString& file, TImageMetadata& last)> f)
    {
        jpegMetadataRestorer_ = std::move(f);
    }

    // ---- Option panels ----
    void ConfigureFormat(int codec, int subFormat);
    void ConfigureFormatByName(const QString& shortName);
    void ConfigureWriteFormat(int position);
    void ShowSaveOptionsByIndex(TSaveOptionsDialog& dialog);
    void ShowSaveOptionsByName(TSaveOptionsDialog& dialog);
    void FreeSaveOptions(TSaveOptionsDialog& dialog);

    // ---- Format listings and dialog filters (Qt's filter syntax) ----
    void GetOpenFilterList(QStringList& list) const;
    QString GetOpenFilter() const;
    void GetWriteFormatList(QStringList& list) const;
    QString GetSaveFilter() const;
    void GetMultiPageWriteFormatList(QStringList& list) const;
    QString GetMultiPageSaveFilter() const;
    int SaveFilterIndexOfFormat(const QString& shortName) const;
    int SaveFilterIndexOfFile(const QString& name) const;
    int MultiPageFilterIndexOfFormat(const QString& shortName) const;
    int MultiPageFilterIndexOfFile(const QString& name) const;
    static QString FormatNameOfFilterText(const QString& text);
    QString FirstExtensionOf(int codec, int subFormat) const;
    QString FirstExtensionOfFormat(const QString& shortName) const;
    QString ChangeExtForFilterIndex(const QString& name, int index) const;
    QString ChangeExtForFormat(const QString& name, const QString& text) const;
    bool AppendRawSize(QString& name, const QString& shortName) const;
    bool AppendRawSizeByFilterIndex(QString& name, int index) const;
    bool AppendRawSizeByFilterText(QString& name, const QString& text) const;
    QStringList GetReadableExtensions() const;
    QStringList GetWritableExtensions() const;
    bool IsSupportedExtension(const QString& name) const;
    bool IsWritableExtension(const QString& name) const;
    void FillFormatListView(QTreeWidget* view) const;
    // False when the report could not be written.
    bool SaveFormatsReport(const QString& fileName) const;
    // The size of the image window's current image (RAW size in names).
    void SetCurrentImageSize(std::function<QSize()> f) { currentImageSize_ = std::move(f); }

    // ---- The last image read ----
    void ClearLastMetadata();
    void LoadExifOfLastRead(const QString& name);
    const MetaTagList& LastMetaTags() const { return lastMetaTags_; }
    const QString& LastFileName() const { return lastFileName_; }
    const QString& LastComment() const { return lastComment_; }
    const FormatImageInfo& LastImageInfo() const { return lastImageInfo_; }
    const TImageFileInfo& LastFileInfo() const { return lastFileInfo_; }
    TImageMetadata* LastExif() const { return lastExif_.get(); }

    // ---- File information and its texts ----
    void FillFileInfo(const QString& name, const QFileInfo& file, TImageFileInfo& record);
    void GetFileRecord(const QString& name, TImageFileInfo& record);
    void FillFileInfoWithExif(const QString& name, const QFileInfo& file, TImageFileInfo& record,
                              TImageMetadata* metadata);
    void GetFileInfoWithExif(const QString& name, const QFileInfo& file, TImageFileInfo& record);
    void GetFileInfoFor(const QString& name, TImageMetadata* metadata, TImageFileInfo& record);
    void GetImageFileInfo(const QString& name, TImageFileInfo& record);
    static QString FileInfoLine(const TImageFileInfo& record);
    static QString FileInfoText(const TImageFileInfo& record);
    static QString FileInfoHint(const TImageFileInfo& record);
    QString GetLastFileInfoLine() const { return FileInfoLine(lastFileInfo_); }
    QString GetLastFileInfoText() const { return FileInfoText(lastFileInfo_); }

    // ---- What the program around the host provides ----
    // The RAW import dialog: edits the parameters, false when cancelled.
    void SetRawDialog(std::function<bool(RawImageParams&)> dialog) { rawDialog_ = std::move(dialog); }
    // The play list's page expansion of a multi-page file.
    void SetAddPagesToPlayList(std::function<void(const QString& name, int pages)> f) { addPages_ = std::move(f); }
    const std::function<void(const QString& name, int pages)>& AddPagesToPlayList() const { return addPages_; }
    void SetMetadataLoader(MetadataLoader loader) { metadataLoader_ = std::move(loader); }
    // The pre-processing script of thumbnails.
    void SetPreProcessThumbnail(std::function<void(TBitmap&)> f) { preProcessThumbnail_ = std::move(f); }
    // The entries of the open dialog's filter.
    void SetOpenFilterEntries(std::function<QStringList()> f) { openFilterEntries_ = std::move(f); }
    // The image window, owner of what codecs show; when unset, the host's
    // main window.
    void SetOwnerWindow(QelWindow window) { ownerWindow_ = window; }

    void SetHostCallbacks(FormatSession& session) const;
    void SetHostMemoryOnly(FormatSession& session) const;

private:
    enum class Need { Any, Read, Write };
    bool FindRow(Need need, const std::function<bool(const FormatDescriptor&)>& matches, int& codec,
                 int& subFormat) const;
    bool FindByName(const QString& shortName, Need need, int& codec, int& subFormat) const;
    bool FindByExt(const QString& fileName, Need need, int& codec, int& subFormat) const;
    int AddCodec(const FormatHeader* header, int position);
    void PrepareSession(int codec, FormatSession& session, const QByteArray& fileName, int page, bool full,
                        int subFormat = -1);
    bool AdoptImage(FormatSession& session, TBitmap* bitmap);
    void ReportReadFailure(const QString& name2, int codec, const QString& reason = QString());
    void ReportReadException(const QString& name2, const QString& reason = QString());
    void RememberLastRead(const QString& name2, const MetaTagList& tags, const QString& comment,
                          const FormatImageInfo& info);
    QString ShortNameOf(int codec, int subFormat) const;
    const FormatDescriptor* Row(int codec, int subFormat) const;
    void PointRawAtParams();
    void ReportWriteFailure(const QString& name);
    void ReportWriteException(int codec, int subFormat);
    int EndWrite(bool done, const QString& target);
    FormatSession* NameTemplate(const QString& name, int codec, int subFormat);
    bool CreatePanel(const QString& shortName, QWidget* box, FormatSession* session, TSaveOptionsDialog* dialog,
                     TFormatPanels& panels);

    int32_t osMajor_ = 0;
    int32_t osMinor_ = 0;
    std::unique_ptr<TImageMetadata> lastExif_;
    MetaTagList lastMetaTags_{};
    QString lastFileName_;
    QString lastComment_;
    FormatImageInfo lastImageInfo_{};
    TImageFileInfo lastFileInfo_;
    int64_t rawFileSize_ = 0;
    std::vector<std::unique_ptr<TFormatItem>> codecs_;
    std::vector<QelModule> otherLibraries_; // loaded, but without a codec
    int rawCodec_ = -1;
    int jpegCodec_ = -1;
    int builtInCount_ = 0;
    std::vector<uint8_t> signature_;
    RawImageParams rawParams_;
    QByteArray rawFileName_;
    int forcedCodec_ = -1;
    QString lastOpenError_;
    bool noRawDialog_ = false;
    bool shutDown_ = false;
    QelWindow ownerWindow_ = nullptr;

    std::function<bool(RawImageParams&)> rawDialog_;
    std::function<void(const QString&, int)> addPages_;
    MetadataLoader metadataLoader_;
    std::function<void(TBitmap&)> preProcessThumbnail_;
    std::function<QStringList()> openFilterEntries_;
    std::function<void(const QString&, TImageMetadata&)> jpegMetadataRestorer_;
    std::function<QSize()> currentImageSize_;
    ReadAhead readAhead_;
    // The option panel of the save dialog, while one shows.
    int panelCodec_ = -1;
    int panelSub_ = -1;
    std::shared_ptr<TFormatPanels> panels_;
};

// The program's one codec host, created on first use. Its settings are
// written, its sessions released and its libraries unloaded by Shutdown,
// which the program calls as it ends (and, failing that, at exit).
TFormatManager& FormatManager();

// Where the codec host finds a filter it runs itself (the colour-depth
// reduction before a write to a grey-only format): the filter manager
// installs itself here. Without one, such writes are refused.
using THostFilterLookup = std::function<FilterProc(const QString& identifier)>;
void SetHostFilterLookup(THostFilterLookup lookup);
FilterProc HostFilterProc(const QString& identifier);
