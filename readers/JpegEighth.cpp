#include "JpegEighth.h"

#include "JpegErrorManager.h"
#include "qel_contract.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// --- Huffman tables ---------------------------------------------------------------

constexpr int kLookBits = 9;
constexpr int kSkipBits = 10;
constexpr uint16_t kSkipEnd = 1 << 11; // the block's last coefficient


// One table of a scan, for decoding: codes of up to kLookBits bits are found
// in `fast` by the next kLookBits bits of the stream (length << 8 | symbol;
// 0 for a longer code or no code), longer ones by their length's largest
// code, as the standard's decoding procedure does.
struct THuffman {
    uint16_t fast[1 << kLookBits] = {};
    int32_t maxcode[18] = {};  // largest code of each length, -1 for none
    int32_t valoffset[17] = {}; // symbol index of a code = code + valoffset
    uint8_t symbols[256] = {};
    // AC coefficients are skipped, not kept: by the next kSkipBits bits,
    // the bits a code and its value take together (low 5 bits), how far it
    // moves in the block (next 6 bits) or kSkipEnd; 0 when they take more.
    uint16_t skip[1 << kSkipBits] = {};
};

// False for a table the library would refuse (too many codes, codes that
// overflow their length, a DC category past 15).
bool MakeHuffman(const JHUFF_TBL* table, bool dc, THuffman& h)
{
    if (!table)
        return false;
    int sizes[257];
    int count = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = table->bits[len];
        if (n < 0 || count + n > 256)
            return false;
        for (int i = 0; i < n; ++i)
            sizes[count++] = len;
    }
    sizes[count] = 0;
    uint32_t codes[256];
    uint32_t code = 0;
    int len = sizes[0];
    for (int p = 0; sizes[p];) {
        while (sizes[p] == len)
            codes[p++] = code++;
        if (code >= (1u << len))
            return false;
        code <<= 1;
        ++len;
    }
    for (int p = 0, l = 1; l <= 16; ++l) {
        const int n = table->bits[l];
        if (n) {
            h.valoffset[l] = p - int32_t(codes[p]);
            p += n;
            h.maxcode[l] = int32_t(codes[p - 1]);
        } else {
            h.maxcode[l] = -1;
        }
    }
    h.maxcode[17] = 0x7FFFFFFF;
    for (int p = 0; p < count; ++p) {
        const uint8_t symbol = table->huffval[p];
        if (dc && symbol > 15)
            return false;
        h.symbols[p] = symbol;
        if (sizes[p] <= kLookBits) {
            const int spare = kLookBits - sizes[p];
            const uint32_t first = codes[p] << spare;
            for (uint32_t i = 0; i < (1u << spare); ++i)
                h.fast[first + i] = uint16_t(sizes[p] << 8 | symbol);
        }
        const int run = symbol >> 4, bits = symbol & 15;
        if (!dc && sizes[p] + bits <= kSkipBits) {
            // A zero size ends the block unless it is the run of sixteen zeros.
            const uint16_t move = bits ? uint16_t((run + 1) << 5) : run == 15 ? uint16_t(16 << 5) : kSkipEnd;
            const int spare = kSkipBits - sizes[p];
            const uint32_t first = codes[p] << spare;
            for (uint32_t i = 0; i < (1u << spare); ++i)
                h.skip[first + i] = uint16_t(move | (sizes[p] + bits));
        }
    }
    return true;
}

// --- the bit stream ------------------------------------------------------------

// The scan's bits from some byte on, with the stuffed zero after each 0xFF
// taken out (and the fill bytes of a run of 0xFF). At a marker, or at the
// end of the data, zeros follow, as the library gives them. Positions count
// the bits loaded since the start (a stuffed pair counts 8): two readers
// that started at different bytes can compare positions past a byte both
// have loaded, `anchor`, by the count each had loaded when it reached that
// byte.
struct TBits {
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    const uint8_t* anchor = nullptr;
    uint64_t acc = 0; // the bits loaded and not used, first bit highest
    int count = 0;    // how many
    uint64_t loaded = 0;
    int64_t anchorLoaded = -1; // `loaded` as p reached the anchor
    int64_t endLoaded = -1;    // `loaded` as the data ended (a marker or the end)
    int endMarker = -1;        // the code of the marker it ended at

    TBits(const uint8_t* from, const uint8_t* to, const uint8_t* next) : p(from), end(to), anchor(next) {}

    uint64_t Used() const { return loaded - uint64_t(count); }
    bool PastEnd() const { return endLoaded >= 0 && Used() > uint64_t(endLoaded); }
    bool AtEnd() const { return endLoaded >= 0 && Used() >= uint64_t(endLoaded); }

    void Fill()
    {
        // Mostly whole words at a time: eight bytes with no 0xFF among them.
        if (endLoaded < 0 && end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            w = __builtin_bswap64(w);
            const uint64_t x = ~w;
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                const int n = (64 - count) >> 3; // whole bytes that fit
                if (anchorLoaded < 0 && anchor >= p && anchor < p + n)
                    anchorLoaded = int64_t(loaded) + (anchor - p) * 8;
                acc |= (w >> (64 - 8 * n)) << (64 - count - 8 * n);
                p += n;
                count += 8 * n;
                loaded += uint64_t(8 * n);
                return;
            }
        }
        while (count <= 56) {
            if (p == anchor && anchorLoaded < 0)
                anchorLoaded = int64_t(loaded);
            uint32_t b = 0;
            if (p < end && endLoaded < 0) {
                b = *p;
                // 0xFF bytes may repeat before their stuffed zero (fill
                // bytes), as before a marker.
                const uint8_t* q = p + 1;
                while (b == 0xFF && q < end && *q == 0xFF)
                    ++q;
                if (b != 0xFF) {
                    ++p;
                } else if (q < end && *q == 0) {
                    p = q + 1;
                } else {
                    b = 0;
                    endLoaded = int64_t(loaded);
                    endMarker = q < end ? *q : -1;
                }
            } else if (endLoaded < 0) {
                endLoaded = int64_t(loaded);
            }
            acc |= uint64_t(b) << (56 - count);
            count += 8;
            loaded += 8;
        }
    }
    // The next n bits (1..16), used.
    uint32_t Take(int n)
    {
        const uint32_t v = uint32_t(acc >> (64 - n));
        acc <<= n;
        count -= n;
        return v;
    }
    // The next symbol of the table. Bits that are no code count as the
    // library counts them: seventeen bits used, and the symbol 0.
    int Decode(const THuffman& h)
    {
        const uint16_t e = h.fast[acc >> (64 - kLookBits)];
        if (e) {
            const int len = e >> 8;
            acc <<= len;
            count -= len;
            return e & 0xFF;
        }
        for (int len = kLookBits + 1; len <= 16; ++len) {
            const int32_t code = int32_t(acc >> (64 - len));
            if (code <= h.maxcode[len]) {
                acc <<= len;
                count -= len;
                return h.symbols[code + h.valoffset[len]];
            }
        }
        acc <<= 17;
        count -= 17;
        return 0;
    }
};

// --- decoding a piece ------------------------------------------------------------

// Where a block begins: the bit, relative to the piece's first byte, and the
// block's place in its MCU.
struct TMark {
    uint32_t bit;
    uint8_t place;
};

struct TScan {
    int components = 0;             // blocks per MCU: one per component
    const THuffman* dc[3] = {};
    const THuffman* ac[3] = {};
    uint64_t blocks = 0;            // in the whole scan
    // Every component codes with the same tables (RGB files often do): a
    // block's place in its MCU then changes nothing in the decoding, and
    // two decodings meet at the same bit whatever place each counts.
    bool placesAlike = false;
};

// Blocks marked at a piece's start for the piece before to meet.
constexpr size_t kMarks = 8192;

struct TPiece {
    const uint8_t* from = nullptr;
    const uint8_t* to = nullptr; // the next piece's first byte
    std::vector<int16_t> dc;     // the DC difference of each block decoded
    std::vector<TMark> marks;    // where the first blocks began
    size_t firstOverrun = SIZE_MAX; // the first block that ran past the data's end
    // The decoder as the piece's own decoding stopped, at a block boundary.
    std::unique_ptr<TBits> bits;
    int place = 0;
    bool ended = false; // the data ended within the piece's decoding
    // Where this piece's decoding met a later piece's: its own block
    // `stop` is that piece's block `metAt`.
    size_t stop = SIZE_MAX;
    size_t met = SIZE_MAX;
    size_t metAt = 0;
};

// One block at the reader: its DC difference.
int16_t DecodeBlock(TBits& b, const THuffman& dc, const THuffman& ac)
{
    if (b.count < 32)
        b.Fill();
    int s = b.Decode(dc);
    int32_t d = 0;
    if (s) {
        if (b.count < 32)
            b.Fill();
        const uint32_t r = b.Take(s);
        d = r < (1u << (s - 1)) ? int32_t(r) - int32_t((1u << s) - 1) : int32_t(r);
    }
    for (int k = 1; k < 64;) {
        if (b.count < 32)
            b.Fill();
        const uint16_t e = ac.skip[b.acc >> (64 - kSkipBits)];
        if (e) {
            const int used = e & 31;
            b.acc <<= used;
            b.count -= used;
            if (e & kSkipEnd)
                break;
            k += (e >> 5) & 63;
            continue;
        }
        s = b.Decode(ac);
        const int run = s >> 4;
        s &= 15;
        if (s) {
            k += run + 1;
            b.acc <<= s;
            b.count -= s;
        } else if (run == 15) {
            k += 16;
        } else {
            break;
        }
    }
    return int16_t(d);
}

// Decodes one block into the piece.
void NextBlock(TPiece& piece, TBits& b, const TScan& scan)
{
    const size_t index = piece.dc.size();
    piece.dc.push_back(DecodeBlock(b, *scan.dc[piece.place], *scan.ac[piece.place]));
    piece.place = piece.place + 1 == scan.components ? 0 : piece.place + 1;
    if (b.PastEnd())
        piece.firstOverrun = std::min(piece.firstOverrun, index);
}

// The piece's own decoding: from its first byte to the first block boundary
// past the next piece's first byte, or to the end of the data.
void DecodePiece(TPiece& piece, const uint8_t* end, const TScan& scan)
{
    // The last piece has no next one to meet: it decodes to the end.
    piece.bits = std::make_unique<TBits>(piece.from, end, piece.to == end ? nullptr : piece.to);
    TBits& b = *piece.bits;
    piece.dc.reserve(size_t(piece.to - piece.from) / 4);
    piece.marks.reserve(kMarks);
    const size_t cap = size_t(scan.blocks) + kMarks + 16;
    b.Fill();
    while (true) {
        if (b.anchorLoaded >= 0 && b.Used() >= uint64_t(b.anchorLoaded))
            return;
        if (b.AtEnd() || piece.dc.size() >= cap) {
            piece.ended = true;
            return;
        }
        if (piece.marks.size() < kMarks)
            piece.marks.push_back(TMark{uint32_t(b.Used()), uint8_t(piece.place)});
        NextBlock(piece, b, scan);
    }
}

// The piece's decoding goes on into the next piece until a block begins at a
// bit and a place where one of the next piece's first blocks began. Where it
// does not (a decoding from a wrong start can keep in step at the bit but
// not at the place, when the components' tables code alike), it goes on
// through that piece to meet the one after, and so on to the end of the data.
void MeetNext(std::vector<TPiece>& pieces, size_t index, const TScan& scan)
{
    TPiece& piece = pieces[index];
    TBits& b = *piece.bits;
    for (size_t n = index + 1; n < pieces.size() && !piece.ended; ++n) {
        const std::vector<TMark>& marks = pieces[n].marks;
        const uint64_t base = uint64_t(b.anchorLoaded);
        for (size_t j = 0;;) {
            if (b.AtEnd()) {
                piece.ended = true;
                return;
            }
            const uint64_t at = b.Used() - base;
            while (j < marks.size() && marks[j].bit < at)
                ++j;
            if (j == marks.size())
                break;
            if (marks[j].bit == at && (scan.placesAlike || marks[j].place == piece.place)) {
                piece.stop = piece.dc.size();
                piece.met = n;
                piece.metAt = j;
                return;
            }
            NextBlock(piece, b, scan);
        }
        // On to the first block boundary past the piece after it (or to the
        // end, when the reader is past that piece's first byte already).
        b.anchor = n + 1 < pieces.size() ? pieces[n + 1].from : nullptr;
        b.anchorLoaded = -1;
        while (!(b.anchorLoaded >= 0 && b.Used() >= uint64_t(b.anchorLoaded))) {
            if (b.AtEnd()) {
                piece.ended = true;
                return;
            }
            NextBlock(piece, b, scan);
        }
    }
}

// --- samples -------------------------------------------------------------------

// The library's range limit after its inverse DCT: a value of v comes out as
// limit[v & 1023], 128 added and clamped, wrapping beyond +-512 as its table
// does.
struct TLimits {
    uint8_t idct[1024];
    int16_t crR[256], cbB[256];
    int32_t crG[256], cbG[256];
    TLimits()
    {
        for (int i = 0; i < 1024; ++i)
            idct[i] = uint8_t(i < 128 ? i + 128 : i < 512 ? 255 : i < 896 ? 0 : i - 896);
        // Its YCbCr to RGB tables: 16 fraction bits, rounded as it rounds.
        constexpr int kBits = 16;
        constexpr int32_t kHalf = 1 << (kBits - 1);
        const auto fix = [](double x) { return int32_t(x * (1 << kBits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int32_t x = i - 128;
            crR[i] = int16_t((fix(1.40200) * x + kHalf) >> kBits);
            cbB[i] = int16_t((fix(1.77200) * x + kHalf) >> kBits);
            crG[i] = -fix(0.71414) * x;
            cbG[i] = -fix(0.34414) * x + kHalf;
        }
    }
};

const TLimits& Limits()
{
    static const TLimits limits;
    return limits;
}

inline uint8_t Clamp(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Runs f(0) ... f(n - 1) on up to `threads` threads.
template <typename F>
void ForEach(int n, int threads, const F& f)
{
    threads = std::min(threads, n);
    if (threads <= 1) {
        for (int i = 0; i < n; ++i)
            f(i);
        return;
    }
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < n; i = next++)
            f(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

} // namespace

QelImage* DecodeJpegEighth(const uint8_t* data, size_t size, const TJpegEighthOptions& options)
{
    if (!data || size < 4)
        return nullptr;
    // The header, read by the library: the tables, the components, where
    // the scan's bytes begin.
    TJpegDecompress h;
    h.cinfo.err = StandardJpegErrors(h.err);
    if (setjmp(h.err.jump))
        return nullptr;
    jpeg_create_decompress(&h.cinfo);
    h.created = true;
    jpeg_mem_src(&h.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&h.cinfo, TRUE) != JPEG_HEADER_OK)
        return nullptr;
    const jpeg_decompress_struct& c = h.cinfo;
    const int n = c.num_components;
    const bool grey = n == 1 && c.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = n == 3 && c.jpeg_color_space == JCS_YCbCr;
    const bool rgb = n == 3 && c.jpeg_color_space == JCS_RGB;
    if ((!grey && !ycc && !rgb) || c.progressive_mode || c.arith_code || c.data_precision != 8 ||
        c.restart_interval != 0 || c.comps_in_scan != n || c.image_width == 0 || c.image_height == 0)
        return nullptr;
    // Colour with every component sampled once per MCU (no subsampling).
    if (n > 1 && (c.max_h_samp_factor != 1 || c.max_v_samp_factor != 1))
        return nullptr;
    const int width = int((c.image_width + 7) / 8), height = int((c.image_height + 7) / 8);
    TScan scan;
    scan.components = n;
    scan.blocks = uint64_t(width) * uint64_t(height) * uint64_t(n);
    std::vector<THuffman> tables(size_t(2 * n));
    int quant[3] = {};
    int order[3] = {}; // the scan's components in the frame's order
    for (int i = 0; i < n; ++i) {
        const jpeg_component_info* comp = c.cur_comp_info[i];
        if (!comp || comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
            comp->ac_tbl_no >= NUM_HUFF_TBLS || comp->quant_tbl_no < 0 || comp->quant_tbl_no >= NUM_QUANT_TBLS)
            return nullptr;
        if (!MakeHuffman(c.dc_huff_tbl_ptrs[comp->dc_tbl_no], true, tables[size_t(2 * i)]) ||
            !MakeHuffman(c.ac_huff_tbl_ptrs[comp->ac_tbl_no], false, tables[size_t(2 * i + 1)]))
            return nullptr;
        scan.dc[i] = &tables[size_t(2 * i)];
        scan.ac[i] = &tables[size_t(2 * i + 1)];
        const JQUANT_TBL* q = c.quant_tbl_ptrs[comp->quant_tbl_no];
        // Its multiplier is a short: a larger step would wrap there.
        if (!q || q->quantval[0] > 32767)
            return nullptr;
        quant[i] = q->quantval[0];
        order[i] = int(comp - c.comp_info);
        if (order[i] < 0 || order[i] >= n)
            return nullptr;
    }

    scan.placesAlike = true;
    for (int i = 1; i < n; ++i)
        scan.placesAlike = scan.placesAlike && c.cur_comp_info[i]->dc_tbl_no == c.cur_comp_info[0]->dc_tbl_no &&
                           c.cur_comp_info[i]->ac_tbl_no == c.cur_comp_info[0]->ac_tbl_no;

    const uint8_t* scanStart = c.src->next_input_byte;
    const uint8_t* end = data + size;
    const size_t bytes = size_t(end - scanStart);
    // Half the cores by default: the decode runs while the program builds
    // its windows and reads the full picture, and one thread gains nothing
    // over the library.
    const int threads = options.threads > 0
                            ? options.threads
                            : std::min(int(std::thread::hardware_concurrency()) / 2, 4);
    if (threads < 2 && options.threads <= 0)
        return nullptr;
    // Pieces of a few hundred kilobytes at least: a piece must hold far more
    // than the blocks it marks. A few pieces per thread even out threads
    // that the rest of the program keeps busy.
    const size_t minPiece = options.pieceBytes ? options.pieceBytes : size_t(256) << 10;
    if (bytes < 2 * minPiece && !options.pieceBytes)
        return nullptr;
    const size_t pieceCount = std::clamp<size_t>(bytes / minPiece, 1, size_t(threads) * 3);
    std::vector<TPiece> pieces(pieceCount);
    for (size_t i = 0; i < pieceCount; ++i) {
        const uint8_t* from = scanStart + bytes * i / pieceCount;
        // Never between a 0xFF and its stuffed zero.
        while (i > 0 && from < end && from[-1] == 0xFF)
            ++from;
        pieces[i].from = from;
    }
    for (size_t i = 0; i < pieceCount; ++i)
        pieces[i].to = i + 1 < pieceCount ? std::max(pieces[i + 1].from, pieces[i].from) : end;

    ForEach(int(pieceCount), threads, [&](int i) { DecodePiece(pieces[size_t(i)], end, scan); });
    ForEach(int(pieceCount) - 1, threads, [&](int i) { MeetNext(pieces, size_t(i), scan); });

    // The blocks that count: from the first piece's start, each piece's from
    // where the one before met it to where it met a later one, up to the
    // piece in which the data ended.
    struct TRun {
        const TPiece* piece;
        size_t from, to;
        uint64_t first; // the scan's block index of `from`
    };
    std::vector<TRun> runs;
    uint64_t total = 0;
    size_t at = 0, from = 0;
    while (true) {
        const TPiece& p = pieces[at];
        if (p.stop == SIZE_MAX && !p.ended)
            return nullptr; // it met nothing before the end of the data
        size_t to = p.stop != SIZE_MAX ? p.stop : p.dc.size();
        if (to < from)
            return nullptr;
        if (total < scan.blocks) {
            to = size_t(std::min<uint64_t>(to, from + (scan.blocks - total)));
            if (p.firstOverrun >= from && p.firstOverrun < to)
                return nullptr; // the scan has too few bits: the library fills them its way
            runs.push_back(TRun{&p, from, to, total});
            total += to - from;
        }
        if (p.stop == SIZE_MAX)
            break;
        from = p.metAt;
        at = p.met;
    }
    // The scan must end at the end of the picture, as the library reads the
    // marker that follows it and fails on any other there (a scan that runs
    // into the end of the file it fills with a warning).
    if (total < scan.blocks || pieces[at].bits->endMarker != 0xD9)
        return nullptr;

    // Each run's DC predictors at its start.
    // In unsigned arithmetic, which wraps as the library's does.
    std::vector<std::array<uint32_t, 3>> predictors(runs.size());
    std::array<uint32_t, 3> pred{};
    for (size_t r = 0; r < runs.size(); ++r) {
        predictors[r] = pred;
        const TRun& run = runs[r];
        int place = int(run.first % uint64_t(n));
        for (size_t k = run.from; k < run.to; ++k) {
            pred[size_t(place)] += uint32_t(int32_t(run.piece->dc[k]));
            place = place + 1 == n ? 0 : place + 1;
        }
    }

    QelImage* image = qelImageCreate(width, height, grey ? 8 : 24);
    if (!image)
        return nullptr;
    if (grey) {
        image->colorCount = 256;
        for (int i = 0; i < 256; ++i)
            image->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    const TLimits& lim = Limits();
    // The samples, each in its pixel's byte of the component (converted in
    // place below): the library's 1 x 1 inverse DCT.
    const int stride = grey ? 1 : 3;
    ForEach(int(runs.size()), threads, [&](int r) {
        const TRun& run = runs[size_t(r)];
        std::array<uint32_t, 3> p = predictors[size_t(r)];
        uint64_t block = run.first;
        uint64_t mcu = block / uint64_t(n);
        int place = int(block % uint64_t(n));
        int x = int(mcu % uint64_t(width)), y = int(mcu / uint64_t(width));
        uint8_t* row = qelImageRow(image, y);
        for (size_t k = run.from; k < run.to; ++k) {
            p[size_t(place)] += uint32_t(int32_t(run.piece->dc[k]));
            const int32_t coefficient = int16_t(uint16_t(p[size_t(place)]));
            const int32_t v = (coefficient * quant[place] + 4) >> 3;
            row[x * stride + order[place]] = lim.idct[v & 1023];
            if (++place == n) {
                place = 0;
                if (++x == width) {
                    x = 0;
                    if (++y < height)
                        row = qelImageRow(image, y);
                }
            }
        }
    });
    if (!grey) {
        // Components 0, 1, 2 of the frame to blue, green, red.
        const int bands = std::min(height, threads * 2);
        ForEach(bands, threads, [&](int band) {
            const int y0 = height * band / bands, y1 = height * (band + 1) / bands;
            for (int y = y0; y < y1; ++y) {
                uint8_t* px = qelImageRow(image, y);
                for (int x = 0; x < width; ++x, px += 3) {
                    const int c0 = px[0], c1 = px[1], c2 = px[2];
                    if (ycc) {
                        px[2] = Clamp(c0 + lim.crR[c2]);
                        px[1] = Clamp(c0 + ((lim.cbG[c1] + lim.crG[c2]) >> 16));
                        px[0] = Clamp(c0 + lim.cbB[c1]);
                    } else {
                        px[0] = uint8_t(c2);
                        px[2] = uint8_t(c0);
                        px[1] = uint8_t(c1);
                    }
                }
            }
        });
    }
    return image;
}

QelImage* ReadJpegEighth(const char* path, const TJpegEighthOptions& options)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) {
        ::close(fd);
        return nullptr;
    }
    const size_t size = size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return nullptr;
    ::madvise(map, size, MADV_WILLNEED);
    QelImage* image = DecodeJpegEighth(static_cast<const uint8_t*>(map), size, options);
    ::munmap(map, size);
    return image;
}
