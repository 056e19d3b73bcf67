/*
 * Supports the image readers with message texts, a memory stream and a buffered file stream with a
 * checked read, and a reader base that checks sizes, sets up the bitmap and reports row progress.
 * A registry maps file extensions to graphic classes through three lists: extension entries, class
 * entries counted by how many extensions use them, and picture formats pairing each extension with
 * a description. Registering and unregistering keep the three in step, and a class entry and its
 * picture formats go when its last extension does. GlobalFileFormatList builds the registry once,
 * and ClassForFile lets each class probe a file's content before falling back on the file's
 * extension.
 */
#include "ExtFormatGraphic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kStagePreparing = "Preparing...";
const char* const kStageLoading = "Loading data...";
const char* const kStageUpsampling = "Upsampling...";
const char* const kStageTransfering = "Transfering...";

namespace {

// Replaces only the first %s in pattern; a pattern without one comes back unchanged, and the text
// put in is not scanned again.
std::string Fill(const char* pattern, const std::string& a)
{
    std::string s(pattern);
    const size_t p = s.find("%s");
    if (p != std::string::npos)
        s.replace(p, 2, a);
    return s;
}

} // namespace

std::string InvalidFormatText(const std::string& format)
{
    return Fill("Cannot load image. Invalid or unexpected %s image format.", format);
}
std::string InvalidColorFormatText(const std::string& format) { return Fill("Invalid color format in %s file.", format); }
std::string StreamReadErrorText(const std::string& format) { return Fill("Stream read error in %s file.", format); }
std::string UnsupportedCompressionText(const std::string& format)
{
    return "Cannot load image. The compression scheme is not supported for " + format + " files.";
}

// ---------------------------------------------------------------------------
// Streams

void TExtStream::ReadBuffer(void* buffer, size_t count)
{
    // Turns a short read into EReadError for readers that need an exact count; the bytes already
    // read have still moved the stream on.
    if (Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

size_t TExtMemoryStream::Read(void* buffer, size_t count)
{
    // At or past the end the buffer is not touched.
    if (pos_ >= size_)
        return 0;
    const size_t n = size_t(std::min<uint64_t>(count, size_ - pos_));
    if (n == 0)
        return 0; // an empty buffer may be a null pointer
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

TExtFileStream::TExtFileStream(const std::string& path)
{
    // Opened read-only and closed in any child process started by exec.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw EInvalidGraphic("Cannot open file " + path + ": " + std::strerror(errno));
    struct stat st;
    // Only regular files are accepted, so st_size is a real length for Remaining and the size
    // checks; the descriptor is closed before throwing because a constructor that throws runs no
    // destructor.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EInvalidGraphic("Cannot open file " + path + ": not a regular file");
    }
    size_ = uint64_t(st.st_size);
    // A 256 KiB read-ahead buffer.
    buf_.resize(1 << 18);
}

TExtFileStream::~TExtFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Copies from the buffer while pos_ lies inside it; otherwise a request at least the buffer's size
// is read straight into the caller's memory, and a smaller one refills the buffer at pos_. pread
// keeps no file offset, so pos_ alone tracks the stream; EINTR is retried, and end of file or an
// error returns what was read so far.
size_t TExtFileStream::Read(void* buffer, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count && pos_ < size_) {
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            const size_t off = size_t(pos_ - bufStart_);
            const size_t n = std::min(count - done, bufLen_ - off);
            std::memcpy(out + done, buf_.data() + off, n);
            done += n;
            pos_ += n;
            continue;
        }
        const size_t want = count - done;
        if (want >= buf_.size()) {
            // Large reads go straight to the caller.
            const ssize_t n = ::pread(fd_, out + done, want, off_t(pos_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
            pos_ += uint64_t(n);
            continue;
        }
        const ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), off_t(pos_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The buffer now starts at pos_, so the next pass copies from it.
        bufStart_ = pos_;
        bufLen_ = size_t(n);
    }
    return done;
}

// ---------------------------------------------------------------------------
// The reader base

void TExtFormatGraphic::Assign(const TExtFormatGraphic& source)
{
    if (&source == this)
        return;
    ImageHeader = source.ImageHeader;
    TBitmap::Assign(source);
}

bool TExtFormatGraphic::ReadImageHeader(TExtStream&, int)
{
    // The base recognises no format: it clears the header, sets gamma 1.0 and answers false.
    ImageHeader = TImageProperties{};
    ImageHeader.SourceGamma = 1.0f;
    return false;
}

void TExtFormatGraphic::LoadFromFile(const std::string& path)
{
    // The file stays open only while the stream loads.
    TExtFileStream stream(path);
    LoadFromStream(stream);
}

void TExtFormatGraphic::SaveToStream(TExtOutput&)
{
    throw EInvalidGraphic("Cannot save " + FormatName() + " images.");
}

void TExtFormatGraphic::Progress(TProgressStage stage, int percent, bool redraw, const std::string& text)
{
    if (OnProgress)
        OnProgress(stage, percent, redraw, RowProgressRect, text);
}

void TExtFormatGraphic::BeginRows(const char* stage)
{
    // One row high and as wide as the bitmap, or the header's width while the bitmap has no size
    // yet; RowDone moves it down a row each call.
    RowProgressRect = TExtRect{0, 0, Width() > 0 ? Width() : int(ImageHeader.PixelWidth), 1};
    Progress(psStarting, 0, false, stage);
}

bool TExtFormatGraphic::RowDone(uint32_t row, uint32_t height)
{
    // The percentage is rounded: row 1 of 3 gives 33, row 2 of 3 gives 67.
    if (OnProgress && height > 0)
        Progress(psRunning, int(std::nearbyint(double(row) * 100.0 / double(height))), true, "");
    // The abort request is checked after reporting, and the rectangle moves on even when stopping.
    const bool stop = AbortRequested();
    RowProgressRect.Top += 1;
    RowProgressRect.Bottom += 1;
    return stop;
}

void TExtFormatGraphic::SizeBitmap(uint32_t width, uint32_t height, int bitsPerPixel, const TExtStream& stream,
                                   double maxPixelsPerByte)
{
    if (width == 0 || height == 0)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    const uint64_t pixels = uint64_t(width) * height;
    // Checked before any memory is asked for: width is clamped to the int32 range for the stride,
    // and a negative stride, an over-long side or too many pixels are refused.
    const int64_t stride = qelImageStride(int32_t(std::min<uint32_t>(width, 0x7FFFFFFF)), bitsPerPixel);
    if (stride < 0 || height > QEL_MAX_IMAGE_SIDE || pixels > uint64_t(QEL_MAX_IMAGE_PIXELS))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // A header may claim any size; the data that follow it bound what the
    // file can really hold. Small images and files cut to an eighth of
    // their size still open (the missing rows stay blank).
    const uint64_t bytes = uint64_t(stride) * height;
    // Example: with 1,000,000 bytes remaining and maxPixelsPerByte 1, the data can hold 8,000,000
    // pixels, so a 5000 x 5000 header at 32 bits (100,000,000 bitmap bytes) is refused, while a
    // bitmap of at most 16 MiB passes this check whatever the data.
    const double canHold = double(stream.Remaining()) * maxPixelsPerByte * 8.0;
    if (bytes > (uint64_t(16) << 20) && double(pixels) > canHold)
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    TBitmap::Clear();
    SetPixelFormat(PixelFormatFromBits(bitsPerPixel));
    if (!SetSize(int(width), int(height)))
        throw EInvalidGraphic("Not enough memory to load the " + FormatName() + " image.");
}

void TExtFormatGraphic::SetPalette(const TExtPalette& pal)
{
    // Only images of 8 bits or fewer take a palette, and n is capped at 2 to the depth, so 256
    // colours on a 4-bit image set 16.
    if (BitsPerPixel() > 8 || Empty())
        return;
    const int n = std::min<int>(int(pal.size()), 1 << BitsPerPixel());
    SetColors(pal.data(), n);
    SyncPaletteFromColors();
}

bool AcceptsFile(const TGraphicClass& cls, const std::string& path)
{
    if (!cls.AcceptsStream)
        return false;
    // Any failure to open or probe the file, including a path that is not a regular file, answers
    // false.
    try {
        TExtFileStream stream(path);
        return cls.AcceptsStream(stream);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// The registry

namespace {

bool SameText(const std::string& a, const std::string& b)
{
    // Case-insensitive equality; the size test first makes strncasecmp compare the whole strings.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

int TFileFormatList::ExtensionIndex(const std::string& extension) const
{
    // An empty extension never matches; otherwise the first entry equal to it without regard to
    // case is found.
    if (extension.empty())
        return -1;
    for (size_t i = 0; i < extensions_.size(); ++i)
        if (SameText(extensions_[i]->Suffix, extension))
            return int(i);
    return -1;
}

int TFileFormatList::ClassIndex(const TGraphicClass* cls) const
{
    for (size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i]->GraphicType == cls)
            return int(i);
    return -1;
}

// Attaches an extension to the class entry for cls, creating one on first use; a non-empty
// classText replaces the class's description, and Users counts the extensions pointing at the
// entry so it is released when the last one goes.
void TFileFormatList::LinkEntry(TExtensionEntry& e, const std::string& classText, const TGraphicClass* cls)
{
    int ci = ClassIndex(cls);
    if (ci < 0) {
        auto entry = std::make_unique<TClassEntry>();
        entry->GraphicType = cls;
        classes_.push_back(std::move(entry));
        ci = int(classes_.size()) - 1;
    }
    TClassEntry* c = classes_[size_t(ci)].get();
    if (!classText.empty())
        c->TypeText = classText;
    ++c->Users;
    e.Owner = c;
}

void TFileFormatList::ReleaseClassEntry(TClassEntry* entry)
{
    // The class's picture formats go first, then the entry itself is destroyed by the erase, so
    // entry must not be used afterwards.
    PictureUnregisterClass(entry->GraphicType);
    for (auto it = classes_.begin(); it != classes_.end(); ++it)
        if (it->get() == entry) {
            classes_.erase(it);
            break;
        }
}

void TFileFormatList::PictureRegister(const std::string& ext, const std::string& text, const TGraphicClass* cls)
{
    // One picture format per extension, compared without regard to case; registering again updates
    // its description and class in place.
    for (PictureFormat& f : picture_)
        if (SameText(f.Extension, ext)) {
            f.Description = text;
            f.GraphicType = cls;
            return;
        }
    picture_.push_back(PictureFormat{ext, text, cls});
}

void TFileFormatList::PictureUnregisterClass(const TGraphicClass* cls)
{
    picture_.erase(std::remove_if(picture_.begin(), picture_.end(),
                                  [&](const PictureFormat& f) { return f.GraphicType == cls; }),
                   picture_.end());
}

// An empty extension or a null class is ignored. A new extension gets its own entry linked to cls;
// a known one throws unless replace is set, and when another class takes it over, the old class
// entry is released if this was its last user.
void TFileFormatList::RegisterExtension(const std::string& extension, const std::string& classText,
                                        const std::string& ownText, uint8_t kindFlags, bool replace,
                                        const TGraphicClass* cls)
{
    if (extension.empty() || !cls)
        return;
    const int ei = ExtensionIndex(extension);
    TExtensionEntry* e;
    if (ei < 0) {
        auto entry = std::make_unique<TExtensionEntry>();
        entry->Suffix = extension;
        entry->SuffixText = ownText;
        entry->KindFlags = kindFlags;
        e = entry.get();
        extensions_.push_back(std::move(entry));
        LinkEntry(*e, classText, cls);
    } else {
        if (!replace)
            throw EInvalidGraphic(Fill("Attempt to register %s twice.", extension));
        e = extensions_[size_t(ei)].get();
        TClassEntry* old = e->Owner;
        if (!old || old->GraphicType != cls) {
            LinkEntry(*e, classText, cls);
            if (old && --old->Users <= 0)
                ReleaseClassEntry(old);
        }
    }
    // Done after any release, because releasing the old class also removes this extension's
    // picture format; the extension's own text wins, the class text stands in when it is empty.
    PictureRegister(e->Suffix, !e->SuffixText.empty() ? e->SuffixText : e->Owner->TypeText, cls);
}

void TFileFormatList::UnregisterExtension(const std::string& extension, const TGraphicClass* cls)
{
    // With an extension, only that extension, its picture format and, if unused, its class go, and
    // cls is ignored; with an empty one, every extension of cls's class goes.
    if (!extension.empty()) {
        const int ei = ExtensionIndex(extension);
        if (ei < 0)
            return;
        TExtensionEntry* e = extensions_[size_t(ei)].get();
        TClassEntry* owner = e->Owner;
        picture_.erase(std::remove_if(picture_.begin(), picture_.end(),
                                      [&](const PictureFormat& f) { return SameText(f.Extension, e->Suffix); }),
                       picture_.end());
        if (owner && --owner->Users <= 0)
            ReleaseClassEntry(owner);
        // e is destroyed here, so it is used only before this.
        extensions_.erase(extensions_.begin() + ei);
        return;
    }
    const int ci = ClassIndex(cls);
    if (ci < 0)
        return;
    TClassEntry* owner = classes_[size_t(ci)].get();
    // Walks backward so that erasing does not shift the indexes still to visit.
    for (int i = int(extensions_.size()) - 1; i >= 0 && owner->Users > 0; --i) {
        if (extensions_[size_t(i)]->Owner == owner) {
            extensions_.erase(extensions_.begin() + i);
            --owner->Users;
        }
    }
    ReleaseClassEntry(owner);
}

// Asks each class that reads, probes and creates, in registration order, whether the stream holds
// its format; the first to accept wins. The position is restored after each probe, and a probe
// that reads past the end counts as a refusal.
const TGraphicClass* TFileFormatList::ClassForStream(TExtStream& stream) const
{
    for (const auto& c : classes_) {
        const TGraphicClass* cls = c->GraphicType;
        if (!cls->ExtReader || !cls->AcceptsStream || !cls->Create)
            continue;
        const uint64_t pos = stream.Position();
        bool ok = false;
        try {
            ok = cls->AcceptsStream(stream);
        } catch (const EReadError&) {
            ok = false;
        }
        stream.Seek(pos);
        if (ok)
            return cls;
    }
    return nullptr;
}

const TGraphicClass* TFileFormatList::ClassForFile(const std::string& path) const
{
    TExtFileStream stream(path);
    if (const TGraphicClass* cls = ClassForStream(stream))
        return cls;
    // Formats without a signature are known by their extension alone.
    const size_t slash = path.find_last_of('/');
    // The extension is the text after the last dot, and only if that dot is in the file name:
    // a/b.c/d has none.
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    const int ei = ExtensionIndex(path.substr(dot + 1));
    if (ei < 0)
        return nullptr;
    const TClassEntry* owner = extensions_[size_t(ei)]->Owner;
    // Falling back on the extension needs a class that allows it and can create an image.
    if (owner && owner->GraphicType->ExtReader && owner->GraphicType->ByExtension && owner->GraphicType->Create)
        return owner->GraphicType;
    return nullptr;
}

void TFileFormatList::DropAll()
{
    // Empties all three lists at once, without releasing class entries one by one.
    picture_.clear();
    extensions_.clear();
    classes_.clear();
}

TFileFormatList& GlobalFileFormatList()
{
    // Built once on first call as a function-local static. Rows are registered without replace, so
    // a duplicate extension in the table would throw. The first row of a class sets its text, and
    // later rows with empty class text keep it; for tga, whose own text is also empty, the picture
    // format takes the class text set by the win row.
    static const std::unique_ptr<TFileFormatList> list = [] {
        using namespace extclasses;
        struct Row {
            const char* ext;
            const TGraphicClass* cls;
            const char* classText;
            const char* ownText;
            uint8_t kind;
        };
        static const Row rows[] = {
            {"bmp", &Bitmap, "Windows bitmaps", "", 8},
            {"ico", &Icon, "Windows icons", "", 8},
            {"wmf", &Metafile, "Windows metafiles", "", 16},
            {"emf", &Metafile, "Windows metafiles", "Windows enhanced meta files", 16},
            {"jfif", &JPEGImage, "JPG images", "JFIF images", 8},
            {"jpg", &JPEGImage, "", "JPG images", 8},
            {"jpe", &JPEGImage, "", "JPE images", 8},
            {"jpeg", &JPEGImage, "", "JPEG images", 8},
            {"rle", &Bitmap, "Windows bitmaps", "Run length encoded Windows bitmaps", 8},
            {"dib", &Bitmap, "", "Device independant Windows bitmaps", 8},
            {"win", &Targa, "Targa Truevision images", "", 8},
            {"vst", &Targa, "", "", 8},
            {"vda", &Targa, "", "", 8},
            {"tga", &Targa, "", "", 8},
            {"icb", &Targa, "", "", 8},
            {"tiff", &TIFF, "Tagged Image File Format images", "Macintosh TIFF images", 12},
            {"tif", &TIFF, "", "PC TIF images", 12},
            {"fax", &TIFF, "", "GFI fax images", 12},
            {"eps", &EPS, "Encapsulated Postscript images", "", 8},
            {"pcx", &PCX, "ZSoft Paintbrush images", "", 8},
            {"pcc", &PCX, "", "", 8},
            {"scr", &PCX, "", "Word 5.x screen capture images", 8},
            {"rpf", &RLA, "Alias/Wavefront images", "", 8},
            {"rla", &RLA, "", "", 8},
            {"sgi", &SGI, "SGI images", "SGI true color images", 8},
            {"rgba", &SGI, "", "SGI true color images with alpha", 8},
            {"rgb", &SGI, "", "SGI true color images", 8},
            {"bw", &SGI, "", "SGI black/white images", 8},
            {"psd", &PSD, "Photoshop images", "", 10},
            {"pdd", &PSD, "", "", 10},
            {"ppm", &PPM, "Portable map images", "Portable pixel map images", 8},
            {"pgm", &PPM, "", "Portable gray map images", 8},
            {"pbm", &PPM, "", "Portable bitmap images", 8},
            {"cel", &Autodesk, "Autodesk images", "", 8},
            {"pic", &Autodesk, "Autodesk images", "", 8},
            {"pcd", &PCD, "Kodak Photo-CD images", "", 8},
            {"gif", &GIF, "CompuServe images", "", 13},
            {"cut", &CUT, "Dr. Halo images", "", 8},
            {"psp", &PSP, "Paintshop Pro images", "", 24},
            {"png", &PNG, "Portable network graphic images", "", 8},
        };
        auto l = std::make_unique<TFileFormatList>();
        for (const Row& r : rows)
            l->RegisterExtension(r.ext, r.classText, r.ownText, r.kind, false, r.cls);
        return l;
    }();
    return *list;
}
