/*
 * Decodes and encodes the LZW-compressed pixel data of a GIF frame. DecodePixels gathers the data
 * sub-blocks into one buffer and reads variable-width codes least significant bit first. It
 * rebuilds each string from a prefix/suffix table and writes it in stream order; an interlaced
 * frame is decoded into a copy whose rows are then moved to their places. EncodeFrame walks the
 * pixels in the same row order and finds the longest known string through an open-addressed hash
 * table. It packs the codes through Writer, which cuts the output into length-prefixed sub-blocks
 * of up to 255 bytes.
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
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // Pass p starts at row start[p] and steps by step[p]; for height 5 the order is 0, 4, 2, 1, 3.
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
    // This is the minimum code size byte; at the end of the data nothing more is read and the
    // pixels keep their fill.
    const int m = in.Get();
    if (m < 0)
        return;
    // Gather the sub-blocks: they are bounded by the file, so a lying length
    // takes only what is there.
    std::vector<uint8_t> data;
    bool terminated = false;
    while (true) {
        const int len = in.Get();
        if (len < 0)
            break;
        if (len == 0) {
            terminated = true;
            break;
        }
        size_t n = size_t(len);
        if (n > in.Left()) {
            if (warn)
                warn("Premature end of data");
            n = in.Left();
        }
        data.insert(data.end(), in.data + in.pos, in.data + in.pos + n);
        in.pos += n;
    }
    (void)terminated;
    // These checks come after the gathering, so the reader still moves past the image data when
    // the frame is skipped.
    if (width <= 0 || height <= 0)
        return;
    if (m > 11) {
        // Codes would be wider than the 4096-entry table allows.
        if (warn)
            warn("Invalid GIF data");
        return;
    }
    // For m = 8, clear is 256, end is 257, the first free entry is 258 and codes start at 9 bits.
    const int clear = 1 << m;
    const int endCode = clear + 1;
    // The tables are per thread and reset on each call. Entries below clear are single-byte roots
    // of length 1; later entries start at length 0, which the circularity check relies on.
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
    if (interlaced) {
        // The copy starts from the fill values, so pixels the data never reach keep them after the
        // rows are moved.
        seqStore.assign(pixels, pixels + total);
        seq = seqStore.data();
    }

    size_t out = 0;
    size_t bytePos = 0;
    uint32_t acc = 0;
    int bits = 0;
    int codeSize = m + 1;
    int nextFree = clear + 2;
    int limit = 2 * clear;
    int old = -1;
    bool underRun = false;
    while (out < total) {
        // The accumulator is refilled a byte at a time, because codes are packed least significant
        // bit first.
        while (bits < codeSize && bytePos < data.size()) {
            acc |= uint32_t(data[bytePos++]) << bits;
            bits += 8;
        }
        // The data ran out before a whole code, so decoding stops and the under-run is reported
        // after the loop.
        if (bits < codeSize) {
            underRun = true;
            break;
        }
        int code = int(acc & ((1u << codeSize) - 1));
        acc >>= codeSize;
        bits -= codeSize;
        // A clear code resets the code width and the next free entry; old table entries are simply
        // overwritten later.
        if (code == clear) {
            codeSize = m + 1;
            nextFree = clear + 2;
            limit = 2 * clear;
            old = -1;
            continue;
        }
        if (code == endCode)
            break;
        // The first code after a clear must be a root and adds no entry.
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
        // This is the code being defined right now: its string is the previous string plus that
        // string's own first byte.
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
        // Bytes past room are not written, so a string running over the frame's end is cut while
        // its chain is still walked and checked.
        const size_t room = total - out;
        int c = strCode;
        size_t pos = size_t(len) - 1;
        // The prefix chain is walked from the last byte back, and each step writes one suffix. The
        // root left at the end is the byte at pos 0, and a self-link or an over-long chain counts
        // as a loop.
        for (int guard = 0; c >= clear; ++guard) {
            if (guard > 4096 || prefix[c] == c)
                throw std::runtime_error("Circular decoder table entry");
            if (pos < room)
                seq[out + pos] = suffix[c];
            c = prefix[c];
            --pos;
        }
        // The chain must match the recorded length exactly: a short chain leaves pos above 0, and
        // a long one wraps it.
        if (pos != 0)
            throw std::runtime_error("Circular decoder table entry");
        if (room > 0)
            seq[out] = uint8_t(c);
        if (kwk && size_t(len) < room)
            seq[out + size_t(len)] = first;
        out += std::min(need, room);
        // The new entry is the previous string plus the current string's first byte. Once 4096
        // entries exist, the table stops growing until a clear code.
        if (nextFree <= 4095) {
            prefix[nextFree] = uint16_t(old);
            suffix[nextFree] = first;
            firstOf[nextFree] = firstOf[old];
            length[nextFree] = uint16_t(std::min(4095, length[old] + 1));
            ++nextFree;
            // The width grows once the next entry needs another bit. With m = 8 it goes from 9 to
            // 10 bits when entry 512 is reached, and never beyond 12.
            if (nextFree >= limit && limit <= 4095) {
                limit *= 2;
                ++codeSize;
            }
        }
        // The next entry builds on the code as read, not on the old code that stood in for it.
        old = incoming;
    }
    if (underRun && warn)
        warn("Decoder bit buffer under-run");
    // Row i of the decoded sequence belongs at frame row rows[i].
    if (interlaced) {
        const std::vector<int> rows = RowOrder(height, true);
        for (int i = 0; i < height; ++i)
            std::memcpy(pixels + size_t(rows[size_t(i)]) * size_t(width), seq + size_t(i) * size_t(width),
                        size_t(width));
    }
}

namespace {

// Collects bytes into a 255-byte chunk and writes each full chunk to out_ after its length byte,
// as GIF data sub-blocks require; a partial chunk waits for Flush.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint8_t b)
    {
        chunk_[fill_++] = b;
        if (fill_ == 255)
            Flush();
    }
    void Flush()
    {
        if (fill_ == 0)
            return;
        out_.push_back(uint8_t(fill_));
        out_.insert(out_.end(), chunk_, chunk_ + fill_);
        fill_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint8_t chunk_[255];
    int fill_ = 0;
};

constexpr int kHashSize = 8009;

// Keys stay below 2^20, and the result is always a slot index below kHashSize.
int HashOf(uint32_t key) { return int((key ^ (key >> 4)) % kHashSize); }
// The probe doubles the slot modulo kHashSize. For h = 100 this gives 100 − 7909 = −7809, plus
// 8009 is 200; slot 0 moves to the last slot instead of staying put.
int NextProbe(int h)
{
    if (h == 0)
        return kHashSize - 1;
    int n = h - (kHashSize - h);
    return n < 0 ? n + kHashSize : n;
}

} // namespace

void EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                 const uint8_t* pixels, int colourCount)
{
    // The minimum code size is kept between 2 and 8 and written as the first byte.
    if (minCodeSize < 2)
        minCodeSize = 2;
    if (minCodeSize > 8)
        minCodeSize = 8;
    out.push_back(uint8_t(minCodeSize));
    const int clear = 1 << minCodeSize;
    const int endCode = clear + 1;
    const int startSize = minCodeSize + 1;
    int codeSize = startSize;
    // codeLimit is the highest code that fits the current width.
    int codeLimit = (1 << startSize) - 1;
    int nextFree = clear + 2;
    bool justCleared = false;
    uint32_t bucket = 0;
    int bitCount = 0;
    Writer w(out);
    // Packs a code at the current width, least significant bit first. The width changes only after
    // the code is written, so a clear code still goes out at the old width. At 12 bits, codeLimit
    // 4096 stops further growth.
    auto emit = [&](int code) {
        bucket |= uint32_t(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            w.Put(uint8_t(bucket & 0xFF));
            bucket >>= 8;
            bitCount -= 8;
        }
        // The end code flushes the last partial byte.
        if (code == endCode && bitCount > 0) {
            w.Put(uint8_t(bucket & 0xFF));
            bucket = 0;
            bitCount = 0;
        }
        if (justCleared) {
            codeSize = startSize;
            codeLimit = (1 << startSize) - 1;
            justCleared = false;
        } else if (nextFree > codeLimit && codeSize < 12) {
            ++codeSize;
            codeLimit = codeSize == 12 ? 4096 : (1 << codeSize) - 1;
        }
    };
    // Each slot holds the key in its upper 20 bits and the code in its lower 12; all ones marks an
    // empty slot.
    std::vector<uint32_t> table(kHashSize, 0xFFFFFFFFu);
    auto emitClear = [&]() {
        justCleared = true;
        emit(clear);
        std::fill(table.begin(), table.end(), 0xFFFFFFFFu);
        nextFree = clear + 2;
    };
    const size_t total = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (pixels && total > 0) {
        const std::vector<int> rows = RowOrder(height, interlaced);
        auto pixelAt = [&](size_t i) {
            // The i-th pixel in coding order comes from row rows[i / width], so an interlaced
            // frame is coded pass by pass.
            const size_t row = size_t(rows[i / size_t(width)]);
            const uint8_t p = pixels[row * size_t(width) + i % size_t(width)];
            if (p >= colourCount)
                throw std::runtime_error("Color not in color table");
            return int(p);
        };
        // Encoding starts with a clear code; prefix holds the code of the longest string matched
        // so far.
        emitClear();
        int prefix = pixelAt(0);
        for (size_t i = 1; i < total; ++i) {
            const int p = pixelAt(i);
            // The key pairs the current string's code with the next pixel; prefix 300 and pixel 7
            // give 76807.
            const uint32_t key = uint32_t(prefix) * 256u + uint32_t(p);
            int h = HashOf(key);
            int found = -1;
            while (table[size_t(h)] < 0xFFFFF000u) {
                if ((table[size_t(h)] >> 12) == key) {
                    found = int(table[size_t(h)] & 0xFFF);
                    break;
                }
                h = NextProbe(h);
            }
            // A known string extends the match; otherwise the match is written and the new pixel
            // starts the next one.
            if (found >= 0) {
                prefix = found;
                continue;
            }
            emit(prefix);
            prefix = p;
            // With the table full, a clear code goes out instead of a new entry and the table
            // starts over.
            if (nextFree > 4094) {
                emitClear();
            } else {
                table[size_t(h)] = (key << 12) | uint32_t(nextFree & 0xFFF);
                ++nextFree;
            }
        }
        emit(prefix);
    }
    // A frame without pixels still gets the end code and the terminator.
    emit(endCode);
    w.Flush();
    // A zero-length sub-block ends the data.
    out.push_back(0);
}

} // namespace gif
