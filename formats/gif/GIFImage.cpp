/*
 * Turns GIF bytes into a TGIFImage (screen fields, a global colour table and a list of
 * TGIFSubImage frames, each with its extensions, local table and one byte per pixel) and writes
 * that model back out. It also builds screen images from the frames by their disposal rules,
 * renders single frames, and tidies frames to shorten the output. A frame loaded with deferral
 * keeps a shared reference to the loaded bytes plus the offset of its pixel data, and decodes on
 * demand in EnsurePixels; code that edits pixels calls Materialize first. Painters are kept in a
 * list guarded by a recursive mutex. Any change to the frame list or the screen size stops them
 * first and drops the composed bitmap they paint into.
 */
#include "GIFImage.h"

#include "GIFLzw.h"
#include "GIFPainter.h"
#include "readers/ColorReduction.h"
#include "readers/ColorReductionKit.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>
#include <unordered_map>

using gif::ByteReader;

namespace {

// Smallest bit count b of at least 1 with 2^b >= count, or 0 for no colours. For example 1 and 2
// give 1, 3 gives 2, 256 gives 8 and 257 gives 9.
int DepthOf(int count)
{
    int b = 1;
    if (count <= 0)
        return 0;
    while ((1 << b) < count)
        ++b;
    return b;
}

// Every parse, table and encode error in this file leaves through GIFException, so callers catch
// one type.
[[noreturn]] void Fail(const char* text) { throw GIFException(text); }

// Checks the remaining byte count before a fixed-size read, so a short stream throws instead of
// reading past the buffer.
void Need(const ByteReader& in, size_t n)
{
    if (in.Left() < n)
        Fail("Premature end of data");
}

// GIF stores every 16-bit field little-endian: 0x1234 is written as 0x34 then 0x12.
void Put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// Reads n RGB triples, three bytes each. The whole length is checked before any entry is read, and
// the position moves once at the end.
void ReadTable(ByteReader& in, TGIFColorMap& table, int n)
{
    table.Clear();
    Need(in, size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = in.data + in.pos + size_t(i) * 3;
        table.AppendColour(MakeColor(p[0], p[1], p[2]));
    }
    in.pos += size_t(n) * 3;
}

// An empty table writes nothing. Otherwise the table is padded with black to a power of two,
// because the header gives its size only as a bit count. For example, 5 colours give DepthBits 3,
// so 8 entries are written, 3 of them zero.
void WriteTable(std::vector<uint8_t>& out, const TGIFColorMap& table)
{
    if (table.Count() == 0)
        return;
    for (TColor c : table.Colours()) {
        out.push_back(ColorRed(c));
        out.push_back(ColorGreen(c));
        out.push_back(ColorBlue(c));
    }
    for (int i = table.Count(); i < (1 << table.DepthBits()); ++i)
        out.insert(out.end(), 3, 0);
}

// A run of data sub-blocks, each a length byte followed by that many bytes. Each sub-block becomes
// one string, and the run ends at the first length that is not positive.
std::vector<std::string> ReadLines(ByteReader& in)
{
    std::vector<std::string> lines;
    int len = in.Get();
    while (len > 0) {
        Need(in, size_t(len));
        lines.emplace_back(reinterpret_cast<const char*>(in.data + in.pos), size_t(len));
        in.pos += size_t(len);
        len = in.Get();
    }
    return lines;
}

// Each string is cut into sub-blocks of at most 255 bytes, because one length byte holds no more.
// A 600-byte line goes out as 255, 255 and 90. An empty string writes nothing, and one zero
// terminator follows all lines.
void WriteLines(std::vector<uint8_t>& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t n = std::min<size_t>(255, line.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), line.begin() + long(at), line.begin() + long(at + n));
        }
    out.push_back(0);
}

// Called with the position on the '!' introducer. It dispatches on the label byte and returns the
// extension it built, consuming its data through the block terminator.
std::unique_ptr<TGIFExtension> ReadExtension(ByteReader& in, TGIFSubImage& frame, const TGIFImage& image)
{
    Need(in, 2);
    in.pos++; // '!'
    const uint8_t label = in.data[in.pos++];
    switch (label) {
    // Graphic control block: p[0] is the block size, then flags, a 16-bit delay, the transparent
    // index and the terminator, six bytes in all.
    case 0xF9: {
        auto e = std::make_unique<TGIFGraphicControlExtension>();
        // A truncated block is not fatal here: it warns, consumes the rest of the data and returns
        // the extension with its default fields.
        if (in.Left() < 6) {
            image.ReportWarning("Premature end of data");
            in.pos = in.size;
            return e;
        }
        const uint8_t* p = in.data + in.pos;
        e->flags = p[1];
        e->delay = uint16_t(p[2] | (p[3] << 8));
        e->transparentIndex = p[4];
        in.pos += 6;
        // Flag bit 0 marks the transparent index as in force for this frame.
        if (e->flags & 1)
            frame.hasTransparency = true;
        // A block longer than the usual four bytes: skip to its terminator.
        if (p[0] != 4 || p[5] != 0) {
            // Trace with the block starting at P: after the six-byte read the position is P+6.
            // This step moves it back to P+5, where the terminator should have been. A size above
            // 4 then moves it to P+1+size, just past the declared body, and the sub-block loop
            // skips whatever follows up to a zero length.
            in.pos -= 1;
            if (p[0] > 4)
                in.pos = std::min(in.size, in.pos - 4 + p[0]);
            int len = in.Get();
            while (len > 0) {
                in.pos = std::min(in.size, in.pos + size_t(len));
                len = in.Get();
            }
        }
        return e;
    }
    // Plain text block: the size byte and its twelve bytes of placement data are kept raw, so
    // SaveBody writes them back unchanged ahead of the text lines.
    case 0x01: {
        auto e = std::make_unique<TGIFTextExtension>();
        Need(in, 13);
        std::memcpy(e->block.data(), in.data + in.pos, 13);
        in.pos += 13;
        e->lines = ReadLines(in);
        return e;
    }
    // A comment is only a run of sub-blocks.
    case 0xFE: {
        auto e = std::make_unique<TGIFCommentExtension>();
        e->lines = ReadLines(in);
        return e;
    }
    // Application block: the size byte normally gives 11 identifier bytes. A size under 10 is
    // refused; a size of 10 leaves the last id byte zero; bytes beyond 11 are skipped.
    case 0xFF: {
        Need(in, 1);
        const int size = in.Get();
        if (size < 10)
            Fail("Unsupported Application Extension block size");
        std::array<uint8_t, 11> id{};
        Need(in, size_t(std::min(size, 11)));
        std::memcpy(id.data(), in.data + in.pos, size_t(std::min(size, 11)));
        in.pos += size_t(std::min(size, 11));
        if (size > 11) {
            Need(in, size_t(size - 11));
            in.pos += size_t(size - 11);
        }
        // Both identifiers carry the loop block. The first byte of each sub-block selects its
        // kind: 1 holds the 16-bit repeat count, 2 a 32-bit buffer size, and other kinds are
        // skipped whole.
        if (size >= 11 && (std::memcmp(id.data(), "NETSCAPE2.0", 11) == 0 ||
                           std::memcmp(id.data(), "ANIMEXTS1.0", 11) == 0)) {
            auto e = std::make_unique<TGIFAppExtNSLoop>();
            e->appId = id;
            int len = in.Get();
            while (len > 0) {
                Need(in, size_t(len));
                const uint8_t* p = in.data + in.pos;
                const int kind = p[0] & 7;
                if (kind == 1) {
                    if (len < 3)
                        Fail("Invalid GIF data");
                    e->repeatCount = uint16_t(p[1] | (p[2] << 8));
                } else if (kind == 2) {
                    if (len < 5)
                        Fail("Invalid GIF data");
                    e->bufferBytes = uint32_t(p[1]) | (uint32_t(p[2]) << 8) | (uint32_t(p[3]) << 16) |
                                     (uint32_t(p[4]) << 24);
                }
                in.pos += size_t(len);
                len = in.Get();
            }
            return e;
        }
        // Any other application is kept as raw sub-blocks, so it is written back as read.
        auto e = std::make_unique<TGIFUnknownAppExtension>();
        e->appId = id;
        int len = in.Get();
        while (len > 0) {
            Need(in, size_t(len));
            e->blocks.emplace_back(in.data + in.pos, in.data + in.pos + len);
            in.pos += size_t(len);
            len = in.Get();
        }
        return e;
    }
    // Any other label ends the whole parse with an error.
    default:
        Fail("Unknown extension type");
    }
}

// Reads one frame: the extensions before an image descriptor, then the descriptor, the local table
// and the pixels. The first graphic control block becomes the frame's control; later ones stay in
// the extension list with their owner set.
void ReadFrame(ByteReader& in, TGIFSubImage& f, TGIFImage& image,
               const std::shared_ptr<const TGIFBytes>& deferFrom)
{
    // Extensions first.
    int b = in.Peek();
    while (b >= 0 && b != ',' && b != ';') {
        // Anything but '!' ahead of a descriptor stops the collection of extensions, with a
        // warning.
        if (b != '!') {
            image.ReportWarning("Invalid extension introducer");
            break;
        }
        auto e = ReadExtension(in, f, image);
        if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(e.get())) {
            gce->ownerFrame = &f;
            if (!f.control)
                f.control = gce;
        }
        f.extensions.push_back(std::move(e));
        b = in.Peek();
    }
    // At the trailer, a zero byte or the end of data, the frame keeps only its extensions and
    // stays without image data.
    if (b < 0 || b == ';' || b == 0)
        return;
    Need(in, 10);
    // p skips the ',' introducer. Left, top, width and height are little-endian words, followed by
    // the packed flags byte.
    const uint8_t* p = in.data + in.pos + 1;
    f.left = p[0] | (p[1] << 8);
    f.top = p[2] | (p[3] << 8);
    f.width = p[4] | (p[5] << 8);
    f.height = p[6] | (p[7] << 8);
    f.flags = p[8];
    in.pos += 10;
    // A zero dimension is replaced by the screen size, with a warning, so the frame has a pixel
    // area to decode into.
    if (f.width == 0 || f.height == 0) {
        f.width = image.screenWidth;
        f.height = image.screenHeight;
        image.ReportWarning("Image exceeds Logical Screen size");
    }
    // Bit 0x80 announces a local table of 2 << (flags & 7) entries: 7 gives 256 and 0 gives 2.
    if (f.flags & 0x80)
        ReadTable(in, f.localTable, 2 << (f.flags & 7));
    // Bit 0x20 of the descriptor is the local sort flag.
    f.localTable.SetSorted(f.flags & 0x20);
    // Example of the bound below: with 1000 bytes left, (1002 * 8) / 3 = 2672, so the frame may
    // hold up to about 2672 * 4096 pixels (near 10.9 million) before it is refused.
    const size_t n = size_t(f.width) * size_t(f.height);
    // A code of at least 3 bits stands for at most 4096 pixels: a frame far
    // larger than its data could fill is refused before its pixels are
    // allocated (a few bytes must not ask for gigabytes).
    if (n / 4096 > (in.Left() + 2) * 8 / 3)
        Fail("Premature end of data");
    // Deferred load: only the offset of the pixel data is recorded, and the data is skipped.
    // EnsurePixels decodes it later from the shared bytes.
    if (deferFrom) {
        f.DeferPixels(deferFrom, in.pos);
        gif::SkipImageData(in);
        return;
    }
    // Pixels the decoder never writes (short data) start as the transparent index when
    // transparency is in force, else as 0.
    f.pixels.assign(n, uint8_t(f.hasTransparency && f.control ? f.control->transparentIndex : 0));
    try {
        gif::DecodePixels(in, f.pixels.data(), f.width, f.height, f.Interlaced(),
                          [&](const std::string& w) { image.ReportWarning(w); });
    } catch (const std::runtime_error& e) {
        // Decoder errors arrive as std::runtime_error and are rethrown as GIFException for a
        // single catch type.
        throw GIFException(e.what());
    }
}

} // namespace

// ---- colour tables ----

int TGIFColorMap::FindColour(TColor c) const
{
    // Colours are stored with their top byte cleared, so the query is masked the same way. A
    // sorted table is searched from the front; an unsorted one from the back, so with duplicates
    // they return different entries. Absent colours give -1.
    c &= 0xFFFFFF;
    if (sorted_) {
        for (int i = 0; i < Count(); ++i)
            if (colours_[size_t(i)] == c)
                return i;
    } else {
        for (int i = Count() - 1; i >= 0; --i)
            if (colours_[size_t(i)] == c)
                return i;
    }
    return -1;
}

// The format limits a table to 256 entries. Appending clears the sorted flag, since the new
// entry's place says nothing of its use.
int TGIFColorMap::AppendColour(TColor c)
{
    if (Count() >= 256)
        Fail("Color table overflow");
    colours_.push_back(c & 0xFFFFFF);
    sorted_ = false;
    return Count() - 1;
}

// Reuses an existing entry of the same colour, so the table grows only for a new colour.
int TGIFColorMap::AppendColourOnce(TColor c)
{
    const int i = FindColour(c);
    return i >= 0 ? i : AppendColour(c);
}

// An index past the table yields entry 0, which is how pixels beyond a table show elsewhere in
// this file. Only an empty table throws.
TColor TGIFColorMap::ColourAt(int index) const
{
    if (index >= 0 && index < Count())
        return colours_[size_t(index)];
    if (colours_.empty())
        Fail("Color table is empty");
    return colours_[0];
}

int TGIFColorMap::DepthBits() const { return DepthOf(Count()); }

// Later entries shift down by one; pixels that used them are not remapped here.
void TGIFColorMap::RemoveColour(int index)
{
    if (index < 0 || index >= Count())
        Fail("Invalid color index");
    colours_.erase(colours_.begin() + index);
    sorted_ = false;
}

// Unlike AppendColour, this keeps the sorted flag as it was, so SortByUse can set it before
// installing the new order.
void TGIFColorMap::SetColours(std::vector<TColor> colours)
{
    if (colours.size() > 256)
        Fail("Color table overflow");
    for (TColor& c : colours)
        c &= 0xFFFFFF;
    colours_ = std::move(colours);
}

// ---- extensions ----

void TGIFGraphicControlExtension::SaveBody(std::vector<uint8_t>& out) const
{
    // Always written in the four-byte form, so an oversized block skipped while reading comes out
    // normalised.
    out.push_back(4);
    out.push_back(flags);
    Put16(out, delay);
    out.push_back(transparentIndex);
    out.push_back(0);
}

void TGIFTextExtension::SaveBody(std::vector<uint8_t>& out) const
{
    // The raw block read earlier, including its own size byte, then the text as sub-blocks.
    out.insert(out.end(), block.begin(), block.end());
    WriteLines(out, lines);
}

void TGIFCommentExtension::SaveBody(std::vector<uint8_t>& out) const { WriteLines(out, lines); }

void TGIFApplicationExtension::SaveBody(std::vector<uint8_t>& out) const
{
    // The size byte is always 11, and the subclass writes its own sub-blocks and terminator.
    out.push_back(11);
    out.insert(out.end(), appId.begin(), appId.end());
    WriteAppData(out);
}

void TGIFUnknownAppExtension::WriteAppData(std::vector<uint8_t>& out) const
{
    // Each stored block came from one read sub-block, so its size fits the length byte.
    for (const auto& b : blocks) {
        out.push_back(uint8_t(b.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    out.push_back(0);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop() { std::memcpy(appId.data(), "NETSCAPE2.0", 11); }

// The repeat-count sub-block is always written; the buffer-size sub-block only when it is
// non-zero.
void TGIFAppExtNSLoop::WriteAppData(std::vector<uint8_t>& out) const
{
    out.push_back(3);
    out.push_back(1);
    Put16(out, repeatCount);
    if (bufferBytes != 0) {
        out.push_back(5);
        out.push_back(2);
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(bufferBytes >> (8 * i)));
    }
    out.push_back(0);
}

// ---- frames ----

TGIFGraphicControlExtension* TGIFSubImage::EnsureControl()
{
    // A new control is appended at the end of the extension list. SaveToBytes writes extensions in
    // list order before the descriptor.
    if (!control) {
        auto e = std::make_unique<TGIFGraphicControlExtension>();
        e->ownerFrame = this;
        control = e.get();
        extensions.push_back(std::move(e));
    }
    return control;
}

// Frames with a sorted local table or any extension need the 89a format and report 2; the rest
// report 1.
int TGIFSubImage::GifVersion() const { return (localTable.Sorted() || !extensions.empty()) ? 2 : 1; }

// ---- image ----

TGIFImage::TPainterList::TPainterList() = default;
TGIFImage::TPainterList::~TPainterList() = default;

// Each image owns its painter list from construction, so the lock always exists.
TGIFImage::TGIFImage() : FPainterList(std::make_unique<TPainterList>()) {}

// Painters are stopped first, which also ends and drops the own painter. Those still listed are
// cut off under the lock so none touches the freed frames.
TGIFImage::~TGIFImage()
{
    StopAllPainters();
    std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
    FPainterList->own.reset();
    // Painters that are still listed (made by others, not playing on a
    // thread) must not reach for this image again.
    for (TGIFPainter* p : FPainterList->painters)
        p->ImageGone();
    FPainterList->painters.clear();
}

// The other image's painters are stopped first, since they read its frames. Painters do not move:
// the new image starts with an empty list. Frames are repointed to their new owner, and Clear
// leaves the other image empty but usable.
TGIFImage::TGIFImage(TGIFImage&& other) noexcept : FPainterList(std::make_unique<TPainterList>())
{
    other.StopAllPainters();
    screenWidth = other.screenWidth;
    screenHeight = other.screenHeight;
    screenFlags = other.screenFlags;
    backgroundIndex = other.backgroundIndex;
    aspect = other.aspect;
    globalTable = std::move(other.globalTable);
    frames = std::move(other.frames);
    for (auto& f : frames)
        f->ownerGif = this;
    FEncoding = other.FEncoding;
    FDrawFlags = other.FDrawFlags;
    FPlaySpeed = other.FPlaySpeed;
    FPinnedFrame = other.FPinnedFrame;
    OnGifWarning = std::move(other.OnGifWarning);
    OnProgress = std::move(other.OnProgress);
    OnChange = std::move(other.OnChange);
    OnPlayStart = std::move(other.OnPlayStart);
    OnFrameShow = std::move(other.OnFrameShow);
    OnFrameShown = std::move(other.OnFrameShown);
    OnPlayRepeat = std::move(other.OnPlayRepeat);
    OnPlayEnd = std::move(other.OnPlayEnd);
    other.Clear();
}

// Uses the table the frame draws from: the global one when the frame has no local table and the
// global one has entries, else the local one, even when it is empty. An existing entry of the
// colour is reused; a full table makes AppendColour throw.
void TGIFGraphicControlExtension::SetTransparentFromColor(TColor colour)
{
    if (!ownerFrame)
        return;
    TGIFImage* gif = ownerFrame->ownerGif;
    TGIFColorMap& table = ownerFrame->localTable.Count() == 0 && gif && gif->globalTable.Count() > 0
                              ? gif->globalTable
                              : ownerFrame->localTable;
    transparentIndex = uint8_t(table.AppendColourOnce(colour));
}

// After clearing, the image has no frames, no global table and a zero screen.
void TGIFImage::Clear()
{
    // The frames go: nothing may paint them any more.
    StopAllPainters();
    frames.clear();
    globalTable.Clear();
    screenWidth = screenHeight = 0;
    screenFlags = backgroundIndex = aspect = 0;
}

// Pixels are decoded during the call, so the caller's buffer is not needed after it returns.
void TGIFImage::LoadFromBytes(const uint8_t* data, size_t size)
{
    Parse(data, size, nullptr);
}

// Frames keep the shared bytes, so the buffer lives as long as any frame still refers to it.
void TGIFImage::LoadDeferred(std::shared_ptr<const TGIFBytes> bytes)
{
    if (!bytes)
        throw GIFException("Premature end of data");
    Parse(bytes->data.get(), bytes->size, bytes);
}

// Decodes every deferred frame and drops its reference to the bytes. Edits that rewrite pixels
// call this first.
void TGIFImage::MaterializeFrames()
{
    for (auto& f : frames)
        f->Materialize(this);
}

// Clear comes first, so a parse that throws leaves the frames read up to the failure. Progress
// reports stage 0 at the start, stage 1 with a percentage per frame, and stage 2 at the end, with
// 0 per cent on failure.
void TGIFImage::Parse(const uint8_t* data, size_t size, const std::shared_ptr<const TGIFBytes>& deferFrom)
{
    Clear();
    if (OnProgress)
        OnProgress(0, 0, "Loading...");
    ByteReader in{data, size, 0};
    try {
        Need(in, 6);
        // Masking with 0xDF clears bit 5 of ASCII letters, so lower case also matches: 'g' (0x67)
        // becomes 'G' (0x47).
        auto isGif = [&](size_t at) {
            return at + 3 <= size && (data[at] & 0xDF) == 'G' && (data[at + 1] & 0xDF) == 'I' &&
                   (data[at + 2] & 0xDF) == 'F';
        };
        // The signature is also accepted four bytes in, and those first bytes are skipped.
        if (!isGif(0)) {
            in.pos = 4;
            Need(in, 6);
            if (!isGif(4))
                Fail("Invalid GIF signature");
        }
        // Skips the three signature and three version bytes; the version is not checked.
        in.pos += 6;
        Need(in, 7);
        const uint8_t* p = data + in.pos;
        // The seven-byte logical screen descriptor: width, height, packed flags, background index
        // and aspect byte.
        screenWidth = p[0] | (p[1] << 8);
        screenHeight = p[2] | (p[3] << 8);
        screenFlags = p[4];
        backgroundIndex = p[5];
        aspect = p[6];
        in.pos += 7;
        // Bit 0x80 announces a global table, sized as for a local one. Bit 0x08 is the global sort
        // flag.
        if (screenFlags & 0x80)
            ReadTable(in, globalTable, 2 << (screenFlags & 7));
        globalTable.SetSorted(screenFlags & 0x08);
        // Zero bytes between blocks are skipped here and after each frame.
        while (in.Peek() == 0)
            in.pos++;
        // Each pass yields one frame. A run of extensions at the end with no image behind it
        // becomes a frame with no image data.
        while (!in.AtEnd() && in.Peek() != ';') {
            const int b = in.Peek();
            if (b != '!' && b != ',') {
                ReportWarning("Unknown GIF block type");
                break;
            }
            auto f = std::make_unique<TGIFSubImage>();
            f->ownerGif = this;
            ReadFrame(in, *f, *this, deferFrom);
            frames.push_back(std::move(f));
            if (OnProgress)
                OnProgress(1, int(in.pos * 100 / std::max<size_t>(size, 1)), "Loading...");
            while (in.Peek() == 0)
                in.pos++;
        }
        // A missing trailer at the end of data is accepted silently; any other byte there only
        // warns.
        const int t = in.Get();
        if (t >= 0 && t != ';')
            ReportWarning("Invalid Image trailer");
    } catch (...) {
        if (OnProgress)
            OnProgress(2, 0, "Loading...");
        throw;
    }
    if (OnProgress)
        OnProgress(2, 100, "Loading...");
}

void TGIFImage::LoadFromFile(const QString& fileName)
{
    // The whole file is read into memory, then parsed like a byte buffer; an open failure throws
    // with the name.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw GIFException("Cannot open " + fileName.toStdString());
    const QByteArray bytes = file.readAll();
    LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

int TGIFImage::MaxBitsPerPixel() const
{
    // The largest depth over the global table and every local table, and at least 1, since the
    // header needs a bit count of at least one.
    int bits = globalTable.DepthBits();
    for (const auto& f : frames)
        bits = std::max(bits, f->localTable.DepthBits());
    return std::max(bits, 1);
}

TColor TGIFImage::ScreenBackgroundColor() const
{
    // Without a global entry at the background index (including with no global table), the
    // background is black.
    return backgroundIndex < globalTable.Count() ? globalTable.ColourAt(backgroundIndex) : 0;
}

int TGIFImage::GifVersion() const
{
    // No frames gives 0, which SaveToBytes refuses.
    if (frames.empty())
        return 0;
    for (const auto& f : frames)
        if (f->GifVersion() == 2)
            return 2;
    return 1;
}

std::vector<uint8_t> TGIFImage::SaveToBytes() const
{
    // Deferred frames are decoded first, so a stored decode error throws before any output is
    // built.
    for (const auto& f : frames)
        f->EnsurePixels(this);
    const int version = GifVersion();
    if (version == 0)
        Fail("Unsupported GIF version");
    if (OnProgress)
        OnProgress(0, 0, "Saving...");
    const char* sig = version == 2 ? "GIF89a" : "GIF87a";
    std::vector<uint8_t> out(sig, sig + 6);
    Put16(out, unsigned(screenWidth));
    Put16(out, unsigned(screenHeight));
    uint8_t flags = 0;
    const int maxBits = MaxBitsPerPixel();
    if (globalTable.Count() > 0) {
        // Global flag, sort bit 0x08 and table size as bits-1 in the low three bits; bits 4 to 6
        // then take maxBits-1. Example: 5 global colours (DepthBits 3) and a 256-entry local table
        // give 0x80 | 0x70 | 0x02 = 0xF2.
        flags = uint8_t(0x80 | (globalTable.Sorted() ? 0x08 : 0) | ((globalTable.DepthBits() - 1) & 7));
    } else {
        // With no global table the flag stays clear, but the low bits still carry maxBits-1.
        flags = uint8_t((maxBits - 1) & 7);
    }
    flags |= uint8_t(((maxBits - 1) & 7) << 4);
    out.push_back(flags);
    out.push_back(backgroundIndex);
    out.push_back(aspect);
    WriteTable(out, globalTable);
    int written = 0;
    for (const auto& f : frames) {
        // Each extension is written as '!', its label and its body, in list order, ahead of its
        // frame's descriptor.
        for (const auto& e : f->extensions) {
            out.push_back('!');
            out.push_back(e->ExtensionLabel());
            e->SaveBody(out);
        }
        if (!f->IsEmptyFrame()) {
            // Keeps bit 0x40 (interlace) and bits 0x18 from the frame's flags; the table flag,
            // sort bit and size are recomputed from the local table.
            uint8_t ff = uint8_t(f->flags & 0x58);
            if (f->localTable.Count() > 0)
                ff |= uint8_t(0x80 | (f->localTable.Sorted() ? 0x20 : 0) | ((f->localTable.DepthBits() - 1) & 7));
            out.push_back(',');
            Put16(out, unsigned(f->left));
            Put16(out, unsigned(f->top));
            Put16(out, unsigned(f->width));
            Put16(out, unsigned(f->height));
            out.push_back(ff);
            WriteTable(out, f->localTable);
            const TGIFColorMap& table = ActiveTable(*f);
            // The code count and minimum code size come from the table the frame draws from, or
            // from 2^maxBits when no table exists.
            const int count = table.Count() > 0 ? table.Count() : (1 << maxBits);
            const int minSize = table.Count() > 0 ? table.DepthBits() : maxBits;
            try {
                gif::EncodeFrame(out, minSize, f->width, f->height, f->Interlaced(), f->pixels.data(), count,
                                 FEncoding);
            } catch (const std::runtime_error& e) {
                throw GIFException(e.what());
            }
        }
        // Empty frames count too, so progress reaches 100 with the last frame.
        ++written;
        if (OnProgress)
            OnProgress(1, written * 100 / int(frames.size()), "Saving...");
    }
    out.push_back(';');
    if (OnProgress)
        OnProgress(2, 100, "Saving...");
    return out;
}

void TGIFImage::SaveToFile(const QString& fileName) const
{
    // The bytes are built completely before the file is opened, so an encode error leaves the
    // target untouched. QSaveFile replaces the target only when commit succeeds.
    const std::vector<uint8_t> bytes = SaveToBytes();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw GIFException("Cannot write " + fileName.toStdString());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        throw GIFException("Cannot write " + fileName.toStdString());
}

// Turns a bitmap into a new last frame with its own local table, reducing bitmaps deeper than 8
// bits first. Returns the new frame's index.
int TGIFImage::AddFrame(const TBitmap& source, int transparentIndex)
{
    if (source.Empty())
        Fail("Invalid frame");
    std::unique_ptr<TBitmap> reduced;
    const TBitmap* bmp = &source;
    if (source.BitsPerPixel() > 8) {
        // The default settings: the 216-colour cube, no dithering.
        reduced = ReduceBitmapColors(source, 6, 0, 8, nullptr);
        if (!reduced)
            Fail("Invalid frame");
        bmp = reduced.get();
    }
    auto f = std::make_unique<TGIFSubImage>();
    f->width = bmp->Width();
    f->height = bmp->Height();
    const int bpp = bmp->BitsPerPixel();
    // Palette entries up to 256, or 2^bpp when the bitmap reports no colours.
    int count = std::min(bmp->ColorCount(), 256);
    if (count <= 0)
        count = 1 << bpp;
    const QelRGBQuad* colors = bmp->Colors();
    for (int i = 0; i < count; ++i) {
        if (colors && i < bmp->ColorCount())
            f->localTable.AppendColour(MakeColor(colors[i].red, colors[i].green, colors[i].blue));
        else {
            // Missing palette entries become an even grey ramp: with count 16 the steps are i *
            // 255 / 15, that is 0, 17, 34 up to 255.
            const uint8_t g = uint8_t(count > 1 ? i * 255 / (count - 1) : 0);
            f->localTable.AppendColour(MakeColor(g, g, g));
        }
    }
    f->pixels.resize(size_t(f->width) * size_t(f->height));
    for (int y = 0; y < f->height; ++y) {
        const uint8_t* row = bmp->ScanLine(y);
        uint8_t* dst = f->pixels.data() + size_t(y) * size_t(f->width);
        for (int x = 0; x < f->width; ++x) {
            uint8_t v;
            // 8 bits give the byte as it is; 4 bits take the high nibble for even x; any other
            // depth is read one bit per pixel, most significant bit first.
            if (bpp == 8)
                v = row[x];
            else if (bpp == 4)
                v = uint8_t((row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F);
            else
                v = uint8_t((row[x / 8] >> (7 - (x & 7))) & 1);
            // Clamped so each pixel names an entry of the local table just built.
            dst[x] = uint8_t(std::min<int>(v, count - 1));
        }
    }
    f->ownerGif = this;
    // An explicit index must fall inside the table. Otherwise a transparent bitmap's colour is
    // used, which may append an entry, so the table needs room for it.
    if (transparentIndex >= 0 && transparentIndex < count) {
        auto* gce = f->EnsureControl();
        gce->SetTransparent(true);
        gce->transparentIndex = uint8_t(transparentIndex);
        f->hasTransparency = true;
    } else if (transparentIndex < 0 && source.Transparent() && f->localTable.Count() < 256) {
        // A transparent bitmap: its transparent colour is the frame's.
        auto* gce = f->EnsureControl();
        gce->SetTransparentFromColor(source.TransparentColor());
        gce->SetTransparent(true);
        f->hasTransparency = true;
    }
    // The frame sits at 0,0, so the screen grows to at least the frame's size and never shrinks
    // here.
    screenWidth = std::max(screenWidth, f->width);
    screenHeight = std::max(screenHeight, f->height);
    // Painters read the frame list: they end before it grows.
    StopAllPainters();
    frames.push_back(std::move(f));
    return FrameCount() - 1;
}

// ---- composition ----

TGIFComposer::TGIFComposer(const TGIFImage& image, bool indexed) : image_(image)
{
    if (!indexed)
        return;
    // One palette of every colour a pixel of the canvas can take: each
    // frame's active table (an index past a table shows its first entry, an
    // empty table black) and the background.
    std::vector<TColor> palette;
    std::unordered_map<TColor, int> where;
    auto indexOf = [&](TColor c) {
        // emplace returns the existing entry for a colour already seen, so each colour appears
        // once in the palette.
        const auto [it, added] = where.emplace(c, int(palette.size()));
        if (added)
            palette.push_back(c);
        return it->second;
    };
    const TGIFColorMap* globalLutTable = nullptr;
    int globalLut = -1;
    lutOf_.assign(size_t(image.FrameCount()), -1);
    // The background is looked up first, so it becomes palette entry 0.
    background_ = uint8_t(std::min(indexOf(image.ScreenBackgroundColor()), 255));
    for (int i = 0; i < image.FrameCount(); ++i) {
        const TGIFColorMap& table = image.ActiveTable(*image.frames[size_t(i)]);
        // Frames drawing from the global table share its mapping, which is built once.
        if (&table == &image.globalTable && globalLutTable) {
            lutOf_[size_t(i)] = globalLut;
            continue;
        }
        std::array<uint8_t, 256> lut{};
        const int count = table.Count();
        // The entry that out-of-range pixel values map to: the table's first colour, or black for
        // an empty table. With a 3-colour table, lut[0..2] map to those colours and lut[3..255]
        // all to the first.
        const int first = count > 0 ? indexOf(table.Colours()[0]) : indexOf(0);
        // Stops early once the palette exceeds 256, which the check below then rejects.
        for (int v = 0; v < 256 && palette.size() <= 256; ++v)
            lut[size_t(v)] = uint8_t(std::min(v < count ? indexOf(table.Colours()[size_t(v)]) : first, 255));
        if (palette.size() > 256)
            return; // more colours than one table: the canvas stays 24-bit
        luts_.push_back(lut);
        lutOf_[size_t(i)] = int(luts_.size()) - 1;
        if (&table == &image.globalTable) {
            globalLutTable = &table;
            globalLut = lutOf_[size_t(i)];
        }
    }
    palette_ = std::move(palette);
    indexed_ = true;
}

QRect TGIFComposer::OnScreen(const TGIFSubImage& f) const
{
    // The frame's rectangle clipped to the canvas; empty when the frame lies wholly off screen.
    return QRect(f.left, f.top, f.width, f.height).intersected(QRect(0, 0, canvas_.Width(), canvas_.Height()));
}

// Paints background into the canvas-clipped rectangle: the palette index in indexed mode, or blue,
// green, red bytes for 24-bit.
void TGIFComposer::Fill(int x0, int y0, int w, int h)
{
    const QRect r = QRect(x0, y0, w, h).intersected(QRect(0, 0, canvas_.Width(), canvas_.Height()));
    if (r.isEmpty())
        return;
    if (indexed_) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(canvas_.ScanLine(y) + r.left(), background_, size_t(r.width()));
        return;
    }
    const TColor c = image_.ScreenBackgroundColor();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uint8_t* row = canvas_.ScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            row[x * 3] = ColorBlue(c);
            row[x * 3 + 1] = ColorGreen(c);
            row[x * 3 + 2] = ColorRed(c);
        }
    }
}

void TGIFComposer::Reset(bool fill)
{
    // A zero screen size is treated as 1 so the canvas can be allocated.
    const int w = std::max(1, image_.screenWidth), h = std::max(1, image_.screenHeight);
    // The canvas, and with it the palette, is rebuilt only when the size changes; otherwise the
    // old pixels stay until filled or drawn over.
    if (canvas_.Width() != w || canvas_.Height() != h) {
        canvas_.Clear();
        canvas_.SetPixelFormat(indexed_ ? pf8bit : pf24bit);
        if (!canvas_.SetSize(w, h))
            throw GIFException("Out of memory");
        if (indexed_) {
            std::vector<QelRGBQuad> colours;
            for (TColor c : palette_)
                colours.push_back(QelRGBQuad{ColorBlue(c), ColorGreen(c), ColorRed(c), 0});
            canvas_.SetColors(colours.data(), int(colours.size()));
        }
    }
    if (fill)
        Fill(0, 0, w, h);
    // Nothing saved for restore-to-previous carries over, and no frame counts as drawn.
    saved_.clear();
    savedRect_ = QRect();
    current_ = -1;
}

// True when the frame is drawn, covers the whole screen, has no transparency and does not restore
// the previous picture afterwards. Nothing earlier can then show, so composing may start at it.
bool TGIFComposer::HidesAllBefore(const TGIFSubImage& f) const
{
    return !f.IsEmptyFrame() && f.left <= 0 && f.top <= 0 && f.left + f.width >= image_.screenWidth &&
           f.top + f.height >= image_.screenHeight && f.TransparentIndex() < 0 && f.Disposal() != 3;
}

// The latest frame at or before index that hides all earlier ones, else 0. With frame 3 covering
// the screen, index 5 starts at 3.
int TGIFComposer::StartFor(int index) const
{
    for (int k = index; k > 0; --k)
        if (HidesAllBefore(*image_.frames[size_t(k)]))
            return k;
    return 0;
}

void TGIFComposer::DrawFrame(int index)
{
    const TGIFSubImage& f = *image_.frames[size_t(index)];
    // A frame with no image data draws nothing.
    if (f.IsEmptyFrame())
        return;
    f.EnsurePixels(&image_);
    const QRect r = OnScreen(f);
    const int trans = f.TransparentIndex();
    // Frames whose pixel buffer is shorter than width times height are not drawn.
    if (!r.isEmpty() && f.pixels.size() >= size_t(f.width) * size_t(f.height)) {
        if (indexed_) {
            const std::array<uint8_t, 256>& lut = luts_[size_t(lutOf_[size_t(index)])];
            for (int y = r.top(); y <= r.bottom(); ++y) {
                // src starts at the first visible pixel of the row, offset by how far clipping
                // moved the left edge.
                const uint8_t* src = f.pixels.data() + size_t(y - f.top) * size_t(f.width) + size_t(r.left() - f.left);
                uint8_t* dst = canvas_.ScanLine(y) + r.left();
                // Transparent pixels are skipped and keep what the canvas already shows.
                if (trans < 0) {
                    for (int x = 0; x < r.width(); ++x)
                        dst[x] = lut[src[x]];
                } else {
                    for (int x = 0; x < r.width(); ++x)
                        if (src[x] != trans)
                            dst[x] = lut[src[x]];
                }
            }
        } else {
            const TGIFColorMap& table = image_.ActiveTable(f);
            TColor lut[256];
            for (int i = 0; i < 256; ++i)
                lut[i] = i < table.Count() ? table.Colours()[size_t(i)] : (table.Count() > 0 ? table.Colours()[0] : 0);
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const uint8_t* src = f.pixels.data() + size_t(y - f.top) * size_t(f.width);
                uint8_t* row = canvas_.ScanLine(y);
                for (int x = r.left(); x <= r.right(); ++x) {
                    const int v = src[x - f.left];
                    if (v == trans)
                        continue;
                    const TColor c = lut[v];
                    row[x * 3] = ColorBlue(c);
                    row[x * 3 + 1] = ColorGreen(c);
                    row[x * 3 + 2] = ColorRed(c);
                }
            }
        }
    }
    // For a deferred frame the decoded pixels are freed after drawing, which keeps memory bounded;
    // the next draw decodes again.
    f.ReleaseDeferredPixels();
}

std::string TGIFComposer::DamageAt(int index) const
{
    // The first decode warning among the frames composed to reach index, or an empty string.
    if (index < 0 || index >= image_.FrameCount())
        return std::string();
    for (int k = StartFor(index); k <= index; ++k)
        if (const std::string& w = image_.frames[size_t(k)]->DecodeWarning(); !w.empty())
            return w;
    return std::string();
}

// Builds the screen as it stands after frame index. Work is reused: going forward from the last
// composed frame draws only the new frames.
const TBitmap& TGIFComposer::ComposeTo(int index)
{
    if (index < 0 || index >= image_.FrameCount())
        throw GIFException("Invalid frame index");
    const int start = StartFor(index);
    // Example: with frame 4 composed, a request for 6 whose start is 2 carries on with 5 and 6. A
    // request for 3, or a start of 5, resets and draws from the start.
    if (canvas_.Empty() || index < current_ || start > current_) {
        // A first frame that covers the screen leaves no background to fill.
        Reset(!HidesAllBefore(*image_.frames[size_t(start)]));
        current_ = start - 1;
    }
    // A frame that cannot be drawn leaves no half-made canvas behind: the
    // next request starts again.
    struct Restart {
        TGIFComposer* self;
        bool done = false;
        ~Restart()
        {
            if (!done) {
                self->canvas_.Clear();
                self->current_ = -1;
            }
        }
    } restart{this};
    // Row bytes in saved areas depend on the canvas format: 1 byte per pixel indexed, 3 for
    // 24-bit.
    const int bytesPerPixel = indexed_ ? 1 : 3;
    while (current_ < index) {
        // The previous frame's disposal applies before the next is drawn: 2 refills its area with
        // background, 3 copies back the area saved before it was drawn.
        if (current_ >= 0) {
            const TGIFSubImage& prev = *image_.frames[size_t(current_)];
            if (prev.Disposal() == 2) {
                Fill(prev.left, prev.top, prev.width, prev.height);
            } else if (prev.Disposal() == 3 && !savedRect_.isEmpty()) {
                const size_t rowBytes = size_t(savedRect_.width()) * size_t(bytesPerPixel);
                for (int y = 0; y < savedRect_.height(); ++y)
                    std::memcpy(canvas_.ScanLine(savedRect_.top() + y) + size_t(savedRect_.left()) * size_t(bytesPerPixel),
                                saved_.data() + size_t(y) * rowBytes, rowBytes);
            }
        }
        ++current_;
        const TGIFSubImage& f = *image_.frames[size_t(current_)];
        savedRect_ = QRect();
        // Restore-to-previous: the area the frame will cover is saved now, before drawing, so the
        // next step can put it back.
        if (f.Disposal() == 3) {
            // Only the frame's own area changes: that is what goes back.
            savedRect_ = OnScreen(f);
            const size_t rowBytes = size_t(std::max(savedRect_.width(), 0)) * size_t(bytesPerPixel);
            saved_.resize(rowBytes * size_t(std::max(savedRect_.height(), 0)));
            for (int y = 0; y < savedRect_.height(); ++y)
                std::memcpy(saved_.data() + size_t(y) * rowBytes,
                            canvas_.ScanLine(savedRect_.top() + y) + size_t(savedRect_.left()) * size_t(bytesPerPixel),
                            rowBytes);
        }
        DrawFrame(current_);
    }
    // Success: the guard keeps the canvas and current_.
    restart.done = true;
    return canvas_;
}

// ---- rendering and tidying ----

bool TGIFSubImage::IndexOccurs(int index) const
{
    // Decodes first if deferred. Any index outside 0..255 never occurs.
    EnsurePixels();
    return index >= 0 && index < 256 && std::find(pixels.begin(), pixels.end(), uint8_t(index)) != pixels.end();
}

// With a null source this turns the frame into one whose pixels are its own, which Reposition
// relies on.
void TGIFSubImage::DeferPixels(std::shared_ptr<const TGIFBytes> source, size_t at)
{
    pixels.clear();
    source_ = std::move(source);
    sourceAt_ = at;
    decodeError_.clear();
}

// A stored decode error is rethrown on each call without decoding again. Nothing is done when
// there is no source, the frame has no area, or the pixels already fill it.
void TGIFSubImage::EnsurePixels(const TGIFImage* image) const
{
    if (!decodeError_.empty())
        throw GIFException(decodeError_);
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (!source_ || n == 0 || pixels.size() == n)
        return;
    // Prefilled like ReadFrame, so short data leaves transparent (or index 0) pixels.
    pixels.assign(n, uint8_t(hasTransparency && control ? control->transparentIndex : 0));
    ByteReader in{source_->data.get(), source_->size, sourceAt_};
    try {
        // Only the first warning is kept on the frame; each one is also passed to the image if
        // given.
        gif::DecodePixels(in, pixels.data(), width, height, Interlaced(), [this, image](const std::string& w) {
            if (decodeWarning_.empty())
                decodeWarning_ = w;
            if (image)
                image->ReportWarning(w);
        });
    } catch (const std::runtime_error& e) {
        decodeError_ = e.what();
        pixels.clear();
        throw GIFException(decodeError_);
    }
}

void TGIFSubImage::ReleaseDeferredPixels() const
{
    // Only deferred frames give up their pixels, since they can decode again; swapping with an
    // empty vector frees the memory itself.
    if (source_)
        std::vector<uint8_t>().swap(pixels);
}

void TGIFSubImage::Materialize(const TGIFImage* image)
{
    // After decoding, the source goes, so the pixels are the frame's own and never released again.
    EnsurePixels(image);
    source_.reset();
}

// Leaves a 0x0 frame with no extensions, table or control.
void TGIFSubImage::DiscardFrame()
{
    source_.reset();
    decodeError_.clear();
    decodeWarning_.clear();
    extensions.clear();
    control = nullptr;
    hasTransparency = false;
    localTable.Clear();
    pixels.clear();
    width = height = 0;
}

namespace {

// TBitmap colour entries are stored blue, green, red.
QelRGBQuad Quad(TColor c) { return QelRGBQuad{ColorBlue(c), ColorGreen(c), ColorRed(c), 0}; }

// The cube index of a colour as the dithered rendering fills transparent
// pixels: red and green rounded, blue rounded down.
uint8_t CubeIndexOf(TColor c)
{
    // Example: colour (128, 200, 60) gives r = 3, g = 4 and b = 60 / 51 = 1, so index 36 * 3 + 6 *
    // 4 + 1 = 133.
    const int r = int(std::nearbyint(ColorRed(c) / 51.0)), g = int(std::nearbyint(ColorGreen(c) / 51.0));
    return uint8_t(36 * r + 6 * g + ColorBlue(c) / 51);
}

} // namespace

// An 8-bit bitmap of the frame alone: either the frame's table as palette, or the 216-colour cube
// with Floyd-Steinberg dithering. If mask is given, it also receives a 1-bit transparency mask.
std::unique_ptr<TBitmap> TGIFSubImage::RenderedBitmap(const TGIFImage& image, bool dithered,
                                                      std::unique_ptr<TBitmap>* mask) const
{
    // Cleared first, so a caller never sees a mask from an earlier call.
    if (mask)
        mask->reset();
    EnsurePixels(&image);
    if (IsEmptyFrame() || pixels.size() < size_t(width) * size_t(height))
        return nullptr;
    const TGIFColorMap& table = image.ActiveTable(*this);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf8bit);
    if (!bmp->SetSize(width, height))
        throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    QelRGBQuad colours[256] = {};
    int count = 0;
    if (dithered) {
        // Entry 36r + 6g + b, the layout CubeIndexOf assumes.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colours[count++] = QelRGBQuad{uint8_t(51 * b), uint8_t(51 * g), uint8_t(51 * r), 0};
    } else {
        // At least one palette entry even for an empty table.
        count = std::max(table.Count(), 1);
        for (int i = 0; i < table.Count(); ++i)
            colours[i] = Quad(table.Colours()[size_t(i)]);
    }
    bmp->SetColors(colours, count);
    const int trans = TransparentIndex();
    // A mask is made only when asked for, when the frame has a transparent index, and when some
    // pixel actually uses it.
    const bool wantMask = mask && trans >= 0 && IndexOccurs(trans);
    if (!dithered) {
        for (int y = 0; y < height; ++y)
            std::memcpy(bmp->ScanLine(y), pixels.data() + size_t(y) * size_t(width), size_t(width));
    } else {
        TColor lut[256];
        // Values past the table take its last entry here, unlike the composer, which takes the
        // first.
        for (int i = 0; i < 256; ++i)
            lut[i] = table.Count() > 0 ? table.ColourAt(std::min(i, table.Count() - 1)) : 0;
        // Transparent pixels get their colour's cube index directly, overwriting what the ditherer
        // wrote there.
        const uint8_t fill = trans >= 0 ? CubeIndexOf(lut[trans]) : 0;
        TNetscapeColorLookup lookup;
        TFloydSteinbergDitherer<TNetscapeColorLookup> ditherer(width, lookup);
        std::vector<uint8_t> bgr(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = pixels.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const TColor c = lut[src[x]];
                bgr[size_t(x) * 3] = ColorBlue(c);
                bgr[size_t(x) * 3 + 1] = ColorGreen(c);
                bgr[size_t(x) * 3 + 2] = ColorRed(c);
            }
            uint8_t* dst = bmp->ScanLine(y);
            ditherer.DitherRow(bgr.data(), dst);
            ditherer.NextRow();
            if (trans >= 0)
                for (int x = 0; x < width; ++x)
                    if (src[x] == trans)
                        dst[x] = fill;
        }
    }
    // Called after all colours and pixels are set.
    bmp->SyncPaletteFromColors();
    if (wantMask) {
        auto m = std::make_unique<TBitmap>();
        m->SetPixelFormat(pf1bit);
        if (!m->SetSize(width, height))
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        // Bit set means transparent. Bits run most significant first, and each row is zeroed
        // before bits are set.
        const QelRGBQuad bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        m->SetColors(bw, 2);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = m->ScanLine(y);
            std::memset(row, 0, size_t((width + 7) / 8));
            const uint8_t* src = pixels.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                if (src[x] == trans)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        *mask = std::move(m);
    }
    return bmp;
}

// Scales the frame's place from screen coordinates into r. Example: screen 100 wide, r 200 wide
// starting at 10, frame at 25 with width 50: left 10 + 50 = 60, right edge 10 + 150 = 160, so the
// last column is 159.
QRect TGIFSubImage::FitRect(const TGIFImage& image, const QRect& r) const
{
    const double sw = std::max(image.screenWidth, 1), sh = std::max(image.screenHeight, 1);
    auto scale = [](int64_t v, int64_t size, double screen) { return int(std::nearbyint(double(v * size) / screen)); };
    const int l = r.left() + scale(left, r.width(), sw);
    const int t = r.top() + scale(top, r.height(), sh);
    const int rr = r.left() + scale(int64_t(left) + width, r.width(), sw);
    const int b = r.top() + scale(int64_t(top) + height, r.height(), sh);
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

// Crops to the bounding box of non-transparent pixels and moves left and top so what shows stays
// in place. Returns whether anything changed. Materialize comes first because pixels are
// rewritten.
bool TGIFSubImage::TrimTransparent()
{
    Materialize();
    const int t = TransparentIndex();
    if (IsEmptyFrame() || t < 0)
        return false;
    // First pass: the column span of opaque pixels over all rows.
    int x0 = width, x1 = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            if (row[x] != t) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    }
    if (x1 < 0) {
        // Every pixel is transparent: nothing is left to show.
        pixels.clear();
        width = height = 0;
        return true;
    }
    int y0 = height, y1 = -1;
    // Second pass: only columns inside that span are checked, and a row stops at its first opaque
    // pixel.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = x0; x <= x1; ++x)
            if (row[x] != t) {
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                break;
            }
    }
    const int nw = x1 - x0 + 1, nh = y1 - y0 + 1;
    if (nw == width && nh == height)
        return false;
    std::vector<uint8_t> cut(size_t(nw) * size_t(nh));
    for (int y = 0; y < nh; ++y)
        std::memcpy(cut.data() + size_t(y) * size_t(nw), pixels.data() + size_t(y + y0) * size_t(width) + size_t(x0),
                    size_t(nw));
    pixels = std::move(cut);
    left += x0;
    top += y0;
    width = nw;
    height = nh;
    return true;
}

// The first frame alone. When it fills the screen exactly at the origin, it is rendered directly;
// otherwise, or if rendering gives nothing, it is composed.
std::unique_ptr<TBitmap> TGIFImage::ComposedBitmap() const
{
    if (frames.empty())
        return nullptr;
    const TGIFSubImage& f = *frames[0];
    if (f.width == screenWidth && f.height == screenHeight && f.left == 0 && f.top == 0)
        if (auto b = f.RenderedBitmap(*this))
            return b;
    TGIFComposer composer(*this);
    auto out = std::make_unique<TBitmap>();
    out->Assign(composer.ComposeTo(0));
    return out;
}

// Reorders the table by how often served frames use each entry, most used first, and drops unused
// entries. Pixels and transparent indices are remapped to match. Example: uses 5, 0, 9, 2 give
// order 2, 0, 3, 1, keep 3, and table c2, c0, c3.
bool TGIFImage::SortByUse(TGIFColorMap& table)
{
    MaterializeFrames();
    const int n = table.Count();
    if (n < 2)
        return false;
    // The sorted flag is set even when nothing below moves.
    table.SetSorted(true);
    const bool global = &table == &globalTable;
    std::vector<TGIFSubImage*> served;
    // The global table serves exactly the frames without a local table.
    for (auto& f : frames)
        if (global ? f->localTable.Count() == 0 : &f->localTable == &table)
            served.push_back(f.get());
    std::vector<int64_t> uses(256, 0);
    for (TGIFSubImage* f : served)
        for (uint8_t p : f->pixels)
            ++uses[p];
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Stable, so entries with equal counts keep their old relative order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return uses[size_t(a)] > uses[size_t(b)]; });
    int keep = n;
    for (int i = 0; i < n; ++i)
        if (uses[size_t(order[size_t(i)])] == 0) {
            keep = i;
            break;
        }
    bool identity = true;
    for (int i = 0; i < n; ++i)
        identity = identity && order[size_t(i)] == i;
    // Already in order: the table is left as it is, unused entries included.
    if (identity)
        return true; // already in use order: only the flag changes
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = uint8_t(i);
    for (int i = 0; i < n; ++i)
        map[order[size_t(i)]] = uint8_t(i);
    for (TGIFSubImage* f : served) {
        for (uint8_t& p : f->pixels)
            p = map[p];
        if (f->control && f->hasTransparency) {
            // An unused transparent colour loses its entry: the index moves
            // to the end of what is kept, where a later append can go.
            const int t = f->control->transparentIndex;
            // Example: with keep 3 and an unused transparent index, the index becomes 3, the first
            // slot past the kept colours.
            f->control->transparentIndex = t < n && uses[size_t(t)] > 0 ? map[t] : uint8_t(std::min(keep, 255));
        }
    }
    std::vector<TColor> sorted;
    for (int i = 0; i < keep; ++i)
        sorted.push_back(table.Colours()[size_t(order[size_t(i)])]);
    table.SetColours(std::move(sorted));
    return true;
}

// Adding a transparent index needs room for one more entry in the frame's table; a frame with no
// table at all gets none.
bool TGIFImage::CanAddTransparency(const TGIFSubImage& f) const
{
    if (f.localTable.Count() > 0)
        return f.localTable.Count() < 256;
    return globalTable.Count() > 0 && globalTable.Count() < 256;
}

int TGIFImage::NewTransparentIndex(TGIFSubImage& f)
{
    // A local table gets a new black entry.
    if (f.localTable.Count() > 0)
        return f.localTable.AppendColour(0);
    // Frames on the global table share one transparent entry where one exists, so the global table
    // does not grow per frame.
    for (const auto& o : frames)
        if (o.get() != &f && o->localTable.Count() == 0 && o->TransparentIndex() >= 0)
            return o->TransparentIndex();
    return globalTable.AppendColour(0);
}

// Makes pixels of f transparent where they show the same colour as the frame below, so the result
// looks the same and encodes smaller. It is skipped when below is disposed of (2 or 3), since
// below then does not stay on screen.
void TGIFImage::HideUnchanged(TGIFSubImage& f, const TGIFSubImage& below)
{
    f.Materialize(this);
    below.EnsurePixels(this);
    // Both frames need image data; the disposal check also means the frame below stays on screen
    // under f.
    if (f.IsEmptyFrame() || below.IsEmptyFrame() || below.Disposal() == 2 || below.Disposal() == 3)
        return;
    const QRect common = f.PlacementRect().intersected(below.PlacementRect());
    if (common.isEmpty())
        return;
    const bool wasTransparent = f.TransparentIndex() >= 0;
    int t = wasTransparent ? f.TransparentIndex() : -1;
    if (!wasTransparent && !CanAddTransparency(f))
        return;
    const int bt = below.TransparentIndex();
    const TGIFColorMap& ft = ActiveTable(f);
    const TGIFColorMap& bt2 = ActiveTable(below);
    const bool sameTable = &ft == &bt2;
    for (int y = common.top(); y <= common.bottom(); ++y)
        for (int x = common.left(); x <= common.right(); ++x) {
            uint8_t& p = f.pixels[size_t(y - f.top) * size_t(f.width) + size_t(x - f.left)];
            const uint8_t q = below.pixels[size_t(y - below.top) * size_t(below.width) + size_t(x - below.left)];
            // Pixels already transparent in f are skipped, as are pixels over transparent ones in
            // below, whose look comes from further down.
            if ((t >= 0 && p == t) || (bt >= 0 && q == bt))
                continue;
            // Same means the same index in a shared table, or equal colour values across tables.
            const bool same = (sameTable && p == q) ||
                              (p < ActiveTable(f).Count() && q < bt2.Count() &&
                               ActiveTable(f).Colours()[p] == bt2.Colours()[q]);
            if (!same)
                continue;
            // The transparent index is allocated only at the first match, so a frame with no match
            // stays unchanged.
            if (t < 0)
                t = NewTransparentIndex(f);
            p = uint8_t(t);
        }
    // A control is created only for a frame that had no transparency before.
    if (!wasTransparent && t >= 0) {
        TGIFGraphicControlExtension* g = f.EnsureControl();
        g->SetTransparent(true);
        g->transparentIndex = uint8_t(t);
        f.hasTransparency = true;
    }
}

// Runs the selected steps in a fixed order: sort tables; drop unused transparency and needless
// disposals; hide unchanged pixels; crop and drop fully transparent frames; then strip extensions
// and frames that add nothing.
void TGIFImage::TidyFrames(unsigned steps)
{
    StopAllPainters();
    MaterializeFrames();
    if (frames.empty())
        return;
    if (OnProgress)
        OnProgress(0, 0, "Optimizing...");
    if (steps & tidyColourTables) {
        if (globalTable.Count() > 0)
            SortByUse(globalTable);
        for (auto& f : frames)
            if (f->localTable.Count() > 0)
                SortByUse(f->localTable);
    }
    if (steps & tidyCleanup) {
        for (auto& f : frames)
            if (f->TransparentIndex() >= 0 && !f->IndexOccurs(f->TransparentIndex())) {
                f->control->SetTransparent(false);
                f->hasTransparency = false;
            }
        // A disposal matters only where the next frame leaves the screen
        // visible: when the next frame covers this one wholly and opaquely,
        // it is dropped.
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            TGIFSubImage& a = *frames[i];
            const TGIFSubImage& b = *frames[i + 1];
            if (a.control && (a.Disposal() == 2 || a.Disposal() == 3) && b.TransparentIndex() < 0 &&
                !a.IsEmptyFrame() && b.PlacementRect().contains(a.PlacementRect()))
                a.control->SetDisposal(0);
        }
    }
    if (steps & tidyMergeUnchanged)
        for (size_t k = frames.size() - 1; k >= 1; --k) {
            size_t j = k - 1;
            while (j > 0 && frames[j]->Disposal() == 3)
                --j;
            HideUnchanged(*frames[k], *frames[j]);
        }
    if (steps & tidyCropTransparent)
        for (size_t i = frames.size(); i-- > 0;) {
            TGIFSubImage& f = *frames[i];
            if (f.IsEmptyFrame() || f.TransparentIndex() < 0)
                continue;
            // The delay is read before trimming, since the frame may be erased.
            const int delay = f.control ? f.control->delay : 0;
            f.TrimTransparent();
            if (!f.IsEmptyFrame())
                continue;
            // Its time on screen goes to the frame before, which stays up
            // that much longer.
            if (i > 0 && delay > 0) {
                TGIFGraphicControlExtension* g = frames[i - 1]->EnsureControl();
                // Capped at 0xFFFF, the largest delay the 16-bit field holds.
                g->delay = uint16_t(std::min(0xFFFF, g->delay + delay));
            }
            frames.erase(frames.begin() + long(i));
        }
    if (steps & tidyCleanup)
        for (size_t i = frames.size(); i-- > 0;) {
            TGIFSubImage& f = *frames[i];
            // Checked per frame, because the erasures below change the count.
            const bool single = frames.size() == 1;
            auto& ex = f.extensions;
            for (size_t e = ex.size(); e-- > 0;) {
                TGIFExtension* x = ex[e].get();
                // Comments, text, unknown applications and loop blocks go, except a loop block on
                // the first of several frames.
                const bool drop = dynamic_cast<TGIFCommentExtension*>(x) || dynamic_cast<TGIFTextExtension*>(x) ||
                                  dynamic_cast<TGIFUnknownAppExtension*>(x) ||
                                  (dynamic_cast<TGIFAppExtNSLoop*>(x) && (i != 0 || single));
                if (drop)
                    ex.erase(ex.begin() + long(e));
            }
            if (TGIFGraphicControlExtension* g = f.control) {
                // A control is needless when it has no delay (or only one frame exists), no
                // transparency, flag bit 0x02 clear, and no disposal of 2 or more (unless single).
                const bool needless = (g->delay == 0 || single) && !g->Transparent() && !(g->flags & 2) &&
                                      (g->Disposal() < 2 || single);
                if (needless) {
                    for (size_t e = 0; e < ex.size(); ++e)
                        if (ex[e].get() == g) {
                            ex.erase(ex.begin() + long(e));
                            break;
                        }
                    f.control = nullptr;
                    f.hasTransparency = false;
                    // Another graphic control in the list, if any, takes over as the frame's
                    // control.
                    for (auto& e : ex)
                        if (auto* other = dynamic_cast<TGIFGraphicControlExtension*>(e.get())) {
                            f.control = other;
                            f.hasTransparency = other->Transparent();
                            break;
                        }
                }
            }
            // A frame with no image and no extensions left is removed.
            if (f.IsEmptyFrame() && ex.empty())
                frames.erase(frames.begin() + long(i));
        }
    if (OnProgress)
        OnProgress(2, 100, "Optimizing...");
}

void TGIFImage::SetScreenBackground(int index)
{
    // Checked only against a non-empty global table; without one, any value is clamped to 0..255.
    if (index >= globalTable.Count() && globalTable.Count() > 0) {
        ReportWarning("Invalid color index");
        index = 0;
    }
    backgroundIndex = uint8_t(std::clamp(index, 0, 255));
}

void TGIFImage::SetTransparentIndex(TGIFSubImage& f, int index)
{
    // Validated against the frame's active table. This only sets the index: transparency itself is
    // switched on elsewhere.
    const int count = ActiveTable(f).Count();
    if (index >= count && count > 0) {
        ReportWarning("Invalid color index");
        index = 0;
    }
    TGIFGraphicControlExtension* g = f.EnsureControl();
    g->transparentIndex = uint8_t(std::clamp(index, 0, 255));
}

void TGIFImage::Reposition(TGIFSubImage& f, int left, int top, int width, int height)
{
    if (width != f.width || height != f.height) {
        // A size change discards the old pixels: the frame gets zero-filled pixels of its own.
        f.DeferPixels(nullptr, 0); // the new pixels are the frame's own
        f.pixels.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    }
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    bool grew = false;
    // The screen grows to contain the frame; warnings come only when the screen already had a
    // size.
    if (screenWidth < left + width) {
        if (screenWidth >= 1) {
            ReportWarning("Image width too small for contained frames");
            grew = true;
        }
        screenWidth = left + width;
    }
    if (screenHeight < top + height) {
        if (screenHeight > 0) {
            ReportWarning("Image height too small for contained frames");
            grew = true;
        }
        screenHeight = top + height;
    }
    if (grew)
        ReportWarning("Image exceeds Logical Screen size");
}

void TGIFImage::SetScreenSize(int width, int height)
{
    // Refuses any size that would cut off part of a frame; painters are stopped only on a real
    // change.
    for (const auto& f : frames) {
        if (f->left + f->width > width)
            Fail("Image width too small for contained frames");
        if (f->top + f->height > height)
            Fail("Image height too small for contained frames");
    }
    if (width != screenWidth || height != screenHeight)
        StopAllPainters();
    screenWidth = width;
    screenHeight = height;
}

// ---- drawing and painters ----

void TGIFSubImage::DrawOnCanvas(const TGIFImage& image, QPainter& canvas, const QRect& r, bool transparent,
                                bool tiled) const
{
    std::unique_ptr<TBitmap> mask;
    const std::unique_ptr<TBitmap> bmp = RenderedBitmap(image, false, transparent ? &mask : nullptr);
    if (!bmp || r.isEmpty())
        return;
    // The frame as a picture whose transparent pixels (by the mask) let the
    // canvas show through.
    QImage picture = bmp->ToQImage().convertToFormat(QImage::Format_ARGB32);
    if (mask)
        for (int y = 0; y < height; ++y) {
            const uint8_t* m = mask->ScanLine(y);
            QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x)
                if (m[x >> 3] & (0x80 >> (x & 7)))
                    row[x] = 0;
        }
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (tiled) {
        const int sw = std::max(image.screenWidth, 1), sh = std::max(image.screenHeight, 1);
        canvas.setClipRect(r);
        // Each tile is screen-sized, and the frame sits at its own offset inside it.
        for (int x = r.left() + left; x <= r.right(); x += sw)
            for (int y = r.top() + top; y <= r.bottom(); y += sh)
                canvas.drawImage(QPoint(x, y), picture);
    } else {
        canvas.drawImage(FitRect(image, r), picture);
    }
    canvas.restore();
}

// Untiled, the bitmap is stretched over r. Tiled, it repeats at screen size from r's top-left,
// clipped to r.
void TGIFImage::TileDraw(QPainter& canvas, const QRect& r, const TBitmap& bitmap) const
{
    if (!(FDrawFlags & gdDrawTiled)) {
        bitmap.Draw(canvas, QRectF(r), QRect(0, 0, bitmap.Width(), bitmap.Height()));
        return;
    }
    canvas.save();
    canvas.setClipRect(r);
    const int sw = std::max(screenWidth, 1), sh = std::max(screenHeight, 1);
    for (int x = r.left(); x <= r.right(); x += sw)
        for (int y = r.top(); y <= r.bottom(); y += sh)
            bitmap.Draw(canvas, QRectF(x, y, sw, sh), QRect(0, 0, bitmap.Width(), bitmap.Height()));
    canvas.restore();
}

void TGIFImage::AddPainter(TGIFPainter* p)
{
    // The list is guarded by a recursive mutex, so a thread already holding it, as StopAllPainters
    // does, can lock again.
    std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
    FPainterList->painters.push_back(p);
}

void TGIFImage::RemovePainter(TGIFPainter* p)
{
    std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
    auto& list = FPainterList->painters;
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

int TGIFImage::PainterCount() const
{
    std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
    return int(FPainterList->painters.size());
}

// Returns the own painter only while it is running.
TGIFPainter* TGIFImage::OwnPainter() const
{
    std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
    TGIFPainter* p = FPainterList->own.get();
    return p && p->Running() ? p : nullptr;
}

// Asks every listed painter to stop, then waits until no threaded one still runs. While waiting it
// runs steps queued for this thread, since a painter may block on one. The lock is released
// between rounds so painters can remove themselves.
void TGIFImage::StopAllPainters()
{
    for (;;) {
        bool waitForThreads = false;
        {
            std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
            auto& list = FPainterList->painters;
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                (*it)->RequestStop();
                waitForThreads = waitForThreads || ((*it)->Threaded() && (*it)->Running());
            }
        }
        if (!waitForThreads)
            break;
        // A painter may wait for a step this thread is to run.
        if (!TGIFPainter::CheckSynchronize())
            std::this_thread::yield();
    }
    // The composed bitmap and its own painter go as well.
    DropComposed();
}

// The stopped own painter is moved out under the lock and destroyed after it, so joining its
// thread never holds the lock. An inline painter still running is left to end up the stack.
void TGIFImage::HaltOwnPainter()
{
    std::unique_ptr<TGIFPainter> own;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
            TGIFPainter* p = FPainterList->own.get();
            if (!p)
                break;
            p->RequestStop();
            if (!p->Running()) {
                own = std::move(FPainterList->own);
                break;
            }
            // An inline painter plays further up this thread's stack: it
            // ends there, at its next step.
            if (!p->Threaded())
                break;
        }
        if (!TGIFPainter::CheckSynchronize())
            std::this_thread::yield();
    }
    own.reset(); // joins its ended thread
    FComposed.reset();
}

void TGIFImage::DropComposed()
{
    // The own painter paints into the composed bitmap: it ends first.
    HaltOwnPainter();
}

// FDrawingNow blocks re-entry, for example from an inline painter's steps; the guard resets it on
// every way out.
void TGIFImage::Draw(QPainter& canvas, const QRect& r)
{
    if (FDrawingNow || frames.empty() || r.isEmpty())
        return;
    FDrawingNow = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FDrawingNow};

    // With one frame, or no animation flag, the pinned frame (or frame 0 when out of range) is
    // drawn directly.
    if (FrameCount() == 1 || !(FDrawFlags & gdDrawAnimated)) {
        const int pinned = FPinnedFrame >= 0 && FPinnedFrame < FrameCount() ? FPinnedFrame : 0;
        frames[size_t(pinned)]->DrawOnCanvas(*this, canvas, r, FDrawFlags & gdDrawTransparent, FDrawFlags & gdDrawTiled);
        return;
    }
    // The painter plays into the composed bitmap; a Draw shows it as it
    // stands. (The canvas of a Draw lives only for the call, so a painter
    // never paints onto it: gdDrawOnTarget changes nothing here.)
    if (FComposed) {
        TileDraw(canvas, r, *FComposed);
        return;
    }
    // Any old painter ends before FComposed is replaced, since it paints into that bitmap.
    HaltOwnPainter();
    const int sw = std::max(screenWidth, 1), sh = std::max(screenHeight, 1);
    FComposed = std::make_unique<TBitmap>(sw, sh, pf24bit);
    TGIFPainter* p = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
        // Created under the lock, so StopAllPainters and OwnPainter see it consistently.
        FPainterList->own = std::make_unique<TGIFPainter>(*this, *FComposed, QRect(0, 0, sw, sh), FDrawFlags);
        p = FPainterList->own.get();
    }
    if (!p->Threaded()) {
        // Inline: the whole play runs here (the window kept alive
        // meanwhile); the composed bitmap keeps the frame it ended on.
        p->Execute();
        std::unique_ptr<TGIFPainter> ended;
        {
            std::lock_guard<std::recursive_mutex> lock(FPainterList->lock);
            ended = std::move(FPainterList->own);
        }
        ended.reset();
        // FComposed may have been dropped during the play, so it is checked again.
        if (FComposed)
            TileDraw(canvas, r, *FComposed);
        return;
    }
    p->Launch();
    // Until the first frame is there (or the painter is gone): the steps
    // it hands to this thread run meanwhile.
    while (p->Running() && !p->HasPainted() && !p->Terminated())
        if (!TGIFPainter::CheckSynchronize())
            std::this_thread::yield();
    // Drawn even when the painter ended before painting, in which case the bitmap shows as it was
    // created.
    TileDraw(canvas, r, *FComposed);
}
