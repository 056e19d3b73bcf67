/*
 * Reads, holds, writes and composes GIF images. LoadFromBytes checks the signature and logical
 * screen, then ReadFrame gathers each frame's extensions, descriptor, colour table and LZW pixels
 * into a TGIFSubImage, and SaveToBytes walks the same structures back out in the same order. Each
 * frame owns its extensions, and its control field points at the first graphic control extension
 * among them, which carries transparency and disposal. TGIFComposer replays the frames in order
 * onto a 24-bit canvas, applying each frame's disposal before the next is drawn. Recoverable
 * damage goes to ReportWarning; anything else throws GIFException.
 */
#include "GIFImage.h"

#include "GIFLzw.h"
#include "readers/ColorReduction.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

using gif::ByteReader;

namespace {

// Bits needed to index `count` colours, never below 1 for a non-empty table: 1 or 2 colours give
// 1, 5 gives 3, 256 gives 8. Zero or fewer colours give 0.
int DepthOf(int count)
{
    int b = 1;
    if (count <= 0)
        return 0;
    while ((1 << b) < count)
        ++b;
    return b;
}

[[noreturn]] void Fail(const char* text) { throw GIFException(text); }

// Bounds check used before raw reads from `in.data`, since those reads do not check the size
// themselves.
void Need(const ByteReader& in, size_t n)
{
    if (in.Left() < n)
        Fail("Premature end of data");
}

// Little-endian and unchecked: the caller must have made sure two bytes remain.
uint16_t Get16(ByteReader& in)
{
    const uint16_t v = uint16_t(in.data[in.pos] | (in.data[in.pos + 1] << 8));
    in.pos += 2;
    return v;
}

// Low byte first, as GIF stores all 16-bit fields.
void Put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// The whole table must be present before any colour is taken; `n` comes from `2 << bits`, so at
// most 256, which AppendColour accepts.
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

// Pads with black triples up to the power of two the flags byte will announce: 5 colours give
// depth 3, so 8 entries with three zero triples. An empty table writes nothing.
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

// Reads a chain of sub-blocks (length byte, then data) into one string each; any length that is
// not positive ends the chain, so a missing terminator at the end of data is tolerated.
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

// Each line is cut into sub-blocks of at most 255 bytes: 600 characters become 255, 255 and 90.
// Read back, each sub-block becomes its own string, and an empty line writes nothing.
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

// Expects `in` on the '!' introducer. Only the four labels below are understood; any other label
// throws and ends the whole load.
std::unique_ptr<TGIFExtension> ReadExtension(ByteReader& in, TGIFSubImage& frame, const TGIFImage& image)
{
    Need(in, 2);
    in.pos++; // '!'
    const uint8_t label = in.data[in.pos++];
    switch (label) {
    case 0xF9: {
        auto e = std::make_unique<TGIFGraphicControlExtension>();
        // A truncated control block is kept with its default fields and the rest of the data is
        // skipped, so the load ends with a warning rather than an error.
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
        // Bit 0 of the packed flags is the transparency flag.
        if (e->flags & 1)
            frame.hasTransparency = true;
        // A block longer than the usual four bytes: skip to its terminator.
        if (p[0] != 4 || p[5] != 0) {
            // Steps back onto the byte read as the terminator. When the declared size exceeds
            // four, jumps past the whole declared block: with size 6 the position lands at p + 7,
            // just after the six data bytes. Any sub-blocks that follow are then skipped.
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
    case 0x01: {
        auto e = std::make_unique<TGIFTextExtension>();
        // The 13 bytes include the block's own size byte, so SaveBody can write them back
        // unchanged.
        Need(in, 13);
        std::memcpy(e->block.data(), in.data + in.pos, 13);
        in.pos += 13;
        e->lines = ReadLines(in);
        return e;
    }
    case 0xFE: {
        auto e = std::make_unique<TGIFCommentExtension>();
        e->lines = ReadLines(in);
        return e;
    }
    case 0xFF: {
        Need(in, 1);
        const int size = in.Get();
        // A 10-byte identifier is accepted and padded with a zero in `id`; when saved it is
        // written with size 11.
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
        if (size >= 11 && (std::memcmp(id.data(), "NETSCAPE2.0", 11) == 0 ||
                           std::memcmp(id.data(), "ANIMEXTS1.0", 11) == 0)) {
            auto e = std::make_unique<TGIFAppExtNSLoop>();
            e->appId = id;
            int len = in.Get();
            while (len > 0) {
                Need(in, size_t(len));
                const uint8_t* p = in.data + in.pos;
                // The low three bits of each sub-block's first byte pick its kind: 1 holds the
                // repeat count, 2 a 32-bit buffer size. Other kinds are skipped.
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
        // Any other application's data is kept as raw sub-blocks so it can be written back as
        // read.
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
    default:
        Fail("Unknown extension type");
    }
}

// Reads one frame: any extensions, then an image descriptor. A frame may end with extensions only,
// when the trailer, a zero byte or the end of data follows them.
void ReadFrame(ByteReader& in, TGIFSubImage& f, TGIFImage& image)
{
    // Extensions first.
    int b = in.Peek();
    while (b >= 0 && b != ',' && b != ';') {
        if (b != '!') {
            image.ReportWarning("Invalid extension introducer");
            break;
        }
        auto e = ReadExtension(in, f, image);
        // Only the first graphic control extension becomes `f.control`; later ones are kept but
        // not consulted.
        if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(e.get()); gce && !f.control)
            f.control = gce;
        f.extensions.push_back(std::move(e));
        b = in.Peek();
    }
    if (b < 0 || b == ';' || b == 0)
        return;
    Need(in, 10);
    // Skips the ',' introducer; the descriptor is left, top, width and height (16-bit each) and
    // one flags byte.
    const uint8_t* p = in.data + in.pos + 1;
    f.left = p[0] | (p[1] << 8);
    f.top = p[2] | (p[3] << 8);
    f.width = p[4] | (p[5] << 8);
    f.height = p[6] | (p[7] << 8);
    f.flags = p[8];
    in.pos += 10;
    // A zero dimension is replaced by the logical screen size so the pixel buffer is never empty.
    if (f.width == 0 || f.height == 0) {
        f.width = image.screenWidth;
        f.height = image.screenHeight;
        image.ReportWarning("Image exceeds Logical Screen size");
    }
    // The local table holds `2 << (flags & 7)` colours, so bits 3 give 16. Bit 0x20 marks it
    // sorted.
    if (f.flags & 0x80)
        ReadTable(in, f.localTable, 2 << (f.flags & 7));
    f.localTable.SetSorted(f.flags & 0x20);
    const size_t n = size_t(f.width) * size_t(f.height);
    // Pixels are prefilled with the transparent index when there is one, so rows the decoder never
    // reaches show through instead of drawing colour 0.
    f.pixels.assign(n, uint8_t(f.hasTransparency && f.control ? f.control->transparentIndex : 0));
    try {
        gif::DecodePixels(in, f.pixels.data(), f.width, f.height, f.Interlaced(),
                          [&](const std::string& w) { image.ReportWarning(w); });
    } catch (const std::runtime_error& e) {
        throw GIFException(e.what());
    }
}

} // namespace

// ---- colour tables ----

int TGIFColorMap::FindColour(TColor c) const
{
    // Colours are stored without the top byte, so the search compares 24-bit values only.
    c &= 0xFFFFFF;
    if (sorted_) {
        for (int i = 0; i < Count(); ++i)
            if (colours_[size_t(i)] == c)
                return i;
    } else {
        // In an unsorted table the last match wins: for red, blue, red it answers 2, while a
        // sorted table answers 0.
        for (int i = Count() - 1; i >= 0; --i)
            if (colours_[size_t(i)] == c)
                return i;
    }
    return -1;
}

int TGIFColorMap::AppendColour(TColor c)
{
    if (Count() >= 256)
        Fail("Color table overflow");
    colours_.push_back(c & 0xFFFFFF);
    // An appended colour may break the order, so the sorted mark is dropped.
    sorted_ = false;
    return Count() - 1;
}

int TGIFColorMap::AppendColourOnce(TColor c)
{
    const int i = FindColour(c);
    return i >= 0 ? i : AppendColour(c);
}

// An index outside the table falls back to the first colour; only an empty table throws.
TColor TGIFColorMap::ColourAt(int index) const
{
    if (index >= 0 && index < Count())
        return colours_[size_t(index)];
    if (colours_.empty())
        Fail("Color table is empty");
    return colours_[0];
}

int TGIFColorMap::DepthBits() const { return DepthOf(Count()); }

// ---- extensions ----

void TGIFGraphicControlExtension::SaveBody(std::vector<uint8_t>& out) const
{
    // Always writes the four-byte form with its zero terminator, whatever block length was read.
    out.push_back(4);
    out.push_back(flags);
    Put16(out, delay);
    out.push_back(transparentIndex);
    out.push_back(0);
}

void TGIFTextExtension::SaveBody(std::vector<uint8_t>& out) const
{
    out.insert(out.end(), block.begin(), block.end());
    WriteLines(out, lines);
}

void TGIFCommentExtension::SaveBody(std::vector<uint8_t>& out) const { WriteLines(out, lines); }

void TGIFApplicationExtension::SaveBody(std::vector<uint8_t>& out) const
{
    out.push_back(11);
    out.insert(out.end(), appId.begin(), appId.end());
    WriteAppData(out);
}

void TGIFUnknownAppExtension::WriteAppData(std::vector<uint8_t>& out) const
{
    for (const auto& b : blocks) {
        out.push_back(uint8_t(b.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    out.push_back(0);
}

// A new loop extension carries the NETSCAPE2.0 identifier unless a read replaces it.
TGIFAppExtNSLoop::TGIFAppExtNSLoop() { std::memcpy(appId.data(), "NETSCAPE2.0", 11); }

void TGIFAppExtNSLoop::WriteAppData(std::vector<uint8_t>& out) const
{
    out.push_back(3);
    out.push_back(1);
    Put16(out, repeatCount);
    // The buffer-size sub-block is written only when it holds a value.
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
    // A new control extension goes after existing ones and stays owned by `extensions`; `control`
    // only points into it, and the pointer stays valid as that vector grows because each element
    // is held by unique_ptr.
    if (!control) {
        auto e = std::make_unique<TGIFGraphicControlExtension>();
        control = e.get();
        extensions.push_back(std::move(e));
    }
    return control;
}

// A sorted local table or any extension needs the GIF89a signature; anything else can be written
// as GIF87a.
int TGIFSubImage::GifVersion() const { return (localTable.Sorted() || !extensions.empty()) ? 2 : 1; }

// ---- image ----

void TGIFImage::Clear()
{
    frames.clear();
    globalTable.Clear();
    screenWidth = screenHeight = 0;
    screenFlags = backgroundIndex = aspect = 0;
}

void TGIFImage::LoadFromBytes(const uint8_t* data, size_t size)
{
    // Starting from empty means a failed load keeps only the frames completed before the failure.
    Clear();
    if (OnProgress)
        OnProgress(0, 0, "Loading...");
    ByteReader in{data, size, 0};
    try {
        Need(in, 6);
        // The `& 0xDF` folds lower case to upper, so "gif" matches as well as "GIF". A signature
        // four bytes in is also accepted.
        auto isGif = [&](size_t at) {
            return at + 3 <= size && (data[at] & 0xDF) == 'G' && (data[at + 1] & 0xDF) == 'I' &&
                   (data[at + 2] & 0xDF) == 'F';
        };
        if (!isGif(0)) {
            in.pos = 4;
            Need(in, 6);
            if (!isGif(4))
                Fail("Invalid GIF signature");
        }
        // Skips the six signature bytes; the version letters are not checked.
        in.pos += 6;
        Need(in, 7);
        const uint8_t* p = data + in.pos;
        screenWidth = p[0] | (p[1] << 8);
        screenHeight = p[2] | (p[3] << 8);
        screenFlags = p[4];
        backgroundIndex = p[5];
        aspect = p[6];
        in.pos += 7;
        // Bit 0x80 announces a global table of `2 << (flags & 7)` colours; bit 0x08 marks it
        // sorted.
        if (screenFlags & 0x80)
            ReadTable(in, globalTable, 2 << (screenFlags & 7));
        globalTable.SetSorted(screenFlags & 0x08);
        // Stray zero bytes between blocks are skipped.
        while (in.Peek() == 0)
            in.pos++;
        while (!in.AtEnd() && in.Peek() != ';') {
            const int b = in.Peek();
            if (b != '!' && b != ',') {
                ReportWarning("Unknown GIF block type");
                break;
            }
            auto f = std::make_unique<TGIFSubImage>();
            ReadFrame(in, *f, *this);
            frames.push_back(std::move(f));
            if (OnProgress)
                OnProgress(1, int(in.pos * 100 / std::max<size_t>(size, 1)), "Loading...");
            while (in.Peek() == 0)
                in.pos++;
        }
        // End of data without a trailer passes silently; only a wrong byte there is warned about.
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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw GIFException("Cannot open " + fileName.toStdString());
    const QByteArray bytes = file.readAll();
    LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// Depth of the largest table, global or local, and at least 1; it sizes the colour-resolution
// field and frames without any table.
int TGIFImage::MaxBitsPerPixel() const
{
    int bits = globalTable.DepthBits();
    for (const auto& f : frames)
        bits = std::max(bits, f->localTable.DepthBits());
    return std::max(bits, 1);
}

TColor TGIFImage::ScreenBackgroundColor() const
{
    return backgroundIndex < globalTable.Count() ? globalTable.ColourAt(backgroundIndex) : 0;
}

// 0 means there are no frames, which SaveToBytes refuses to write.
int TGIFImage::GifVersion() const
{
    if (frames.empty())
        return 0;
    for (const auto& f : frames)
        if (f->GifVersion() == 2)
            return 2;
    return 1;
}

std::vector<uint8_t> TGIFImage::SaveToBytes() const
{
    const int version = GifVersion();
    if (version == 0)
        Fail("Unsupported GIF version");
    if (OnProgress)
        OnProgress(0, 0, "Saving...");
    std::vector<uint8_t> out;
    const char* sig = version == 2 ? "GIF89a" : "GIF87a";
    out.insert(out.end(), sig, sig + 6);
    Put16(out, unsigned(screenWidth));
    Put16(out, unsigned(screenHeight));
    uint8_t flags = 0;
    const int maxBits = MaxBitsPerPixel();
    // Example: a 5-colour unsorted global table with a 16-colour local table gives depth 3 and
    // maxBits 4, so flags are 0x80 | 0x30 | 0x02 = 0xB2.
    if (globalTable.Count() > 0) {
        flags = uint8_t(0x80 | (globalTable.Sorted() ? 0x08 : 0) | ((globalTable.DepthBits() - 1) & 7));
    } else {
        // Without a global table the size bits still carry maxBits - 1, though bit 0x80 stays
        // clear.
        flags = uint8_t((maxBits - 1) & 7);
    }
    flags |= uint8_t(((maxBits - 1) & 7) << 4);
    out.push_back(flags);
    out.push_back(backgroundIndex);
    out.push_back(aspect);
    WriteTable(out, globalTable);
    int written = 0;
    for (const auto& f : frames) {
        // Extensions are written before the frame's descriptor, in stored order, as they were
        // read.
        for (const auto& e : f->extensions) {
            out.push_back('!');
            out.push_back(e->ExtensionLabel());
            e->SaveBody(out);
        }
        if (!f->IsEmptyFrame()) {
            // Keeps the interlace bit and the two reserved bits from the stored flags; the local
            // table bits are rebuilt from the table as it is now.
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
            // A frame with no table at all is encoded as if it had 2^maxBits colours.
            const int count = table.Count() > 0 ? table.Count() : (1 << maxBits);
            const int minSize = table.Count() > 0 ? table.DepthBits() : maxBits;
            try {
                gif::EncodeFrame(out, minSize, f->width, f->height, f->Interlaced(), f->pixels.data(), count);
            } catch (const std::runtime_error& e) {
                throw GIFException(e.what());
            }
        }
        ++written;
        if (OnProgress)
            OnProgress(1, written * 100 / int(frames.size()), "Saving...");
    }
    out.push_back(';');
    if (OnProgress)
        OnProgress(2, 100, "Saving...");
    return out;
}

// The whole file is encoded in memory first; QSaveFile replaces the target only on a successful
// commit, so a failed write leaves the old file as it was.
void TGIFImage::SaveToFile(const QString& fileName) const
{
    const std::vector<uint8_t> bytes = SaveToBytes();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw GIFException("Cannot write " + fileName.toStdString());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        throw GIFException("Cannot write " + fileName.toStdString());
}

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
    // Colours missing from the bitmap's palette become a grey ramp: four colours with no palette
    // give 0, 85, 170 and 255.
    int count = std::min(bmp->ColorCount(), 256);
    if (count <= 0)
        count = 1 << bpp;
    const QelRGBQuad* colors = bmp->Colors();
    for (int i = 0; i < count; ++i) {
        if (colors && i < bmp->ColorCount())
            f->localTable.AppendColour(MakeColor(colors[i].red, colors[i].green, colors[i].blue));
        else {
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
            // 4-bit rows hold the left pixel in the high nibble; any depth other than 8 or 4 is
            // read as 1 bit per pixel, most significant bit first.
            if (bpp == 8)
                v = row[x];
            else if (bpp == 4)
                v = uint8_t((row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F);
            else
                v = uint8_t((row[x / 8] >> (7 - (x & 7))) & 1);
            // Clamped so every index falls inside the local table.
            dst[x] = uint8_t(std::min<int>(v, count - 1));
        }
    }
    if (transparentIndex >= 0 && transparentIndex < count) {
        auto* gce = f->EnsureControl();
        gce->SetTransparent(true);
        gce->transparentIndex = uint8_t(transparentIndex);
        f->hasTransparency = true;
    }
    // The logical screen grows to hold the largest frame added.
    screenWidth = std::max(screenWidth, f->width);
    screenHeight = std::max(screenHeight, f->height);
    frames.push_back(std::move(f));
    return FrameCount() - 1;
}

// ---- composition ----

TGIFComposer::TGIFComposer(const TGIFImage& image) : image_(image) {}

// Clips the rectangle to the canvas and writes blue, green, red, the byte order of a 24-bit scan
// line.
void TGIFComposer::Fill(int x0, int y0, int w, int h, TColor c)
{
    const int x1 = std::min(canvas_.Width(), x0 + w);
    const int y1 = std::min(canvas_.Height(), y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
        uint8_t* row = canvas_.ScanLine(y);
        for (int x = std::max(0, x0); x < x1; ++x) {
            row[x * 3] = ColorBlue(c);
            row[x * 3 + 1] = ColorGreen(c);
            row[x * 3 + 2] = ColorRed(c);
        }
    }
}

void TGIFComposer::Reset()
{
    canvas_.Clear();
    canvas_.SetPixelFormat(pf24bit);
    // The canvas is at least 1 by 1 even for a zero-sized screen; `current_` of -1 means no frame
    // has been drawn.
    if (!canvas_.SetSize(std::max(1, image_.screenWidth), std::max(1, image_.screenHeight)))
        throw GIFException("Out of memory");
    Fill(0, 0, canvas_.Width(), canvas_.Height(), image_.ScreenBackgroundColor());
    current_ = -1;
}

void TGIFComposer::DrawFrame(const TGIFSubImage& f)
{
    if (f.IsEmptyFrame())
        return;
    const TGIFColorMap& table = image_.ActiveTable(f);
    TColor lut[256];
    // Indexes beyond the table map to its first colour, or black when it is empty, so any pixel
    // byte has an entry.
    for (int i = 0; i < 256; ++i)
        lut[i] = i < table.Count() ? table.Colours()[size_t(i)] : (table.Count() > 0 ? table.Colours()[0] : 0);
    const int trans = f.TransparentIndex();
    // Frames are clipped to the screen.
    const int x0 = std::max(0, f.left), y0 = std::max(0, f.top);
    const int x1 = std::min(canvas_.Width(), f.left + f.width);
    const int y1 = std::min(canvas_.Height(), f.top + f.height);
    for (int y = y0; y < y1; ++y) {
        // Rows and columns are offset by the frame's position, since `x0` and `y0` were clipped to
        // the canvas.
        const uint8_t* src = f.pixels.data() + size_t(y - f.top) * size_t(f.width);
        uint8_t* row = canvas_.ScanLine(y);
        for (int x = x0; x < x1; ++x) {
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

const TBitmap& TGIFComposer::ComposeTo(int index)
{
    if (index < 0 || index >= image_.FrameCount())
        throw GIFException("Invalid frame index");
    // Moving forward builds on the current canvas; moving back restarts from the background and
    // replays from frame 0. Asking again for the current index returns the canvas unchanged.
    if (canvas_.Empty() || index < current_)
        Reset();
    const size_t bytes = size_t(canvas_.Stride()) * size_t(canvas_.Height());
    while (current_ < index) {
        // The previous frame's disposal is applied only when moving past it, so the returned
        // canvas shows the frame as drawn. Disposal 2 paints its rectangle with the background; 3
        // restores the snapshot taken before it was drawn, if the snapshot matches the canvas
        // size.
        if (current_ >= 0) {
            const TGIFSubImage& prev = *image_.frames[size_t(current_)];
            if (prev.Disposal() == 2)
                Fill(prev.left, prev.top, prev.width, prev.height, image_.ScreenBackgroundColor());
            else if (prev.Disposal() == 3 && saved_.size() == bytes)
                std::memcpy(canvas_.ScanLine(0), saved_.data(), bytes);
        }
        ++current_;
        const TGIFSubImage& f = *image_.frames[size_t(current_)];
        // The snapshot for disposal 3 is taken before the frame draws, so disposing it later
        // brings back the prior canvas.
        if (f.Disposal() == 3)
            saved_.assign(canvas_.ScanLine(0), canvas_.ScanLine(0) + bytes);
        DrawFrame(f);
    }
    return canvas_;
}
