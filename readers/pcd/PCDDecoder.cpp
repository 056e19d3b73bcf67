/*
 * Adds Huffman-coded residuals to Photo-CD planes that the reader has already filled. DecodeBlock
 * reads one or three code tables and then the coded rows from FSourceStream through a BitWindow.
 * Each row opens with a marker giving its row number and plane, and each decoded value is added,
 * clamped to 0..255, to the next byte of that row. A marker whose row number equals h ends
 * decoding.
 */
#include "PCDDecoder.h"

#include <algorithm>
#include <vector>

namespace {

// code is left-aligned in the top bits, and mask covers its top length bits, so a length of 3
// gives 0xE0000000.
struct Entry {
    uint32_t code;
    uint32_t mask;
    int length;
    int value;
};

// A 32-bit window on the data: its top bit is the next one to decode, and
// new bytes come in at the bottom.
class BitWindow {
public:
    explicit BitWindow(TExtStream& s) : stream_(s), buffer_(2048) {}
    uint32_t acc = 0;
    // Drops n bits off the top and refills until more than 24 bits are valid. Starting from 32
    // zero bits, Shift(8) loads the first byte into bits 0..7. So after a whole-byte shift, the
    // low n bits hold the next n bits of data.
    void Shift(int n)
    {
        acc = n >= 32 ? 0 : acc << n;
        count_ -= n;
        while (count_ <= 24) {
            acc |= uint32_t(NextByte()) << (24 - count_);
            count_ += 8;
        }
    }

private:
    uint8_t NextByte()
    {
        if (pos_ >= len_) {
            len_ = stream_.Read(buffer_.data(), buffer_.size());
            pos_ = 0;
            if (len_ == 0)
                throw EReadError("Stream read error");
        }
        return buffer_[pos_++];
    }
    TExtStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, len_ = 0;
    int count_ = 32;
};

void Synchronise(BitWindow& w)
{
    // Whole bytes are skipped first until bits 12..23 are all ones, then single bits until the top
    // 24 bits are 0xFFFFFE.
    while (((w.acc >> 12) & 0xFFF) != 0xFFF)
        w.Shift(8);
    while ((w.acc >> 8) != 0xFFFFFE)
        w.Shift(1);
}

} // namespace

void TPCDDecoder::DecodeBlock(const uint8_t*& source, uint8_t*&, int32_t packedSize, int32_t unpackedSize)
{
    if (!source || !FSourceStream || packedSize <= 0 || unpackedSize <= 0)
        return;
    const TPCDPlanes& planes = *reinterpret_cast<const TPCDPlanes*>(source);
    const uint32_t w = uint32_t(packedSize), h = uint32_t(unpackedSize);
    BitWindow win(*FSourceStream);

    // Widths up to 1536 have only a luma table, so a chroma row then aborts.
    const int tableCount = w <= 1536 ? 1 : 3;
    std::vector<Entry> tables[3];
    for (int t = 0; t < tableCount; ++t) {
        win.Shift(8);
        const int entries = int(win.acc & 0xFF) + 1;
        for (int e = 0; e < entries; ++e) {
            win.Shift(8);
            const int length = int(win.acc & 0xFF) + 1;
            if (length > 16)
                return; // a broken table: nothing is decoded
            win.Shift(16);
            const uint32_t code = (win.acc & 0xFFFF) << 16;
            win.Shift(8);
            // Values are signed, so 0xFF adds -1.
            const int value = int(int8_t(uint8_t(win.acc & 0xFF)));
            const uint32_t mask = ~uint32_t(0) << (32 - length);
            tables[t].push_back(Entry{code, mask, length, value});
        }
    }
    win.Shift(16);
    win.Shift(16);
    Synchronise(win);

    uint8_t* row = nullptr;
    size_t rowRoom = 0;
    uint32_t written = 0;
    const std::vector<Entry>* table = &tables[0];
    for (;;) {
        if ((win.acc >> 8) == 0xFFFFFE) {
            win.Shift(16);
            // After this shift, the 13 bits from bit 9 hold the row number. Rows of type 2 and 3
            // are chroma rows at half that number.
            const uint32_t r = (win.acc >> 9) & 0x1FFF;
            if (r == h)
                return;
            win.Shift(8);
            const unsigned type = win.acc >> 30;
            win.Shift(16);
            int plane;
            uint32_t planeRow;
            switch (type) {
            case 0: plane = 0; planeRow = r; break;
            case 2: plane = 1; planeRow = r / 2; break;
            case 3: plane = 2; planeRow = r / 2; break;
            default: throw EAbort();
            }
            if (plane > 0 && tableCount == 1)
                throw EAbort();
            table = &tables[plane];
            // A row outside its plane is decoded but stored nowhere.
            const size_t start = size_t(planeRow) * w;
            if (planes.Plane[plane] && r < h && start < planes.Size[plane]) {
                row = planes.Plane[plane] + start;
                rowRoom = std::min<size_t>(w, planes.Size[plane] - start);
            } else {
                row = nullptr;
                rowRoom = 0;
            }
            written = 0;
            continue;
        }
        const Entry* hit = nullptr;
        for (const Entry& e : *table)
            if ((win.acc & e.mask) == e.code) {
                hit = &e;
                break;
            }
        if (!hit) {
            // With no match, the rest of the row is lost up to the next marker.
            Synchronise(win);
            continue;
        }
        if (row && written < rowRoom) {
            row[written] = uint8_t(std::clamp(int(row[written]) + hit->value, 0, 255));
        }
        ++written;
        win.Shift(hit->length);
    }
}
