/*
 * Decodes GIF image data (a minimum code size, then LZW codes packed least significant bit first
 * into length-prefixed sub-blocks) into a buffer of colour indices, and encodes frames back into
 * that form. Decoding builds its string table in per-thread arrays that are reset on every call,
 * and a guard object leaves the reader after the terminator however the decode ends. Encoding goes
 * through TGIFEncoder::EncodeFrame, which sets the shared state and opens a TGIFWriter that cuts
 * bytes into sub-blocks. It then calls the virtual EncodeAll, which walks the pixels with Pixel
 * and StepPixel and packs codes with EmitCode. TLZWEncoder builds real LZW strings through a hash
 * table; TRLEEncoder only sends runs of one colour, tracking the table the decoder will build.
 */
#include "GIFLzw.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace gif {

namespace {

// The row order of an interlaced frame: rows 0, 8, 16...; 4, 12...; 2, 6...;
// 1, 3...
std::vector<int> RowOrder(int height, bool interlaced)
{
    // Entry i is the frame row that the i-th row in the stream belongs to; for height 5,
    // interlaced, this gives {0, 4, 2, 1, 3}.
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static const int start[4] = {0, 4, 2, 1};
    static const int step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p])
            rows.push_back(y);
    return rows;
}

} // namespace

void DecodePixels(ByteReader& in, uint8_t* pixels, int width, int height, bool interlaced,
                  const WarningFn& warn)
{
    // The minimum code size byte; if it is missing the function returns before the guard below is
    // built, leaving the reader at the end.
    const int m = in.Get();
    if (m < 0)
        return;
    // The codes are read straight out of the sub-blocks; they are bounded by
    // the file, so a lying length takes only what is there.
    size_t blockLeft = 0;
    bool dataEnded = false;
    auto nextBlock = [&]() {
        const int len = in.Get();
        if (len <= 0) {
            dataEnded = true;
            return;
        }
        blockLeft = size_t(len);
        if (blockLeft > in.Left()) {
            if (warn)
                warn("Premature end of data");
            blockLeft = in.Left();
        }
    };
    // Whatever the decoder leaves is stepped over up to the terminator.
    struct SkipRest {
        ByteReader& in;
        size_t& blockLeft;
        bool& dataEnded;
        decltype(nextBlock)& next;
        // The destructor runs on every return, break or exception once the object exists, skipping
        // unread sub-blocks so the reader ends just after the terminator.
        ~SkipRest()
        {
            while (!dataEnded) {
                in.pos += blockLeft;
                blockLeft = 0;
                next();
            }
        }
    } skipRest{in, blockLeft, dataEnded, nextBlock};
    if (width <= 0 || height <= 0)
        return;
    if (m > 11) {
        // Codes would be wider than the 4096-entry table allows.
        if (warn)
            warn("Invalid GIF data");
        return;
    }
    const int clear = 1 << m;
    const int endCode = clear + 1;
    // Entries below `clear` are one-pixel strings; `length` 0 marks an entry not yet built, and
    // all four arrays are refilled on every call.
    static thread_local uint16_t prefix[4096];
    static thread_local uint8_t suffix[4096];
    static thread_local uint16_t length[4096];
    static thread_local uint8_t firstOf[4096];
    for (int i = 0; i < 4096; ++i) {
        prefix[i] = 0;
        suffix[i] = uint8_t(i < clear ? i : 0);
        length[i] = uint16_t(i < clear ? 1 : 0);
        firstOf[i] = uint8_t(i < clear ? i : 0);
    }

    const size_t total = size_t(width) * size_t(height);
    std::vector<uint8_t> seqStore;
    uint8_t* seq = pixels;
    // An interlaced frame is decoded in stream order into a copy of `pixels`, so unreached
    // positions still hold the original bytes when rows are scattered at the end.
    if (interlaced) {
        seqStore.assign(pixels, pixels + total);
        seq = seqStore.data();
    }

    size_t out = 0;
    uint32_t acc = 0;
    int bits = 0;
    // With m = 2: clear 4, end 5, first free entry 6, 3-bit codes, widening when the next free
    // entry reaches 8.
    int codeSize = m + 1;
    int nextFree = clear + 2;
    int limit = 2 * clear;
    int old = -1;
    bool underRun = false;
    while (out < total) {
        // Whole bytes are added above the bits already held; at most codeSize - 1 + 8 bits (19 at
        // most) are held, which fits in 32.
        while (bits < codeSize && !dataEnded) {
            if (blockLeft == 0) {
                nextBlock();
                continue;
            }
            --blockLeft;
            acc |= uint32_t(in.data[in.pos++]) << bits;
            bits += 8;
        }
        if (bits < codeSize) {
            underRun = true;
            break;
        }
        int code = int(acc & ((1u << codeSize) - 1));
        acc >>= codeSize;
        bits -= codeSize;
        // The clear code resets the width and the next free entry; old entries are overwritten as
        // the table refills.
        if (code == clear) {
            codeSize = m + 1;
            nextFree = clear + 2;
            limit = 2 * clear;
            old = -1;
            continue;
        }
        if (code == endCode)
            break;
        // The first code after a clear must be a literal, and it adds no table entry.
        if (old < 0) {
            if (code >= clear) {
                // A string code before any string exists: damaged data.
                if (warn)
                    warn("Invalid GIF data");
                break;
            }
            seq[out++] = uint8_t(code);
            old = code;
            continue;
        }
        int incoming = code;
        int strCode = code;
        bool kwk = false;
        if (code > nextFree) {
            // Names an entry that does not exist yet: damaged data.
            if (warn)
                warn("Invalid GIF data");
            break;
        }
        // The code for the entry about to be built: its string is old's string plus old's first
        // pixel.
        if (code == nextFree) {
            strCode = old;
            kwk = true;
        }
        const int len = length[strCode];
        if (len == 0)
            throw std::runtime_error("Circular decoder table entry");
        const uint8_t first = firstOf[strCode];
        // Write the string back to front; clip at the frame's end.
        const size_t need = size_t(len) + (kwk ? 1 : 0);
        // The string is written from its last pixel back along the prefix chain; only positions
        // below `room` are written. For example, with len 3 and room 2, position 2 is skipped.
        const size_t room = total - out;
        int c = strCode;
        size_t pos = size_t(len) - 1;
        for (int guard = 0; c >= clear; ++guard) {
            if (guard > 4096 || prefix[c] == c)
                throw std::runtime_error("Circular decoder table entry");
            if (pos < room)
                seq[out + pos] = suffix[c];
            c = prefix[c];
            --pos;
        }
        // A chain ending before or after `len` steps means the stored length and the chain
        // disagree.
        if (pos != 0)
            throw std::runtime_error("Circular decoder table entry");
        if (room > 0)
            seq[out] = uint8_t(c);
        if (kwk && size_t(len) < room)
            seq[out + size_t(len)] = first;
        out += std::min(need, room);
        // The new entry is old's string plus the first pixel of the string just sent; once 4096
        // entries exist, no more are added until a clear.
        if (nextFree <= 4095) {
            prefix[nextFree] = uint16_t(old);
            suffix[nextFree] = first;
            firstOf[nextFree] = firstOf[old];
            length[nextFree] = uint16_t(std::min(4095, length[old] + 1));
            ++nextFree;
            // With limit capped at 4096 the width stops at 12 bits: 2048 doubles to 4096, and 4096
            // never doubles again.
            if (nextFree >= limit && limit <= 4095) {
                limit *= 2;
                ++codeSize;
            }
        }
        // `old` takes the code as read, not the one it was resolved to in the KwKwK case.
        old = incoming;
    }
    if (underRun && warn)
        warn("Decoder bit buffer under-run");
    if (interlaced) {
        const std::vector<int> rows = RowOrder(height, true);
        for (int i = 0; i < height; ++i)
            std::memcpy(pixels + size_t(rows[size_t(i)]) * size_t(width), seq + size_t(i) * size_t(width),
                        size_t(width));
    }
}

// Reads the code size byte, then skips sub-blocks (clipped to the buffer) until a zero length or
// the end of input.
void SkipImageData(ByteReader& in)
{
    if (in.Get() < 0)
        return;
    for (int len = in.Get(); len > 0; len = in.Get())
        in.pos += std::min(size_t(len), in.Left());
}

// ---- encoding ----

TGIFWriter::TGIFWriter(std::vector<uint8_t>& target) : target_(target) {}

TGIFWriter::~TGIFWriter() { FlushChunk(); }

// Byte 0 of `chunk_` is kept for the length, so a block is written when 255 data bytes are held.
void TGIFWriter::PutByte(uint8_t b)
{
    chunk_[fill_++] = b;
    if (fill_ > 255)
        FlushChunk();
}

// An empty chunk is not written, because a zero-length block would read as the terminator.
void TGIFWriter::FlushChunk()
{
    if (fill_ <= 1)
        return;
    chunk_[0] = uint8_t(fill_ - 1);
    target_.insert(target_.end(), chunk_, chunk_ + fill_);
    fill_ = 1;
}

unsigned CodeMaskFor(int bits) { return (1u << bits) - 1; }

// Without interlacing, FLeftInRow counts the whole frame so StepPixel walks straight through; with
// it, FLeftInRow counts one row.
void TGIFEncoder::EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                              const uint8_t* pixels, int colourCount)
{
    // A code size of 1 is not allowed: two colours are coded with 2 bits.
    minCodeSize = std::clamp(minCodeSize, 2, 8);
    out.push_back(uint8_t(minCodeSize));
    FColourCount = colourCount;
    FMinCodeSize = minCodeSize;
    FWidth = width;
    FHeight = height;
    FInterlaced = interlaced;
    FSource = pixels;
    FStartCodeSize = minCodeSize + 1;
    FCodeSize = FStartCodeSize;
    FCodeLimit = CodeMaskFor(FStartCodeSize);
    FClearCode = 1 << minCodeSize;
    FEndCode = FClearCode + 1;
    FFirstFree = FClearCode + 2;
    FBitBucket = 0;
    FBitCount = 0;
    FJustCleared = false;
    FCursor = pixels;
    FRow = 0;
    FPass = 0;
    FLeftInRow = interlaced ? int64_t(width) : int64_t(width) * int64_t(height);
    {
        // The writer's scope closes before the terminator is pushed, so its last partial sub-block
        // comes first. The end code is written even when there are no pixels to encode.
        TGIFWriter writer(out);
        FWriter = &writer;
        if (pixels && width > 0 && height > 0)
            EncodeAll();
        EmitCode(FEndCode);
        FWriter = nullptr;
    }
    out.push_back(0);
}

// Codes are packed at the current FCodeSize; the end code also flushes the last partial byte.
void TGIFEncoder::EmitCode(int code)
{
    FBitBucket |= uint32_t(code) << FBitCount;
    FBitCount += FCodeSize;
    while (FBitCount >= 8) {
        FWriter->PutByte(uint8_t(FBitBucket & 0xFF));
        FBitBucket >>= 8;
        FBitCount -= 8;
    }
    if (code == FEndCode && FBitCount > 0) {
        FWriter->PutByte(uint8_t(FBitBucket & 0xFF));
        FBitBucket = 0;
        FBitCount = 0;
    }
}

void TGIFEncoder::EmitClear()
{
    FJustCleared = true;
    EmitCode(FClearCode);
}

int TGIFEncoder::Pixel() const
{
    const int p = *FCursor;
    if (p >= FColourCount)
        throw std::runtime_error("Color not in color table");
    return p;
}

// For height 5, interlaced, rows go 0, 4, 2, 1, 3; the next row would be 5, past the end with no
// pass left, so it returns false.
bool TGIFEncoder::StepPixel()
{
    ++FCursor;
    if (--FLeftInRow > 0)
        return true;
    if (!FInterlaced)
        return false;
    // Interlaced rows: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1; a pass whose first row lies past the end is skipped.
    static const int start[4] = {0, 4, 2, 1};
    static const int step[4] = {8, 8, 4, 2};
    FLeftInRow = FWidth;
    FRow += step[FPass];
    while (FRow >= FHeight) {
        if (++FPass > 3)
            return false;
        FRow = start[FPass];
    }
    FCursor = FSource + size_t(FRow) * size_t(FWidth);
    return true;
}

// -- LZW --

namespace {

constexpr int kHashSize = 8009;

} // namespace

int THashTable::HashOf(uint32_t key) { return int((key ^ (key >> 4)) % kHashSize); }

// Returns 2h modulo kHashSize (100 gives 200, 5000 gives 1991); from 0, which would map to itself,
// it goes to the last slot.
int THashTable::NextProbe(int h)
{
    if (h == 0)
        return kHashSize - 1;
    const int n = h - (kHashSize - h);
    return n < 0 ? n + kHashSize : n;
}

THashTable::THashTable() : FSlots(kHashSize, 0xFFFFFFFFu) {}

void THashTable::Reset() { std::fill(FSlots.begin(), FSlots.end(), 0xFFFFFFFFu); }

// There is no duplicate check: EncodeAll stores only keys that Find has just missed. A slot counts
// as free when its value is at or above 0xFFFFF000.
void THashTable::Store(uint32_t key, int code)
{
    int h = HashOf(key);
    while (FSlots[size_t(h)] < 0xFFFFF000u)
        h = NextProbe(h);
    FSlots[size_t(h)] = (key << 12) | uint32_t(code & 0xFFF);
}

int THashTable::Find(uint32_t key) const
{
    int h = HashOf(key);
    while (FSlots[size_t(h)] < 0xFFFFF000u) {
        if ((FSlots[size_t(h)] >> 12) == key)
            return int(FSlots[size_t(h)] & 0xFFF);
        h = NextProbe(h);
    }
    return -1;
}

// The clear code itself goes out at the old width and the width resets afterwards. With a start
// width of 3 (mask 7), the code sent while FNextFree is 8 is the last one at 3 bits, matching the
// decoder, which builds its entries one code later.
void TLZWEncoder::EmitCode(int code)
{
    TGIFEncoder::EmitCode(code);
    // The width grows when the string table passes the largest code of the
    // current width; the check uses the next free code before the string
    // just emitted is added.
    if (FJustCleared) {
        FCodeSize = FStartCodeSize;
        FCodeLimit = CodeMaskFor(FCodeSize);
        FJustCleared = false;
    } else if (int(FNextFree) > int(FCodeLimit) && FCodeSize < 12) {
        ++FCodeSize;
        FCodeLimit = FCodeSize == 12 ? 4096 : CodeMaskFor(FCodeSize);
    }
}

// The base call sends the clear code through the override above, which sees FJustCleared and
// resets the width.
void TLZWEncoder::EmitClear()
{
    TGIFEncoder::EmitClear();
    FHashTable.Reset();
    FNextFree = uint16_t(FClearCode + 2);
}

// Greedy LZW: the prefix grows while prefix plus pixel is in the table. On a miss the prefix is
// sent and the new string is stored, unless the next code would pass 4094, in which case a clear
// is sent instead.
void TLZWEncoder::EncodeAll()
{
    EmitClear();
    FPrefixCode = Pixel();
    while (StepPixel()) {
        const int p = Pixel();
        const uint32_t key = uint32_t(FPrefixCode) * 256u + uint32_t(p);
        const int c = FHashTable.Find(key);
        if (c >= 0) {
            FPrefixCode = c;
            continue;
        }
        EmitCode(FPrefixCode);
        FPrefixCode = p;
        if (FNextFree > 4094) {
            EmitClear();
        } else {
            FHashTable.Store(key, FNextFree);
            ++FNextFree;
        }
    }
    EmitCode(FPrefixCode);
}

// -- run-length --

unsigned IntSqrt(unsigned x)
{
    // x = 10: the first guess is 4, then Newton gives 3, and then 3 again, so it returns 3.
    if (x < 2)
        return x;
    // A first guess of the right order (a power of two at least the root),
    // then Newton's steps down to it.
    unsigned r = 1, v = x;
    for (;;) {
        r <<= 1;
        if (v < 4)
            break;
        v >>= 2;
    }
    for (;;) {
        v = (x / r + r) / 2;
        if (v == r || v == r + 1)
            return r;
        r = v;
    }
}

// Full cycles of n codes send n(n+1)/2 pixels each. The rest takes the smallest k with k(k+1)/2 ≥
// count; for count 10 with a large n, k is 4 (1 + 2 + 3 + 4).
int64_t TriangleCost(int64_t count, int64_t n)
{
    // n codes spent after a clear give runs of 1, 2, ... n pixels.
    const int64_t per = n * (n + 1) / 2;
    int64_t cost = 0;
    if (per > 0) {
        cost = count / per * n;
        count %= per;
    }
    if (count > 0) {
        int64_t k = IntSqrt(unsigned(std::min<int64_t>(count, 0x7FFFFFFF)));
        while (k > 0 && k * (k + 1) >= 2 * count)
            --k;
        while (k * (k + 1) < 2 * count)
            ++k;
        cost += k;
    }
    return cost;
}

// The width first grows after FClearCode - 1 codes: with minimum code size 2, the first code
// builds no entry and the next two build entries 6 and 7.
void TRLEEncoder::EncodeAll()
{
    FBumpAtInit = FClearCode - 1;
    FClearLimitInit = FMinCodeSize <= 3 ? 9 : FClearCode - 2;
    FRunCodeRoom = int(CodeMaskFor(12)) - FFirstFree;
    EmitClear();
    FRunIndex = -1;
    int64_t run = 0;
    for (bool more = true; more; more = StepPixel()) {
        const int p = Pixel();
        // A run is flushed when its colour changes; FRunIndex starts at -1, so the first pixel
        // always starts a new run.
        if (run > 0 && p != FRunIndex) {
            FlushRun(run);
            run = 0;
        }
        if (p == FRunIndex) {
            ++run;
        } else {
            FRunIndex = p;
            run = 1;
        }
    }
    FlushRun(run);
}

// TRLEEncoder does not override EmitCode, so the clear goes out at the current width before
// FCodeSize resets. FTableMaxRun 0 marks the table as empty.
void TRLEEncoder::EmitClear()
{
    FBumpAt = FBumpAtInit;
    FClearLimit = FClearLimitInit;
    FCodesOut = 0;
    FTableMaxRun = 0;
    TGIFEncoder::EmitClear();
    FCodeSize = FStartCodeSize;
}

// After each code, the width grows once FCodesOut reaches FBumpAt, and a clear is sent once it
// reaches FClearLimit.
void TRLEEncoder::EmitPlain(int code)
{
    FJustCleared = false;
    EmitCode(code);
    ++FCodesOut;
    // The decoder's table grows by one entry a code; its codes widen as
    // it fills.
    if (FCodesOut >= FBumpAt) {
        FBumpAt += 1 << FCodeSize;
        ++FCodeSize;
    }
    if (FCodesOut >= FClearLimit)
        EmitClear();
}

// While a run uses table codes, clears wait until FRunCodeRoom codes, so the entries its codes
// name are not dropped in between.
void TRLEEncoder::OpenClearLimit() { FClearLimit = FRunCodeRoom; }

void TRLEEncoder::RestoreClearLimit()
{
    FClearLimit = FClearLimitInit;
    if (FCodesOut >= FClearLimit)
        EmitClear();
}

// Each code is the entry the decoder is about to build, giving runs of 1, 2, 3... pixels. For
// count 7 this sends a literal, FFirstFree, FFirstFree + 1, and a final literal: 4 codes.
void TRLEEncoder::FlushAfterClear(int64_t count)
{
    // Right after a clear the decoder's table is empty: each code both
    // emits a run and makes the table hold a run one pixel longer.
    OpenClearLimit();
    FTableIndex = FRunIndex;
    int64_t n = 1;
    while (count > 0) {
        if (n == 1) {
            FTableMaxRun = 1;
            EmitPlain(FRunIndex);
            --count;
        } else if (count >= n) {
            FTableMaxRun = int(n);
            EmitPlain(FFirstFree + int(n) - 2);
            count -= n;
        } else if (count == 1) {
            ++FTableMaxRun;
            EmitPlain(FRunIndex);
            count = 0;
        } else {
            ++FTableMaxRun;
            EmitPlain(FFirstFree + int(count) - 2);
            count = 0;
        }
        // If EmitPlain has just cleared (FCodesOut back to 0), the sequence restarts from a
        // literal.
        n = FCodesOut == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

// A clear plus a triangle is used only if it takes fewer codes than one literal per pixel: for
// count 10, 1 + 4 < 10, but for count 3, 1 + 2 is not below 3.
void TRLEEncoder::FlushByRepeats(int64_t count)
{
    if (TriangleCost(count, FRunCodeRoom) + 1 < count) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    for (; count > 0; --count)
        EmitPlain(FRunIndex);
}

// Table entries for FTableIndex hold runs of 2 up to FTableMaxRun pixels. With FTableMaxRun 4 and
// count 10, this sends two codes of 4 and one of 2 (3 codes), which beats the 5 codes a clear
// would take.
void TRLEEncoder::FlushByTable(int64_t count)
{
    int64_t reps = count / FTableMaxRun;
    int64_t left = count % FTableMaxRun;
    int64_t extra = left > 0 ? 1 : 0;
    if (FCodesOut + reps + extra > FRunCodeRoom) {
        reps = FRunCodeRoom - FCodesOut;
        left = count - reps * FTableMaxRun;
        extra = 1 + TriangleCost(left, FRunCodeRoom);
    }
    if (1 + TriangleCost(count, FRunCodeRoom) < reps + extra) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    OpenClearLimit();
    for (; reps > 0; --reps)
        EmitPlain(FFirstFree + FTableMaxRun - 2);
    // If the repeats ran into a clear, the remainder starts a new triangle.
    if (left > 0) {
        if (FJustCleared)
            FlushAfterClear(left);
        else if (left == 1)
            EmitPlain(FRunIndex);
        else
            EmitPlain(FFirstFree + int(left) - 2);
    }
    RestoreClearLimit();
}

// A single pixel is sent as a literal. Table codes are used only when the table holds runs longer
// than one of this same colour.
void TRLEEncoder::FlushRun(int64_t count)
{
    if (count == 1)
        EmitPlain(FRunIndex);
    else if (FJustCleared)
        FlushAfterClear(count);
    else if (FTableMaxRun > 1 && FTableIndex == FRunIndex)
        FlushByTable(count);
    else
        FlushByRepeats(count);
}

// Any encoding value other than gifEncodeRLE selects LZW.
void EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                 const uint8_t* pixels, int colourCount, int encoding)
{
    if (encoding == gifEncodeRLE) {
        TRLEEncoder encoder;
        encoder.EncodeFrame(out, minCodeSize, width, height, interlaced, pixels, colourCount);
    } else {
        TLZWEncoder encoder;
        encoder.EncodeFrame(out, minCodeSize, width, height, interlaced, pixels, colourCount);
    }
}

} // namespace gif
