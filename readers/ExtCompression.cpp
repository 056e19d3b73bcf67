/*
 * Decodes the packed pixel data of several image formats. Each decoder reads at most packedSize
 * source bytes and writes at most unpackedSize target units, clipping every packet to what is left
 * on either side. The run-length decoders walk packet headers one at a time. The two LZW decoders
 * rebuild a string table in a thread-local LzwTable and write strings through PutString, while the
 * deflate decoder keeps a zlib stream open from BeginDecoding to EndDecoding. The Targa decoder
 * carries the rest of a packet that crossed a block's end into its next call, and it is the one
 * decoder here that also encodes.
 */
#include "ExtCompression.h"

#include <algorithm>
#include <cstring>

namespace {

// Maps a Targa pixel depth to bytes per pixel; 15 and 16 bits both take two bytes, and any other
// depth gives 0, which makes DecodeBlock return at once.
int TargaPixelBytes(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Clamps a signed size to a count, so zero and negative packed or unpacked sizes both mean nothing
// to read or write.
inline size_t Avail(int32_t v) { return v > 0 ? size_t(v) : 0; }

} // namespace

// ---------------------------------------------------------------------------
// Targa

void TTargaRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize,
                                   int32_t unpackedSize)
{
    // b is bytes per pixel, while left below counts pixels, because the Targa unpacked size is
    // given in pixels.
    const size_t b = size_t(TargaPixelBytes(FPixelBits));
    // Reset first so that any early return reports nothing produced.
    Produced = 0;
    if (!b || !source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    size_t left = Avail(unpackedSize);
    // Puts `n` pixels of a packet; what the block cannot take is pending.
    // False when the data ended inside a raw packet.
    auto put = [&](size_t n, bool run, const uint8_t* pixel) {
        // now is the part of the packet this block can take: for n = 10 with left = 4, four pixels
        // are written and FPending becomes 6.
        const size_t now = std::min(n, left);
        if (run) {
            for (size_t i = 0; i < now; ++i, t += b)
                std::memcpy(t, pixel, b);
        } else {
            // A raw packet can also run short of data: with b = 3, ten bytes left and now = 4,
            // only three pixels are copied, FPending becomes n - 3, and false tells the caller the
            // input ended inside the packet.
            const size_t copy = std::min(now, size_t(end - s) / b);
            std::memcpy(t, s, copy * b);
            t += copy * b;
            s += copy * b;
            left -= copy;
            FPending = n - copy;
            FPendingRun = false;
            return copy == now;
        }
        left -= now;
        FPending = n - now;
        FPendingRun = true;
        // The run's pixel lies in this block's source, so it is copied into FRunPixel for the next
        // call to repeat.
        if (FPending)
            std::memcpy(FRunPixel, pixel, b);
        return true;
    };
    // A packet left over from the previous block is finished before any new header is read; a raw
    // remainder takes its bytes from the start of this source and ignores the pixel buffer.
    if (FPending) {
        uint8_t pixel[4];
        std::memcpy(pixel, FRunPixel, b);
        // When the raw remainder still runs out of data, report what was produced and stop,
        // leaving the source where reading ended.
        if (!put(FPending, FPendingRun, pixel)) {
            Produced = Avail(unpackedSize) - left;
            source = s;
            return;
        }
    }
    while (left > 0 && s < end) {
        // The low seven bits of the header give the count minus one, so 0x00 means one pixel and
        // 0x7F means 128; the top bit selects a run of one repeated pixel over a raw packet of n
        // pixels.
        const uint8_t h = *s++;
        const size_t n = size_t(h & 0x7F) + 1;
        if (h & 0x80) {
            if (size_t(end - s) < b) {
                // The run's pixel lies beyond this block: the packet is read
                // again from the next one.
                --s;
                break;
            }
            const uint8_t* pixel = s;
            s += b;
            // A run never fails; whatever the block cannot take becomes FPending.
            put(n, true, pixel);
        } else if (!put(n, false, nullptr)) {
            break; // a raw packet cut short by the data gives what is there
        }
    }
    // Produced is in pixels: with unpackedSize 100 and 30 still left, it is 70.
    Produced = Avail(unpackedSize) - left;
    source = s;
}

// Packs count pixels into raw packets for stretches of differing neighbours and run packets for
// repeated pixels, each at most 128 pixels. Example: pixels A B C C give d = 2 at i = 0 (the scan
// stops because C equals its successor), so a raw packet A B is written, then at i = 2 d is 0 and
// s is 2, giving a two-pixel run of C. bytesStored adds one header byte plus the pixel bytes of
// each packet.
void TTargaRLEDecoder::EncodeBlock(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& bytesStored)
{
    bytesStored = 0;
    // Bytes per pixel from the depth: 15 or 16 bits give 2, 24 gives 3, 32 gives 4.
    const size_t b = size_t((FPixelBits + 1) / 8);
    if (!b || !source || !target)
        return;
    auto same = [&](uint32_t i, uint32_t j) { return std::memcmp(source + i * b, source + j * b, b) == 0; };
    uint32_t i = 0;
    uint8_t* t = target;
    while (i < count) {
        uint32_t d = 0;
        // A lone last pixel always becomes a one-pixel raw packet.
        if (count - i == 1) {
            d = 1;
        } else {
            // d counts pixels from i that each differ from their next neighbour; the scan stops
            // before the first pixel equal to its successor, so that pair can start a run.
            while (i + d + 1 < count && d < 128 && !same(i + d, i + d + 1))
                ++d;
        }
        // Keeps the raw header value d - 1 within the seven count bits.
        d = std::min<uint32_t>(d, 128);
        // s counts the pixels from i that equal pixel i, up to 128; it is used only when d is 0.
        uint32_t s = 1;
        while (i + s < count && s < 128 && same(i, i + s))
            ++s;
        if (d > 0) {
            *t++ = uint8_t(d - 1);
            std::memcpy(t, source + i * b, d * b);
            t += d * b;
            bytesStored += uint32_t(b * d + 1);
            i += d;
        } else if (s >= 2) {
            *t++ = uint8_t((s - 1) | 0x80);
            // All s pixels are equal, so copying the last of them gives the run's value.
            std::memcpy(t, source + (i + s - 1) * b, b);
            t += b;
            bytesStored += uint32_t(b + 1);
            i += s;
        } else {
            ++i; // cannot happen: either a raw or a run packet fits
        }
    }
}

// ---------------------------------------------------------------------------
// LZW

namespace {

// Code table shared by both LZW decoders: for each code, prefix is the code of its string without
// the last byte, suffix that last byte, first the string's first byte and length its byte count,
// so a string is rebuilt by following prefix links back from its end.
struct LzwTable {
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    uint16_t length[4096];
};

// Writes the string of `code` at t, bounded by tEnd; answers bytes written
// (the whole string's length is what the table says).
inline size_t PutString(const LzwTable& tab, unsigned code, uint8_t* t, uint8_t* tEnd)
{
    // The string is filled from its last byte backward because the prefix chain yields bytes in
    // reverse order; with len 5 and room 3, positions 4 and 3 are skipped and only the first three
    // bytes land.
    const size_t len = tab.length[code];
    const size_t room = size_t(tEnd - t);
    // Walk down the chain; only the part that fits is stored.
    size_t pos = len;
    unsigned c = code;
    while (pos > 0) {
        --pos;
        if (pos < room)
            t[pos] = tab.suffix[c];
        c = tab.prefix[c];
    }
    return std::min(len, room);
}

} // namespace

// Decodes TIFF LZW: codes are read most significant bit first, 256 is clear and 257 is end, and
// codes start 9 bits wide, growing when nextFree reaches 511, 1023 and 2047.
void TTIFFLZWDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    // Thread-local, so concurrent decoders on different threads use separate tables; only the 256
    // single-byte codes are reset, because entries from 258 up are written before any accepted
    // code can refer to them.
    static thread_local LzwTable tab;
    for (unsigned i = 0; i < 256; ++i) {
        tab.prefix[i] = 0;
        tab.suffix[i] = uint8_t(i);
        tab.first[i] = uint8_t(i);
        tab.length[i] = 1;
    }
    const uint8_t* s = source;
    const uint8_t* sEnd = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    unsigned width = 9, nextFree = 258;
    int old = -1;
    uint32_t acc = 0;
    unsigned pending = 0;
    while (s < sEnd && t < tEnd) {
        // Dropped codes leave their bits pending; on hostile data only the
        // newest of them can still matter.
        if (pending > 24) {
            // acc holds 32 bits; capping the pending bits at 24 before shifting in 8 more keeps
            // every pending bit inside it.
            pending = 24;
            acc &= (1u << 24) - 1;
        }
        acc = (acc << 8) | *s++;
        pending += 8;
        while (pending >= width && t < tEnd) {
            // Takes the top width bits of the pending ones: with pending 12 and width 9, bits 11
            // to 3 of acc form the code and 3 bits stay pending.
            const unsigned code = (acc >> (pending - width)) & ((1u << width) - 1);
            pending -= width;
            if (code == 257)
                return;
            // Clear restarts the width and the free code; old table entries stay until they are
            // overwritten.
            if (code == 256) {
                width = 9;
                nextFree = 258;
                old = -1;
                continue;
            }
            // A code above nextFree cannot be decoded yet, nor can code nextFree when no previous
            // string exists; its bits are already consumed.
            if (code > nextFree || (code >= 258 && old < 0 && code >= nextFree))
                break; // dropped; take codes again after the next byte
            // The first code after a clear only writes its string; no entry is added because there
            // is no previous string.
            if (old < 0) {
                t += PutString(tab, code, t, tEnd);
                old = int(code);
                continue;
            }
            uint8_t firstByte;
            if (code == nextFree) {
                // The old string followed by its own first byte.
                firstByte = tab.first[old];
                const size_t wrote = PutString(tab, unsigned(old), t, tEnd);
                t += wrote;
                // The trailing first byte is written only when the old string fit in full, so a
                // string cut by the target's end is not followed by a stray byte.
                if (t < tEnd && wrote == tab.length[old])
                    *t++ = firstByte;
            } else {
                firstByte = tab.first[code];
                t += PutString(tab, code, t, tEnd);
            }
            // Once 4096 entries exist the table stops growing and codes stay 12 bits until a
            // clear; the length is capped to fit its 16-bit field.
            if (nextFree < 4096) {
                tab.prefix[nextFree] = uint16_t(old);
                tab.suffix[nextFree] = firstByte;
                tab.first[nextFree] = tab.first[old];
                tab.length[nextFree] = uint16_t(std::min<unsigned>(tab.length[old] + 1u, 4096u));
                ++nextFree;
                if (nextFree == (1u << width) - 1 && width < 12)
                    ++width;
            }
            old = int(code);
        }
        // Keep the accumulator small: only the pending bits matter.
        acc &= pending >= 32 ? 0xFFFFFFFFu : ((1u << pending) - 1);
    }
}

// Decodes GIF LZW: codes are read least significant bit first, clear is 1 << FFirstCodeBits and
// end is clear + 1, and the width starts one bit above that minimum size. When the table fills it
// freezes and keeps decoding existing codes until a clear.
void TGIFLZWDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    // A minimum code size the table cannot hold decodes nothing.
    const int sBits = FFirstCodeBits;
    // With 11 bits clear is 2048 and the first free code 2050, still inside the 4096-entry table.
    if (sBits < 1 || sBits > 11)
        return;
    static thread_local LzwTable tab;
    const unsigned clear = 1u << sBits, endCode = clear + 1;
    for (unsigned i = 0; i < clear; ++i) {
        tab.prefix[i] = 0;
        tab.suffix[i] = uint8_t(i);
        tab.first[i] = uint8_t(i);
        tab.length[i] = 1;
    }
    const uint8_t* s = source;
    const uint8_t* sEnd = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    unsigned width = unsigned(sBits) + 1, nextFree = clear + 2;
    bool full = false;
    int old = -1;
    uint64_t acc = 0;
    unsigned pending = 0;
    while (s < sEnd && t < tEnd) {
        // Bits left behind by a break can pile up; above 48 the oldest are shifted out so the next
        // byte still fits in 64 bits.
        if (pending > 48) {
            acc >>= pending - 48;
            pending = 48;
        }
        // Bytes enter above the pending bits and codes leave from the bottom: with pending 3 and
        // width 9, the new byte becomes bits 3 to 10 and the next code takes bits 0 to 8.
        acc |= uint64_t(*s++) << pending;
        pending += 8;
        while (pending >= width && t < tEnd) {
            const unsigned code = unsigned(acc & ((1u << width) - 1));
            acc >>= width;
            pending -= width;
            if (code == clear) {
                width = unsigned(sBits) + 1;
                nextFree = clear + 2;
                full = false;
                old = -1;
                continue;
            }
            if (code == endCode)
                break;
            // A code is known if it is a literal or an entry already defined, and once the table
            // is full every code up to 4095 counts as defined; kwk is the code this very step
            // defines, possible only while the table grows and after a first string.
            const bool known = code < clear || (code > endCode && (code < nextFree || (full && code <= 4095)));
            const bool kwk = !full && code == nextFree && old >= 0;
            if (!known && !kwk)
                break;
            if (old < 0) {
                t += PutString(tab, code, t, tEnd);
                old = int(code);
                continue;
            }
            uint8_t firstByte;
            if (kwk) {
                firstByte = tab.first[old];
                const size_t wrote = PutString(tab, unsigned(old), t, tEnd);
                t += wrote;
                if (t < tEnd && wrote == tab.length[old])
                    *t++ = firstByte;
            } else {
                firstByte = tab.first[code];
                t += PutString(tab, code, t, tEnd);
            }
            // While the table grows, each entry is the previous string plus firstByte; after entry
            // 4095 is written full is set, and no entry is added again until a clear.
            if (!full) {
                tab.prefix[nextFree] = uint16_t(old);
                tab.suffix[nextFree] = firstByte;
                tab.first[nextFree] = tab.first[old];
                tab.length[nextFree] = uint16_t(std::min<unsigned>(tab.length[old] + 1u, 4096u));
                if (nextFree == (1u << width) - 1 && width < 12)
                    ++width;
                if (nextFree < 4095)
                    ++nextFree;
                else
                    full = true;
            }
            old = int(code);
        }
    }
}

// ---------------------------------------------------------------------------
// Run-length families

void TPackbitsRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize,
                                      int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    uint8_t* t = target;
    size_t in = Avail(packedSize), out = Avail(unpackedSize);
    while (in > 0 && out > 0) {
        // A header n from 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next byte 1
        // - n times (0xFD gives four copies), and -128 is skipped; every count is clipped to the
        // input and output left.
        const int n = int8_t(*s++);
        --in;
        if (n >= 0) {
            const size_t k = std::min({size_t(n) + 1, out, in});
            std::memcpy(t, s, k);
            t += k;
            s += k;
            in -= k;
            out -= k;
        } else if (n != -128) {
            if (in == 0)
                break;
            const size_t k = std::min(size_t(1 - n), out);
            std::memset(t, *s, k);
            t += k;
            out -= k;
            ++s;
            --in;
        }
    }
}

// Bytes below 0xC0 are literal; a byte with both top bits set holds in its low six bits a repeat
// count for the byte after it, so 0xC5 0x20 writes five 0x20 bytes, and 0xC0 writes none but still
// consumes its data byte.
void TPCXRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    size_t out = Avail(unpackedSize);
    while (out > 0 && s < end) {
        const uint8_t c = *s++;
        if (c < 0xC0) {
            *t++ = c;
            --out;
            continue;
        }
        // A count byte at the very end of the input has no data byte and ends decoding.
        if (s >= end)
            break;
        const size_t n = std::min<size_t>(c & 0x3F, out);
        std::memset(t, *s++, n);
        t += n;
        out -= n;
    }
    Produced = Avail(unpackedSize) - out;
}

// Decodes one SGI row. FSampleBytes of 8 selects one-byte samples and any other value two-byte
// big-endian ones; headers are one sample wide. The low seven bits count samples: with the top bit
// set that many samples follow verbatim, otherwise the next sample repeats; a count of 0 ends the
// row.
void TSGIRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    const size_t b = FSampleBytes == 8 ? 1 : 2;
    while (size_t(end - s) >= b) {
        const unsigned h = b == 1 ? s[0] : (unsigned(s[0]) << 8 | s[1]);
        s += b;
        const size_t n = h & 0x7F;
        if (n == 0)
            break;
        // room is counted in samples, not bytes.
        const size_t room = size_t(tEnd - t) / b;
        if (h & 0x80) {
            const size_t have = size_t(end - s) / b;
            const size_t k = std::min({n, room, have});
            std::memcpy(t, s, k * b);
            t += k * b;
            // The source skips the whole literal run even when the target took less, so the next
            // header is read from its proper place.
            s += std::min(n * b, size_t(end - s));
        } else {
            if (size_t(end - s) < b)
                break;
            const size_t k = std::min(n, room);
            for (size_t i = 0; i < k; ++i, t += b)
                std::memcpy(t, s, b);
            s += b;
        }
    }
}

// Skips two leading bytes, then reads packets until a 0 header: a set top bit repeats the next
// byte as many times as the low seven bits say, a clear one copies that many bytes. The source is
// left after the last byte read so the next line starts there.
void TCUTRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    s += std::min<size_t>(2, size_t(end - s));
    while (s < end) {
        const uint8_t h = *s++;
        if (h == 0)
            break;
        const size_t n = h & 0x7F;
        const size_t room = size_t(tEnd - t);
        if (h & 0x80) {
            if (s >= end)
                break;
            const size_t k = std::min(n, room);
            std::memset(t, *s++, k);
            t += k;
        } else {
            const size_t k = std::min({n, room, size_t(end - s)});
            std::memcpy(t, s, k);
            t += k;
            s += std::min(n, size_t(end - s));
        }
    }
    source = s;
}

// A header of 128 or more repeats the next byte h - 128 times, below 128 copies the next h bytes;
// 0 and 128 write nothing, and a literal run skips its full length in the source even when
// clipped.
void TPSPRLEDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    while (s < end) {
        const uint8_t h = *s++;
        const size_t room = size_t(tEnd - t);
        if (h >= 128) {
            if (s >= end)
                break;
            const size_t k = std::min<size_t>(h - 128u, room);
            std::memset(t, *s++, k);
            t += k;
        } else {
            const size_t k = std::min({size_t(h), room, size_t(end - s)});
            std::memcpy(t, s, k);
            t += k;
            s += std::min(size_t(h), size_t(end - s));
        }
    }
}

// Signed header: a negative n copies -n bytes verbatim and zero or positive repeats the next byte
// n + 1 times, so 0xFE copies two bytes and 0x02 writes three copies.
void TRLADecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !target)
        return;
    const uint8_t* s = source;
    const uint8_t* end = source + Avail(packedSize);
    uint8_t* t = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    while (s < end) {
        const int n = int8_t(*s++);
        const size_t room = size_t(tEnd - t);
        if (n < 0) {
            const size_t want = size_t(-n);
            const size_t k = std::min({want, room, size_t(end - s)});
            std::memcpy(t, s, k);
            t += k;
            s += std::min(want, size_t(end - s));
        } else {
            if (s >= end)
                break;
            const size_t k = std::min(size_t(n) + 1, room);
            std::memset(t, *s++, k);
            t += k;
        }
    }
}

// ---------------------------------------------------------------------------
// Deflate

TLZ77Decoder::TLZ77Decoder(int flushKind, bool resetEachBlock) : FFlushKind(flushKind), FResetEachBlock(resetEachBlock)
{
}

TLZ77Decoder::~TLZ77Decoder()
{
    // The zlib stream is ended only if inflateInit succeeded and it has not been ended since.
    if (FStarted)
        inflateEnd(&FZStream);
}

void TLZ77Decoder::BeginDecoding()
{
    if (FStarted)
        inflateEnd(&FZStream);
    // An open stream is ended first so zlib frees its state; FStarted is set only after
    // inflateInit succeeds, so a failed init leaves nothing for the destructor to end.
    FZStream = z_stream{};
    FStarted = false;
    if (inflateInit(&FZStream) < 0)
        throw EGraphicCompression("LZ77 decompression error.");
    FStarted = true;
    FInflateResult = 0;
}

void TLZ77Decoder::EndDecoding()
{
    if (!FStarted)
        return;
    // Cleared before inflateEnd so that, even when it reports an error and this throws, the
    // destructor does not end the stream a second time.
    FStarted = false;
    if (inflateEnd(&FZStream) < 0)
        throw EGraphicCompression("LZ77 decompression error.");
}

// Feeds one block to inflate with the flush mode FFlushKind. With FResetEachBlock each block
// starts a fresh zlib stream; otherwise blocks continue one stream. A nonzero FInflateResult,
// which is end of stream or an error, makes later calls do nothing unless a reset brings it back
// to 0.
void TLZ77Decoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    if (!FStarted || !source || !target)
        return;
    FZStream.next_in = const_cast<Bytef*>(source);
    FZStream.avail_in = uInt(Avail(packedSize));
    if (FResetEachBlock)
        FInflateResult = inflateReset(&FZStream);
    if (FInflateResult != 0)
        return;
    FZStream.next_out = target;
    FZStream.avail_out = uInt(Avail(unpackedSize));
    FInflateResult = inflate(&FZStream, FFlushKind);
    // Running out of room or input is no error here: the reader feeds more.
    if (FInflateResult == Z_BUF_ERROR)
        FInflateResult = 0;
    // Both pointers move past what inflate consumed and produced; InputLeft and OutputLeft give
    // what remained.
    source = FZStream.next_in;
    target = FZStream.next_out;
}

// ---------------------------------------------------------------------------
// ThunderScan

void TThunderDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize)
{
    // Decodes 4-bit lines of FLineBytes bytes, two pixels per byte with the high nibble first. The
    // top two bits of each code byte pick a run of the last pixel, three 2-bit deltas, two 3-bit
    // deltas, or a raw pixel in the low nibble. A line takes at most 2 * FLineBytes pixels, and
    // the next line starts at the next line boundary.
    if (!source || !target || FLineBytes == 0)
        return;
    const uint8_t* s = source;
    const uint8_t* sEnd = source + Avail(packedSize);
    uint8_t* lineStart = target;
    uint8_t* tEnd = target + Avail(unpackedSize);
    int64_t left = int64_t(Avail(unpackedSize));
    // Delta code 2 of the 2-bit table and 4 of the 3-bit table write no pixel; the others add
    // their value to the last pixel, masked to four bits, so last 0 with delta -1 becomes 15.
    static const int kDelta2[4] = {0, 1, 0, -1};
    static const int kDelta3[8] = {0, 1, 2, 3, 0, -3, -2, -1};
    while (left > 0) {
        unsigned last = 0;
        uint32_t npix = 0;
        const uint32_t maxPix = 2 * FLineBytes;
        uint8_t* lineEnd = std::min(lineStart + FLineBytes, tEnd);
        uint8_t* t = lineStart;
        auto put = [&](unsigned v) {
            // last is updated even past the line's end so later deltas stay right; an even pixel
            // writes the high nibble and clears the low one, an odd pixel ORs into the low nibble.
            last = v & 0x0F;
            if (t >= lineEnd)
                return;
            if (npix & 1)
                *t++ |= uint8_t(last);
            else
                *t = uint8_t(last << 4);
            ++npix;
        };
        while (s < sEnd && npix < maxPix) {
            const uint8_t c = *s++;
            switch (c & 0xC0) {
            case 0x00: {
                // Example: at npix 3 with n = 4, the first repeat fills the open low nibble, one
                // byte takes two more, and the last lands in a high nibble, leaving npix 7.
                uint32_t n = c & 0x3F;
                n = std::min(n, maxPix - npix);
                if (n == 0)
                    break;
                if ((npix & 1) && t < lineEnd) {
                    *t++ |= uint8_t(last);
                    ++npix;
                    --n;
                }
                const uint8_t both = uint8_t(last << 4 | last);
                npix += n;
                for (; n >= 2 && t < lineEnd; n -= 2)
                    *t++ = both;
                if (n == 1 && t < lineEnd)
                    *t = uint8_t(last << 4);
                break;
            }
            case 0x40:
                for (int shift = 4; shift >= 0; shift -= 2) {
                    const unsigned f = (c >> shift) & 3;
                    if (f != 2)
                        put(unsigned(int(last) + kDelta2[f]));
                }
                break;
            case 0x80:
                for (int shift = 3; shift >= 0; shift -= 3) {
                    const unsigned f = (c >> shift) & 7;
                    if (f != 4)
                        put(unsigned(int(last) + kDelta3[f]));
                }
                break;
            default:
                put(c & 0x0F);
                break;
            }
        }
        // A whole line is counted even when the data ended early; lines go on until the target is
        // full.
        left -= int64_t(FLineBytes);
        lineStart += FLineBytes;
        if (lineStart >= tEnd)
            break;
    }
}
