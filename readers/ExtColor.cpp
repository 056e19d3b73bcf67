/*
 * Converts rows of samples between pixel schemes and depths, and builds palettes for indexed and
 * grey images. The setters only record a change and mark the manager stale. The next ConvertPixels
 * call runs ChooseRowProc, which checks the scheme pair, syncs the alpha flags, builds chroma
 * tables when needed and picks one row routine that later calls dispatch to. Row routines read
 * samples through SampleWalker or FieldReader and write through PutField or PutRGB. The source
 * advances only for pixels the mask selects, while the target moves for every pixel. SetGammas
 * fills the gamma map that the colour, palette and grey routines read.
 */
#include "ExtColor.h"

#include "TavixSysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kDepthError = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
const char* const kCountError = "Sample count per pixel does not correspond to the given color scheme.";
const char* const kIndexedError = "Conversion between indexed and non-indexed pixel formats is not supported.";
const char* const kNoMethodError = "Color conversion failed. Could not find a proper method.";
const char* const kSubsamplingError = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
const char* const kVerticalError = "Vertical subsampling value must be <= horizontal subsampling value.";

// Example: k = 0 tests 0x80 and k = 9 tests 0x40; the pattern repeats every eight pixels.
inline bool Selected(uint8_t mask, uint32_t k) { return (mask >> (7 - (k & 7))) & 1; }

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// Loads through memcpy so that 16-bit samples may sit at any address; the result is in host byte
// order, and Swap16 is applied separately when the flags ask for it.
inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Grey counts with indexed here, so ChooseRowProc refuses grey to colour as well as indexed to
// colour.
bool IsIndexedSide(TPixelScheme s) { return s == psIndexed || s == psGrey || s == psGreyAlpha; }
bool IsRGBFamily(TPixelScheme s) { return s == psRGB || s == psRGBAlpha; }
bool IsBGRFamily(TPixelScheme s) { return s == psBGR || s == psBGRAlpha; }
bool Is8or16(uint8_t b) { return b == 8 || b == 16; }
bool IsSmallIndex(uint8_t b) { return b == 1 || b == 2 || b == 4 || b == 8; }

// Walks the source samples of a row: one interleaved pointer, or planes.
struct SampleWalker {
    const uint8_t* p[4] = {};
    int planes = 0;        // 0: interleaved
    int stride = 0;        // bytes from one pixel to the next (interleaved)
    int bytes = 1;         // bytes per sample
    bool swap = false;

    // With more than one source pointer, each is a plane (at most four) holding one sample per
    // pixel. Otherwise one pointer walks interleaved pixels; for example, RGBA at 16 bits gives a
    // stride of 4 x 2 = 8 bytes.
    SampleWalker(const void* const* src, int n, int samplesPerPixel, int sampleBytes, bool swapBytes)
        : bytes(sampleBytes), swap(swapBytes)
    {
        if (n > 1) {
            planes = std::min(n, 4);
            for (int i = 0; i < planes; ++i)
                p[i] = static_cast<const uint8_t*>(src[i]);
        } else {
            p[0] = static_cast<const uint8_t*>(src[0]);
            stride = samplesPerPixel * sampleBytes;
        }
    }
    // Sample s of the current pixel (a plane beyond the given ones reads 0).
    unsigned Get(int s) const
    {
        const uint8_t* q;
        if (planes) {
            if (s >= planes)
                return 0;
            q = p[s];
        } else {
            q = p[0] + s * bytes;
        }
        if (bytes == 1)
            return *q;
        const uint16_t v = Load16(q);
        return swap ? Swap16(v) : v;
    }
    void Next()
    {
        if (planes)
            for (int i = 0; i < planes; ++i)
                p[i] += bytes;
        else
            p[0] += stride;
    }
};

} // namespace

TColorManager::TColorManager() { SetGammas(1.0f, 2.2f); }

// Any depth from 1 to 16 is accepted here, and ChooseRowProc later rejects depths it has no
// routine for. Only a real change marks the manager stale, so setting the same value again costs
// no new routine choice.
void TColorManager::SetInSampleBits(uint8_t v)
{
    if (v == 0 || v > 16)
        throw EColorConversionError(kDepthError);
    if (v != FInSampleBits) {
        FInSampleBits = v;
        FStale = true;
    }
}

void TColorManager::SetOutSampleBits(uint8_t v)
{
    if (v == 0 || v > 16)
        throw EColorConversionError(kDepthError);
    if (v != FOutSampleBits) {
        FOutSampleBits = v;
        FStale = true;
    }
}

void TColorManager::SetInSampleCount(uint8_t v)
{
    if (v == 0 || v > 4)
        throw EColorConversionError(kCountError);
    if (v != FInSampleCount) {
        FInSampleCount = v;
        FStale = true;
    }
}

void TColorManager::SetOutSampleCount(uint8_t v)
{
    if (v == 0 || v > 4)
        throw EColorConversionError(kCountError);
    if (v != FOutSampleCount) {
        FOutSampleCount = v;
        FStale = true;
    }
}

void TColorManager::SetInScheme(TPixelScheme v)
{
    if (v != FInScheme) {
        FInScheme = v;
        FStale = true;
    }
}

void TColorManager::SetOutScheme(TPixelScheme v)
{
    if (v != FOutScheme) {
        FOutScheme = v;
        FStale = true;
    }
}

// Example: three samples of 5 bits give epf15bit and of 8 bits give epf24bit; two samples, or four
// below 8 bits, give epfCustom.
TExtPixelFormat TColorManager::PixelFormatOf(int side) const
{
    const uint8_t bits = side == 0 ? FInSampleBits : FOutSampleBits;
    const uint8_t count = side == 0 ? FInSampleCount : FOutSampleCount;
    if (count == 1) {
        if (bits == 1)
            return epf1bit;
        if (bits >= 2 && bits <= 4)
            return epf4bit;
        if (bits >= 8)
            return epf8bit;
        return epfCustom;
    }
    if (count == 3)
        return bits <= 5 ? epf15bit : epf24bit;
    if (count == 4 && bits >= 8)
        return epf32bit;
    return epfCustom;
}

void TColorManager::SetGammas(float fileGamma, float screenGamma)
{
    FFileGamma = fileGamma > 0 ? fileGamma : 1.0f;
    FScreenGamma = screenGamma > 0 ? screenGamma : 2.2f;
    const int n = FInSampleBits >= 8 ? 255 : (1 << FOutSampleBits) - 1;
    const int m = FOutSampleBits >= 8 ? 255 : (1 << FOutSampleBits) - 1;
    // Each entry is i/n raised to 1/(fileGamma x screenGamma), scaled to m and rounded. With the
    // defaults 1 and 2.2 and 8-bit sides, entry 128 is about 0.502^0.4545 x 255, so 186. Entries
    // above n keep their earlier values.
    const float e = 1.0f / (FFileGamma * FScreenGamma);
    for (int i = 0; i <= n && i < 256; ++i)
        FGammaMap[i] = uint8_t(std::clamp(RoundToInt32(std::pow(double(i) / n, double(e)) * m), 0, 255));
}

// Only as many weights as weightCount names are replaced, and null leaves all three. Each
// subsampling value must be 1, 2 or 4, with the vertical step no larger than the horizontal one.
void TColorManager::SetChromaParams(const float* weights, int weightCount, uint8_t horizontal, uint8_t vertical)
{
    if (weights && weightCount >= 1)
        FLumaWeights[0] = weights[0];
    if (weights && weightCount >= 2)
        FLumaWeights[1] = weights[1];
    if (weights && weightCount >= 3)
        FLumaWeights[2] = weights[2];
    auto valid = [](uint8_t v) { return v == 1 || v == 2 || v == 4; };
    if (!valid(horizontal) || !valid(vertical))
        throw EColorConversionError(kSubsamplingError);
    if (horizontal < vertical)
        throw EColorConversionError(kVerticalError);
    FChromaStepX = horizontal;
    FChromaStepY = vertical;
}

void TColorManager::BuildChromaTables()
{
    const float kr = FLumaWeights[0], kg = FLumaWeights[1], kb = FLumaWeights[2];
    // Full-range YCbCr factors from the luma weights: with 0.299, 0.587 and 0.114, red gains 1.402
    // per Cr step and blue 1.772 per Cb step, while green loses about 0.714 per Cr step and 0.344
    // per Cb step.
    const float fr = 2 - 2 * kr;
    const float fgr = kr * fr / kg;
    const float fb = 2 - 2 * kb;
    const float fgb = kb * fb / kg;
    FRedFromCr.assign(256, 0);
    FBlueFromCb.assign(256, 0);
    FGreenFromCr.assign(256, 0);
    FGreenFromCb.assign(256, 0);
    const bool ycc = FInScheme == psPhotoYCC;
    for (int i = 0; i < 256; ++i) {
        // Cr and Cb are centred on 128, or on 137 and 156 for PhotoYCC. Example: Cr = 255 gives
        // 127 x 1.402, so red gets +178 and green gets -round(127 x 0.714) = -91.
        const int vr = i - (ycc ? 137 : 128);
        const int vb = i - (ycc ? 156 : 128);
        FRedFromCr[size_t(i)] = RoundToInt32(double(vr * fr));
        FBlueFromCb[size_t(i)] = RoundToInt32(double(vb * fb));
        FGreenFromCr[size_t(i)] = -RoundToInt32(double(vr * fgr));
        FGreenFromCb[size_t(i)] = -RoundToInt32(double(vb * fgb));
    }
}

void TColorManager::ChooseRowProc()
{
    // The routine is reset first and FStale is cleared only at the end, so when the scheme check
    // throws, the next ConvertPixels call retries the choice and throws again rather than running
    // an old routine.
    FRowProc = rkNone;
    if (IsIndexedSide(FInScheme) != IsIndexedSide(FOutScheme))
        throw EColorConversionError(kIndexedError);
    auto hasAlpha = [](TPixelScheme s) { return s == psGreyAlpha || s == psRGBAlpha || s == psBGRAlpha; };
    // The alpha bit of each side's flags follows its scheme, overriding what the caller set; the
    // other flag bits are kept.
    InFlags = TSampleFlags(hasAlpha(FInScheme) ? (InFlags | sfAlpha) : (InFlags & ~sfAlpha));
    OutFlags = TSampleFlags(hasAlpha(FOutScheme) ? (OutFlags | sfAlpha) : (OutFlags & ~sfAlpha));
    const uint8_t in = FInSampleBits, out = FOutSampleBits;
    const bool outColour = IsRGBFamily(FOutScheme) || IsBGRFamily(FOutScheme);
    FTargetOrderBGR = IsBGRFamily(FOutScheme);
    // A routine is only chosen for depths it handles: a pair it would
    // leave unconverted fails loudly instead of giving a blank image.
    switch (FInScheme) {
    // Examples: 4-bit to 8-bit indices give rkIndex, 16-bit to 4-bit give rkIndex16To8, and a
    // 3-bit depth on either side gives rkNone.
    case psIndexed:
        if (in == 16 && out == 16)
            FRowProc = rkCopy16;
        else if (in == 16)
            FRowProc = IsSmallIndex(out) ? rkIndex16To8 : rkNone;
        else if (out == 16)
            FRowProc = IsSmallIndex(in) ? rkIndex8To16 : rkNone;
        else
            FRowProc = IsSmallIndex(in) && IsSmallIndex(out) ? rkIndex : rkNone;
        break;
    // Grey at depths below 16 is handled like indices. When either side is 16, the grey routine
    // runs only if both sides are 8 or 16, so 4-bit to 16-bit grey finds no routine.
    case psGrey:
        if (in != 16 && out != 16)
            FRowProc = IsSmallIndex(in) && IsSmallIndex(out) ? rkIndex : rkNone;
        else if (in >= 8 && out >= 8 && Is8or16(in) && Is8or16(out))
            FRowProc = rkGrey;
        break;
    case psGreyAlpha:
        if (Is8or16(in) && Is8or16(out))
            FRowProc = rkGrey;
        break;
    case psRGB:
    case psRGBAlpha:
    case psBGR:
    case psBGRAlpha:
        // Colour sources need a colour target and 8 or 16 bits on both sides; red and blue are
        // swapped only when the source and target families differ.
        if (outColour && Is8or16(in) && Is8or16(out)) {
            const bool inRGB = IsRGBFamily(FInScheme);
            const bool outRGB = IsRGBFamily(FOutScheme);
            FRowProc = inRGB == outRGB ? rkColourSame : rkColourSwapped;
        }
        break;
    case psCMYK:
        if (outColour && Is8or16(in) && Is8or16(out))
            FRowProc = rkCMYK;
        break;
    case psLab:
        if (outColour && Is8or16(in) && Is8or16(out))
            FRowProc = rkLab;
        break;
    case psYCbCr:
    case psPhotoYCC:
        if (outColour && Is8or16(in) && Is8or16(out)) {
            // The tables are rebuilt on every new choice because their centring depends on whether
            // the source is PhotoYCC.
            BuildChromaTables();
            FRowProc = rkChroma;
        }
        break;
    default:
        break;
    }
    FStale = false;
}

void TColorManager::ConvertPixels(const void* const* sources, int sourceCount, void* target, uint32_t count,
                                  uint8_t mask)
{
    // The unsupported-pair error comes before the null and empty checks, so it is raised even for
    // a zero-length row.
    if (FStale)
        ChooseRowProc();
    if (FRowProc == rkNone)
        throw EColorConversionError(kNoMethodError);
    if (!sources || sourceCount < 1 || !sources[0] || !target || count == 0)
        return;
    uint8_t* dst = static_cast<uint8_t*>(target);
    const uint8_t* src0 = static_cast<const uint8_t*>(sources[0]);
    switch (FRowProc) {
    case rkColourSame: RowColour(sources, sourceCount, dst, count, mask, false); break;
    case rkColourSwapped: RowColour(sources, sourceCount, dst, count, mask, true); break;
    case rkGrey: RowGrey(sources, sourceCount, dst, count, mask); break;
    case rkIndex: RowIndex(src0, dst, count, mask); break;
    case rkIndex16To8: RowIndex16To8(src0, dst, count, mask); break;
    case rkIndex8To16: RowIndex8To16(src0, dst, count, mask); break;
    case rkCopy16: RowCopy16(src0, dst, count, mask); break;
    case rkCMYK: RowCMYK(sources, sourceCount, dst, count, mask); break;
    case rkLab: RowLab(sources, sourceCount, dst, count, mask); break;
    case rkChroma: RowChroma(sources, sourceCount, dst, count, mask); break;
    case rkNone: break;
    }
}

void TColorManager::RowColour(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask, bool swapped)
{
    const bool inAlpha = InFlags & sfAlpha, outAlpha = OutFlags & sfAlpha;
    const bool gamma = OutFlags & sfGamma;
    const bool swapIn = InFlags & sfSwapBytes;
    const int inBytes = FInSampleBits == 16 ? 2 : 1, outBytes = FOutSampleBits == 16 ? 2 : 1;
    const int outStride = (outAlpha ? 4 : 3) * outBytes;
    const int i0 = swapped ? 2 : 0, i2 = swapped ? 0 : 2;
    // The walker is told 4 samples per pixel when the source has alpha, so interleaved pixels step
    // past the alpha sample even when it is not written.
    SampleWalker w(src, n, inAlpha ? 4 : 3, inBytes, inBytes == 2 && swapIn);

    // The common case of readers: 8-bit RGB to 8-bit BGR, every pixel.
    if (inBytes == 1 && outBytes == 1 && mask == 0xFF && !w.planes) {
        const uint8_t* s = w.p[0];
        const int is = w.stride;
        const uint8_t* g = FGammaMap;
        for (uint32_t k = 0; k < count; ++k, s += is, dst += outStride) {
            if (gamma) {
                dst[0] = g[s[i0]];
                dst[1] = g[s[1]];
                dst[2] = g[s[i2]];
            } else {
                dst[0] = s[i0];
                dst[1] = s[1];
                dst[2] = s[i2];
            }
            if (inAlpha && outAlpha)
                dst[3] = s[3];
        }
        return;
    }

    // The target advances for every pixel but the source only for selected ones, so the source
    // holds just the selected pixels back to back.
    for (uint32_t k = 0; k < count; ++k, dst += outStride) {
        if (!Selected(mask, k))
            continue;
        // i0 and i2 exchange the first and third samples when the families differ, turning RGB
        // order into BGR or back.
        unsigned v[4] = {w.Get(i0), w.Get(1), w.Get(i2), inAlpha ? w.Get(3) : 0};
        w.Next();
        for (int c = 0; c < 4; ++c) {
            if (c == 3 && !(inAlpha && outAlpha))
                break;
            unsigned x = v[c];
            const bool colour = c < 3;
            if (inBytes == 1 && outBytes == 1) {
                dst[c] = uint8_t(colour && gamma ? FGammaMap[x] : x);
            } else if (inBytes == 1) {
                if (colour && gamma)
                    x = FGammaMap[x];
                // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 128 becomes
                // 32896.
                uint16_t y = uint16_t(x * 257);
                if (swapIn)
                    y = Swap16(y);
                Store16(dst + 2 * c, y);
            } else if (outBytes == 1) {
                // Sixteen bits are scaled down to eight by ScaleWord before the gamma map: 65535
                // gives 255 and 32768 gives 127.
                x = ScaleWord(x, 255, 65535);
                dst[c] = uint8_t(colour && gamma ? FGammaMap[x] : x);
            } else {
                Store16(dst + 2 * c, uint16_t(x));
            }
        }
    }
}

void TColorManager::RowGrey(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int inBytes = FInSampleBits == 16 ? 2 : 1, outBytes = FOutSampleBits == 16 ? 2 : 1;
    // At most one source pointer is used, so grey is read interleaved. With alpha, the stride
    // skips the alpha sample and only grey is written.
    SampleWalker w(src, std::min(n, 1), (InFlags & sfAlpha) ? 2 : 1, inBytes, inBytes == 2 && (InFlags & sfSwapBytes));
    for (uint32_t k = 0; k < count; ++k, dst += outBytes) {
        if (!Selected(mask, k))
            continue;
        const unsigned v = w.Get(0);
        w.Next();
        if (inBytes == 1 && outBytes == 1)
            *dst = uint8_t(v);
        else if (inBytes == 1)
            Store16(dst, uint16_t(v * 257));
        else if (outBytes == 1)
            *dst = uint8_t(ScaleWord(v, 255, 65535));
        else
            Store16(dst, uint16_t(v));
    }
}

namespace {

// Bit fields of a row, most significant bits of each byte first.
struct FieldReader {
    // shift starts at 8, so the first call takes the top field. With 4 bits, the calls give the
    // high nibble, then the low nibble, then move to the next byte at shift 4. Only depths 1, 2, 4
    // and 8 reach it, and each divides a byte evenly.
    const uint8_t* p;
    int bits;
    int shift = 8;
    unsigned Next()
    {
        shift -= bits;
        if (shift < 0) {
            ++p;
            shift = 8 - bits;
        }
        return (*p >> shift) & ((1u << bits) - 1);
    }
};

inline void PutField(uint8_t* dst, uint32_t k, int bits, unsigned v)
{
    // Example with 2-bit fields: pixel 5 lies in byte 1 at shift 8 - 2 x 2 = 4. The other fields
    // of that byte are preserved, so pixels the mask skips keep whatever the target held.
    const int perByte = 8 / bits;
    uint8_t* b = dst + k / uint32_t(perByte);
    const int shift = 8 - bits * (int(k % uint32_t(perByte)) + 1);
    const unsigned fieldMask = ((1u << bits) - 1) << shift;
    *b = uint8_t((*b & ~fieldMask) | ((v << shift) & fieldMask));
}

} // namespace

void TColorManager::RowIndex(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int in = FInSampleBits, out = FOutSampleBits;
    // The same depth with every pixel selected is a byte copy: 10 pixels of 4 bits copy (40 + 7) /
    // 8 = 5 bytes.
    if (in == out && mask == 0xFF) {
        std::memcpy(dst, src, (size_t(count) * size_t(in) + 7) / 8);
        return;
    }
    const unsigned si = (1u << in) - 1, so = (1u << out) - 1;
    FieldReader r{src, in};
    for (uint32_t k = 0; k < count; ++k) {
        if (!Selected(mask, k))
            continue;
        const unsigned v = r.Next();
        // Values are rescaled to the new range: 4 to 8 bits maps 15 to 255 and 7 to 119, while 8
        // bits to 1 maps everything below 255 to 0.
        PutField(dst, k, out, v * so / si);
    }
}

void TColorManager::RowIndex16To8(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int out = FOutSampleBits;
    const unsigned so = (1u << out) - 1;
    const bool swap = InFlags & sfSwapBytes;
    for (uint32_t k = 0; k < count; ++k) {
        if (!Selected(mask, k))
            continue;
        uint16_t v = Load16(src);
        src += 2;
        if (swap)
            v = Swap16(v);
        // The full 16-bit range maps onto the target range; with 8 output bits, 32768 becomes 127.
        PutField(dst, k, out, unsigned(v) * so / 65535);
    }
}

void TColorManager::RowIndex8To16(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int in = FInSampleBits;
    const unsigned si = (1u << in) - 1;
    const bool swap = InFlags & sfSwapBytes;
    FieldReader r{src, in};
    for (uint32_t k = 0; k < count; ++k, dst += 2) {
        if (!Selected(mask, k))
            continue;
        // With 8 input bits, 255 gives 65535 and 1 gives 257; the swap flag then sets the byte
        // order written.
        uint16_t v = uint16_t(r.Next() * 65535 / si);
        Store16(dst, swap ? Swap16(v) : v);
    }
}

void TColorManager::RowCopy16(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const bool swap = InFlags & sfSwapBytes;
    if (mask == 0xFF && !swap) {
        std::memcpy(dst, src, size_t(count) * 2);
        return;
    }
    for (uint32_t k = 0; k < count; ++k, dst += 2) {
        if (!Selected(mask, k))
            continue;
        const uint16_t v = Load16(src);
        src += 2;
        Store16(dst, swap ? Swap16(v) : v);
    }
}

namespace {

// Writes red, green, blue (8 or 16 bits) in the target's order.
inline void PutRGB(uint8_t* dst, bool bgr, bool wide, unsigned r, unsigned g, unsigned b)
{
    const unsigned first = bgr ? b : r, last = bgr ? r : b;
    if (wide) {
        Store16(dst, uint16_t(first));
        Store16(dst + 2, uint16_t(g));
        Store16(dst + 4, uint16_t(last));
    } else {
        dst[0] = uint8_t(first);
        dst[1] = uint8_t(g);
        dst[2] = uint8_t(last);
    }
}

} // namespace

void TColorManager::RowCMYK(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int inBytes = FInSampleBits == 16 ? 2 : 1;
    const bool wide = FOutSampleBits == 16;
    const int outStride = ((OutFlags & sfAlpha) ? 4 : 3) * (wide ? 2 : 1);
    // Four source pointers are read as C, M, Y and K planes, and anything else as one interleaved
    // pointer; 16-bit samples are read without byte swapping.
    SampleWalker w(src, n == 4 ? 4 : 1, 4, inBytes, false);
    for (uint32_t k = 0; k < count; ++k, dst += outStride) {
        if (!Selected(mask, k))
            continue;
        const unsigned c = w.Get(0), m = w.Get(1), y = w.Get(2), kk = w.Get(3);
        w.Next();
        unsigned rgb[3];
        const unsigned x[3] = {c, m, y};
        for (int i = 0; i < 3; ++i) {
            if (inBytes == 1) {
                // 255 - c - k + c x k / 255 approximates (255 - c)(255 - k) / 255: c = 100 and k =
                // 50 give 255 - 150 + 19 = 124, and full cyan gives 0 whatever k is.
                const unsigned v = ClipToByte(int(255 - x[i] - kk + x[i] * kk / 255));
                rgb[i] = wide ? v * 257 : v;
            } else {
                // t is the combined ink c + k - c x k / 65535 on the 16-bit scale; an 8-bit target
                // takes 255 minus t rescaled to 255.
                const uint16_t t = uint16_t(x[i] + kk - uint32_t(uint64_t(x[i]) * kk / 65535));
                if (wide)
                    rgb[i] = uint16_t(65535 - x[i] - kk + uint32_t(uint64_t(x[i]) * kk / 65535));
                else
                    rgb[i] = ClipToByte(int(255 - uint32_t(t) * 255 / 65535));
            }
        }
        PutRGB(dst, FTargetOrderBGR, wide, rgb[0], rgb[1], rgb[2]);
    }
}

void TColorManager::RowLab(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int inBytes = FInSampleBits == 16 ? 2 : 1;
    const bool wide = FOutSampleBits == 16;
    const int outStride = ((OutFlags & sfAlpha) ? 4 : 3) * (wide ? 2 : 1);
    // Three or more pointers are read as L, a and b planes, and fewer as one interleaved pointer.
    SampleWalker w(src, n >= 3 ? 3 : 1, 3, inBytes, inBytes == 2 && (InFlags & sfSwapBytes));
    for (uint32_t k = 0; k < count; ++k, dst += outStride) {
        if (!Selected(mask, k))
            continue;
        long double L = w.Get(0);
        const unsigned a0 = w.Get(1), b0 = w.Get(2);
        w.Next();
        // With sfLabScaledL, L is stored from 0 to 255 and divided by 2.55 to reach 0 to 100.
        if (InFlags & sfLabScaledL)
            L /= 2.55L;
        long double a, b;
        // a and b are stored either with a bias of 128 or as signed bytes taken from the low byte
        // of the sample.
        if (InFlags & sfLabBiasedAB) {
            a = int(a0) - 128;
            b = int(b0) - 128;
        } else {
            a = int8_t(uint8_t(a0));
            b = int8_t(uint8_t(b0));
        }
        long double X, Y, Z;
        // Below an L of about 8, the linear branch replaces the cube.
        if (L < 7.9996L) {
            Y = L / 903.3L;
            X = Y + a / 3893.5L;
            Z = Y - b / 1557.4L;
        } else {
            const long double f = (L + 16) / 116;
            X = std::pow(f + a / 500, 3.0L);
            Y = f * f * f;
            Z = std::pow(f - b / 200, 3.0L);
        }
        // XYZ becomes linear RGB, then is scaled by 255 and clipped with no gamma. L = 100 and a =
        // b = 0 give X = Y = Z = 1 and about 0.999, 1.000 and 1.000, so white.
        const long double rgbF[3] = {2.998L * X - 1.458L * Y - 0.541L * Z, -0.952L * X + 1.893L * Y + 0.059L * Z,
                                     0.099L * X - 0.198L * Y + 1.099L * Z};
        unsigned rgb[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned v = ClipToByte(int(std::nearbyint(double(rgbF[i] * 255))));
            rgb[i] = wide ? v * 257 : v;
        }
        PutRGB(dst, FTargetOrderBGR, wide, rgb[0], rgb[1], rgb[2]);
    }
}

void TColorManager::RowChroma(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask)
{
    const int inBytes = FInSampleBits == 16 ? 2 : 1;
    const bool wide = FOutSampleBits == 16;
    const int outStride = ((OutFlags & sfAlpha) ? 4 : 3) * (wide ? 2 : 1);
    // Each pixel is read with its own Y, Cb and Cr, without byte swapping.
    SampleWalker w(src, n >= 3 ? 3 : 1, 3, inBytes, false);
    // 16-bit PhotoYCC to a 16-bit target is computed directly in floating point; every other input
    // is brought to 8 bits and goes through the chroma tables.
    const bool ycc16 = FInScheme == psPhotoYCC && inBytes == 2 && wide;
    for (uint32_t k = 0; k < count; ++k, dst += outStride) {
        if (!Selected(mask, k))
            continue;
        unsigned Y = w.Get(0), cb = w.Get(1), cr = w.Get(2);
        w.Next();
        if (ycc16) {
            const float y = 1.3584f * float(Y);
            const float c1 = float(int(cb) - 40092), c2 = float(int(cr) - 35209);
            const float r = y + 1.8215f * c2;
            const float g = y - 0.4302726f * c1 - 0.9271435f * c2;
            const float b = y + 2.2179f * c1;
            // PhotoYCC reaches beyond the RGB cube (its luma scale alone goes to 1.36): clip, as the 8-bit road does.
            const auto clip = [](float v) { return uint16_t(std::clamp(RoundToInt32(v), 0, 65535)); };
            PutRGB(dst, FTargetOrderBGR, true, clip(r), clip(g), clip(b));
            continue;
        }
        if (inBytes == 2) {
            Y = ScaleWord(Y, 255, 65535);
            cb = ScaleWord(cb, 255, 65535);
            cr = ScaleWord(cr, 255, 65535);
        }
        // Example with the default weights: Y = 128 and Cr = 255 add 178 to red, giving 306, which
        // is clipped to 255.
        unsigned r = ClipToByte(int(Y) + FRedFromCr[cr]);
        unsigned g = ClipToByte(int(Y) + FGreenFromCb[cb] + FGreenFromCr[cr]);
        unsigned b = ClipToByte(int(Y) + FBlueFromCb[cb]);
        if (wide) {
            r *= 257;
            g *= 257;
            b *= 257;
        }
        PutRGB(dst, FTargetOrderBGR, wide, r, g, b);
    }
}

TExtPalette TColorManager::PaletteFromData(const void* const* data, int dataCount, TPaletteLayout layout,
                                           uint32_t count, bool blueFirst) const
{
    // At most 256 entries are read, and null data yields that many black entries.
    const uint32_t n = std::min<uint32_t>(count, 256);
    TExtPalette pal(n, QelRGBQuad{0, 0, 0, 0});
    if (!data || dataCount < 1 || !data[0])
        return pal;
    const bool gamma = OutFlags & sfGamma;
    const bool swap = InFlags & sfSwapBytes;
    auto g8 = [&](unsigned v) { return uint8_t(gamma ? FGammaMap[v & 0xFF] : v); };
    auto w16 = [&](const uint8_t* p) {
        uint16_t v = Load16(p);
        if (swap)
            v = Swap16(v);
        return g8(ScaleWord(v, 255, 65535));
    };
    const bool planes = layout == plPlanes8x3 || layout == plPlanes8x4 || layout == plPlanes16x3 || layout == plPlanes16x4;
    // The layout enum is ordered so that every value from plPacked16x3 on is 16-bit.
    const bool wide = layout >= plPacked16x3;
    const int per = (layout == plPacked8x4 || layout == plPacked16x4) ? 4 : 3;
    const int bytes = wide ? 2 : 1;
    const uint8_t* planeP[3] = {static_cast<const uint8_t*>(data[0]), nullptr, nullptr};
    if (planes) {
        // Three separate planes, or one block holding them one after another.
        for (int i = 1; i < 3; ++i)
            planeP[i] = dataCount > i && data[i] ? static_cast<const uint8_t*>(data[i])
                                                 : planeP[0] + size_t(i) * count * size_t(bytes);
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t c[3];
        if (planes) {
            for (int i = 0; i < 3; ++i)
                c[i] = wide ? w16(planeP[i] + size_t(k) * 2) : g8(planeP[i][k]);
        } else {
            // Packed entries lie per x bytes apart, with 3 or 4 samples each; a fourth sample is
            // skipped.
            const uint8_t* p = planeP[0] + size_t(k) * size_t(per * bytes);
            for (int i = 0; i < 3; ++i)
                c[i] = wide ? w16(p + 2 * i) : g8(p[i]);
        }
        QelRGBQuad& e = pal[k];
        // blueFirst affects only packed layouts; planes are read as red, green, blue.
        if (!planes && blueFirst) {
            e.blue = c[0];
            e.green = c[1];
            e.red = c[2];
        } else {
            e.red = c[0];
            e.green = c[1];
            e.blue = c[2];
        }
    }
    // When the target depth is at most 8 and differs from the source, entries are spread over
    // 2^out slots: 8 to 4 bits takes entries 0, 17, 34 and so on up to 255.
    if (FOutSampleBits <= 8 && FOutSampleBits != FInSampleBits) {
        const uint32_t s = (1u << std::min<int>(FInSampleBits, 16)) - 1;
        const uint32_t t = (1u << FOutSampleBits) - 1;
        TExtPalette spread(t + 1, QelRGBQuad{0, 0, 0, 0});
        for (uint32_t k = 0; k <= t; ++k) {
            // A source index past the entries read gives black, never a
            // read beyond them.
            const uint64_t old = uint64_t(k) * s / t;
            if (old < pal.size())
                spread[k] = pal[size_t(old)];
        }
        pal.swap(spread);
    }
    return pal;
}

TExtPalette TColorManager::GreyPalette(bool minIsWhite) const
{
    // The entry count follows target bits x samples, capped at 8 bits: 4 bits give 16 entries 17
    // apart from 0 to 255, and 8 bits give 256 entries one apart.
    const int bits = std::min(int(FOutSampleBits) * int(FOutSampleCount), 8);
    const int n = 1 << bits;
    const int step = 255 / (n - 1);
    const bool gamma = OutFlags & sfGamma;
    TExtPalette pal(size_t(n), QelRGBQuad{0, 0, 0, 0});
    for (int i = 0; i < n; ++i) {
        const uint8_t v = gamma ? FGammaMap[i * step] : uint8_t(i * step);
        // minIsWhite fills the entries from the top, so entry 0 is the brightest.
        QelRGBQuad& e = pal[size_t(minIsWhite ? n - 1 - i : i)];
        e.red = e.green = e.blue = v;
    }
    return pal;
}
