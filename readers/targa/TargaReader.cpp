/*
 * Reads Targa images of types 1-3 and 9-11 and writes images as type 1 or 2, raw or run-length.
 * AcceptsStream checks the 18-byte little-endian header, and ReadImageHeader maps it to image
 * properties, which LoadFromStream uses to set up the converter and pick the bitmap's pixel
 * format. LoadFromStream skips the image ID and reads any colour map. It then reads rows raw or
 * through a run-length decoder that carries packets across rows, storing each row in the row and
 * column order the descriptor byte gives. WriteTarga converts unsupported depths on a copy, then
 * writes the header, a 768-byte map for 8-bit images, and the rows from row 0 on.
 */
#include "TargaReader.h"

#include "readers/ExtCompression.h"

#include <algorithm>
#include <cstring>

namespace {

struct TargaHeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t xOrigin, yOrigin, width, height;
    uint8_t pixelBits, descriptor;
};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

TargaHeader ParseHeader(const uint8_t* h)
{
    TargaHeader t;
    t.idLength = h[0];
    t.mapType = h[1];
    t.imageType = h[2];
    t.mapFirst = Le16(h + 3);
    t.mapLength = Le16(h + 5);
    t.mapEntryBits = h[7];
    t.xOrigin = Le16(h + 8);
    t.yOrigin = Le16(h + 10);
    t.width = Le16(h + 12);
    t.height = Le16(h + 14);
    t.pixelBits = h[16];
    t.descriptor = h[17];
    return t;
}

bool ValidDepth(uint8_t d) { return d == 8 || d == 15 || d == 16 || d == 24 || d == 32; }

void PutLe16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

bool TTargaGraphic::AcceptsStream(TExtStream& stream)
{
    TStreamPositionGuard guard(stream);
    if (stream.Remaining() <= 18)
        return false;
    uint8_t h[18];
    if (stream.Read(h, 18) != 18)
        return false;
    const TargaHeader t = ParseHeader(h);
    // Type 0 is accepted as well; LoadFromStream then sizes the bitmap without reading any pixels.
    const bool typeOk = t.imageType <= 3 || (t.imageType >= 9 && t.imageType <= 11);
    // Most writers store 0 as the entry size when there is no colour map;
    // such files are Targa files too.
    const bool entryOk = t.mapEntryBits == 15 || t.mapEntryBits == 16 || t.mapEntryBits == 24 ||
                         t.mapEntryBits == 32 || (t.mapType == 0 && t.mapEntryBits == 0);
    return typeOk && t.mapType <= 1 && entryOk && ValidDepth(t.pixelBits);
}

bool TTargaGraphic::ReadImageHeader(TExtStream& stream, int imageIndex)
{
    TExtFormatGraphic::ReadImageHeader(stream, imageIndex);
    uint8_t h[18];
    stream.ReadBuffer(h, 18);
    const TargaHeader t = ParseHeader(h);
    TImageProperties& p = ImageHeader;
    p.PixelWidth = t.width;
    p.PixelHeight = t.height;
    p.SampleBits = 8;
    if (t.imageType == 3 || t.imageType == 11) {
        // Grey images are grey at every depth: the first byte of a pixel
        // is its level, a second one (16 bits) its alpha.
        p.SampleCount = t.pixelBits == 16 ? 2 : 1;
        p.Scheme = t.pixelBits == 16 ? psGreyAlpha : psGrey;
    } else {
        switch (t.pixelBits) {
        case 8:
            p.SampleCount = 1;
            p.Scheme = psIndexed;
            break;
        case 15:
        case 16:
            p.SampleCount = 3;
            p.SampleBits = 5;
            p.Scheme = psRGB;
            break;
        case 24:
            p.SampleCount = 3;
            p.Scheme = psRGB;
            break;
        case 32:
            p.SampleCount = 4;
            p.Scheme = psRGBAlpha;
            break;
        default:
            p.SampleCount = 1;
            p.Scheme = psUnknown;
            break;
        }
    }
    p.PixelBits = uint8_t(p.SampleCount * p.SampleBits);
    p.Coding = t.imageType >= 9 ? ckRunLength : ckNone;
    p.AlphaPresent = p.Scheme == psRGBAlpha || p.Scheme == psGreyAlpha;
    return true;
}

void TTargaGraphic::LoadFromStream(TExtStream& stream)
{
    Clear();
    StreamOrigin = stream.Position();
    // Its result is ignored: ReadImageHeader accepts any type and depth, so the header is parsed
    // again after rewinding and checked here.
    ReadImageHeader(stream, 0);
    stream.Seek(StreamOrigin);
    BeginRows(kStagePreparing);

    uint8_t h[18];
    stream.ReadBuffer(h, 18);
    const TargaHeader t = ParseHeader(h);
    if (!ValidDepth(t.pixelBits) || t.mapType > 1 || !(t.imageType <= 3 || (t.imageType >= 9 && t.imageType <= 11)))
        throw EInvalidGraphic(InvalidFormatText(FormatName()));
    // The image ID of idLength bytes lies between the header and the colour map.
    stream.Seek(stream.Position() + t.idLength);

    const bool grey = t.imageType == 3 || t.imageType == 11;
    // Grey images convert one sample (the level), even when a 16-bit pixel also carries alpha.
    const uint8_t samples = grey ? 1 : ImageHeader.SampleCount;
    Converter.SetInSampleCount(samples);
    Converter.SetOutSampleCount(samples);
    Converter.SetInScheme(grey ? psGrey : TPixelScheme(ImageHeader.Scheme));
    Converter.InFlags = 0;
    Converter.SetOutScheme(psBGR);
    Converter.SetInSampleBits(ImageHeader.SampleBits);
    Converter.SetOutSampleBits(ImageHeader.SampleBits);
    // The bitmap's pixel format comes from the converter's settings; the row store compares its
    // bytes per pixel with the file's to choose between copying whole rows and picking out levels.
    const int bpp = Converter.PixelFormatOf(1);

    // The colour map (read whenever present, so the pixels that follow it
    // are found; only an 8-bit image takes it as its palette).
    TExtPalette palette;
    if (t.mapType == 1) {
        // Rounded up to whole bytes, so 15-bit entries take 2 and 24-bit entries take 3; a present
        // map with an entry size of 0 is an invalid file.
        const size_t entryBytes = size_t((t.mapEntryBits + 7) / 8);
        if (entryBytes == 0)
            throw EInvalidGraphic(InvalidFormatText(FormatName()));
        std::vector<uint8_t> map(size_t(t.mapLength) * entryBytes);
        stream.ReadBuffer(map.data(), map.size());
        if (!grey && (t.mapEntryBits == 15 || t.mapEntryBits == 16 || t.mapEntryBits == 24 || t.mapEntryBits == 32)) {
            // Map entry j stands for pixel value first + j.
            palette.assign(256, QelRGBQuad{0, 0, 0, 0});
            for (size_t j = 0; j < t.mapLength; ++j) {
                const size_t index = size_t(t.mapFirst) + j;
                // Entries past 255 are dropped: a first index of 200 with 100 entries fills only
                // 200 to 255.
                if (index >= 256)
                    break;
                const uint8_t* e = map.data() + j * entryBytes;
                QelRGBQuad& q = palette[index];
                if (entryBytes >= 3) {
                    q.blue = e[0];
                    q.green = e[1];
                    q.red = e[2];
                } else {
                    // Two-byte entries are 5-5-5 with red highest, and each field is shifted up by
                    // 3, so 31 becomes 248.
                    const unsigned w = Le16(e);
                    q.red = uint8_t(((w >> 10) & 0x1F) << 3);
                    q.green = uint8_t(((w >> 5) & 0x1F) << 3);
                    q.blue = uint8_t((w & 0x1F) << 3);
                }
            }
        }
    }
    if (grey && bpp == 8)
        palette = Converter.GreyPalette(false);

    const size_t pixelBytes = size_t((t.pixelBits + 7) / 8);
    const bool rle = t.imageType >= 9;
    // The last argument is the pixels expected per stored byte. Raw 24-bit gives 1/3, and
    // run-length assumes one header byte plus one pixel standing for 128 pixels, which is 128 / 4
    // = 32 for 24 bits.
    SizeBitmap(t.width ? t.width : 0, t.height, bpp, stream,
               rle ? 128.0 / double(1 + pixelBytes) : 1.0 / double(pixelBytes));
    if (bpp == 8)
        SetPalette(palette.empty() ? Converter.GreyPalette(false) : palette);
    Progress(psEnding, 0, false, "");
    BeginRows(kStageTransfering);
    // Type 0 has no pixel data, so the sized bitmap is left as it is.
    if (t.imageType == 0) {
        Progress(psEnding, 100, false, "");
        return;
    }

    const bool topFirst = (t.descriptor & 0x20) != 0;
    const bool rightToLeft = (t.descriptor & 0x10) != 0;
    const uint32_t width = t.width, height = t.height;
    const size_t rowBytes = size_t(width) * pixelBytes;
    // A file row as stored, then its pixels as the bitmap holds them.
    std::vector<uint8_t> fileRow(rowBytes);
    const size_t outBytes = size_t(bpp == 15 ? 2 : bpp / 8);
    auto store = [&](uint32_t i) {
        uint8_t* line = ScanLine(int(topFirst ? i : height - 1 - i));
        // Equal sizes mean the file pixel already has the bitmap's layout, and the row is copied
        // whole.
        if (outBytes == pixelBytes)
            std::memcpy(line, fileRow.data(), rowBytes);
        else // grey pixels of more than one byte: the level comes first
            for (uint32_t x = 0; x < width; ++x)
                line[x] = fileRow[size_t(x) * pixelBytes];
        // Mirrors the row by swapping pixel-sized blocks from both ends: with width 5, pixel 0
        // swaps with 4 and 1 with 3, and 2 stays.
        if (rightToLeft)
            for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
                std::swap_ranges(line + size_t(a) * outBytes, line + size_t(a + 1) * outBytes,
                                 line + size_t(b) * outBytes);
    };
    if (!rle) {
        for (uint32_t i = 0; i < height; ++i) {
            const size_t got = stream.Read(fileRow.data(), rowBytes);
            // A short read zeroes the missing tail and stores the partial row before the read
            // error is thrown.
            if (got != rowBytes) {
                std::memset(fileRow.data() + got, 0, rowBytes - got);
                store(i);
                throw EReadError(StreamReadErrorText(FormatName()));
            }
            store(i);
            if (RowDone(i, height))
                return;
        }
    } else {
        // Packets may run on into the next row; the decoder carries them,
        // and the image's end bounds them.
        TTargaRLEDecoder decoder(t.pixelBits);
        decoder.BeginDecoding();
        // Two rows' bytes hold every packet of a row.
        std::vector<uint8_t> buffer(2 * rowBytes + 128 * pixelBytes + 1);
        for (uint32_t i = 0; i < height; ++i) {
            const uint64_t start = stream.Position();
            // Reads ahead as far as the buffer allows; the decoder advances src past what it used,
            // and the stream is moved back to that point so the next row starts at the first
            // unused byte.
            const size_t got = stream.Read(buffer.data(), buffer.size());
            const uint8_t* src = buffer.data();
            uint8_t* dst = fileRow.data();
            // The unpacked size is given in pixels, not bytes.
            decoder.DecodeBlock(src, dst, int32_t(got), int32_t(width));
            stream.Seek(start + uint64_t(src - buffer.data()));
            // Fewer than width pixels means the data ran out, so the rest of the row is zeroed and
            // stored before the error.
            if (decoder.Produced < width) {
                std::memset(fileRow.data() + decoder.Produced * pixelBytes, 0,
                            (width - decoder.Produced) * pixelBytes);
                store(i);
                throw EReadError(StreamReadErrorText(FormatName()));
            }
            store(i);
            if (RowDone(i, height))
                return;
        }
        decoder.EndDecoding();
    }
    Progress(psEnding, 100, false, "");
}

void TTargaGraphic::SaveToStream(TExtOutput& out) { WriteTarga(out, true); }

bool TTargaGraphic::WriteTarga(const TBitmap& source, TExtOutput& out, bool compressed)
{
    // A one-row rectangle used for progress, moved down one row for each row written.
    RowProgressRect = TExtRect{0, 0, source.Width(), 1};
    Progress(psStarting, 0, false, kStagePreparing);
    // An empty bitmap writes nothing and counts as success.
    if (source.Empty())
        return true;
    // Depths Targa has no form for are converted on a copy: 1 and 4 bits
    // to 8, and 5-6-5 pixels to Targa's 5-5-5.
    TBitmap converted;
    const TBitmap* bmp = &source;
    const int bits = source.BitsPerPixel();
    if (bits == 1 || bits == 4 || bits == 16) {
        converted.Assign(source);
        if (!converted.SetPixelFormat(bits == 16 ? pf15bit : pf8bit))
            throw EInvalidGraphic("Not enough memory to write the Targa image.");
        bmp = &converted;
    }
    int bytesPerPixel;
    switch (bmp->BitsPerPixel()) {
    case 8: bytesPerPixel = 1; break;
    case 15: bytesPerPixel = 2; break;
    case 24: bytesPerPixel = 3; break;
    case 32: bytesPerPixel = 4; break;
    default: throw EInvalidGraphic(InvalidColorFormatText(FormatName()));
    }
    const int width = bmp->Width(), height = bmp->Height();
    if (width > 0xFFFF || height > 0xFFFF)
        throw EInvalidGraphic("The image is too large for a Targa file.");

    uint8_t h[18] = {};
    // 8-bit images get map type 1 and image type 1; other depths get image type 2. Compression
    // adds 8, giving 9 or 10.
    h[1] = bytesPerPixel == 1 ? 1 : 0;
    h[2] = uint8_t((bytesPerPixel == 1 ? 1 : 2) + (compressed ? 8 : 0));
    PutLe16(h + 5, 256);
    h[7] = 24;
    PutLe16(h + 12, unsigned(width));
    PutLe16(h + 14, unsigned(height));
    h[16] = uint8_t(bytesPerPixel * 8);
    // Bit 0x20 is the bit the reader takes as top-first rows, which matches the loop below writing
    // row 0 first.
    h[17] = 32;
    out.Write(h, sizeof h);
    if (bytesPerPixel == 1) {
        // At most 256 entries are taken from the bitmap in blue, green, red order, and the rest
        // stay zero.
        uint8_t map[768] = {};
        const QelRGBQuad* colors = bmp->Colors();
        const int n = std::min(bmp->ColorCount(), 256);
        for (int i = 0; i < n; ++i) {
            map[3 * i] = colors[i].blue;
            map[3 * i + 1] = colors[i].green;
            map[3 * i + 2] = colors[i].red;
        }
        out.Write(map, sizeof map);
    }
    Progress(psEnding, 0, false, "");
    Progress(psStarting, 0, false, kStageTransfering);

    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    // 15-bit pixels are given to the encoder as 16-bit.
    const int pixelBits = bytesPerPixel == 2 ? 16 : bytesPerPixel * 8;
    TTargaRLEDecoder encoder(pixelBits);
    std::vector<uint8_t> buffer(compressed ? TTargaRLEDecoder::EncodeBound(uint32_t(width), pixelBits) : 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = bmp->ScanLine(y);
        if (compressed) {
            uint32_t stored = 0;
            encoder.EncodeBlock(line, buffer.data(), uint32_t(width), stored);
            out.Write(buffer.data(), stored);
        } else {
            out.Write(line, rowBytes);
        }
        Progress(psRunning, 0, false, "");
        // Stopping here leaves an incomplete output and returns false.
        if (AbortRequested())
            return false;
        RowProgressRect.Top += 1;
        RowProgressRect.Bottom += 1;
    }
    Progress(psEnding, 100, false, "");
    return true;
}

namespace extclasses {
const TGraphicClass Targa = {"TTargaGraphic", true, &TTargaGraphic::AcceptsStream,
                             [] { return std::unique_ptr<TExtFormatGraphic>(new TTargaGraphic); }, false};
}
