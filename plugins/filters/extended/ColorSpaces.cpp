// Recoding 24-bit pixels between RGB and HSL, YUV or Lab, the other space's
// three components stored in the pixel's red, green and blue bytes.
#include "ExtendedFilters.h"

#include "FilterPluginUtils.h"
#include "qel_colour_rows.h"

#include <cmath>
#include <memory>

using namespace qelfp;

namespace {

int32_t roundHalfUp(double x)
{
    return int32_t(std::floor(x + 0.5));
}

int32_t clampToByte(int32_t n)
{
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

// The routines take the bytes in red, green, blue order and write the three
// slots in the same order.
void rgbToHslBytes(uint8_t R, uint8_t G, uint8_t B, uint8_t* s1, uint8_t* s2, uint8_t* s3)
{
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    const double mx = std::fmax(r, std::fmax(g, b));
    const double mn = std::fmin(r, std::fmin(g, b));
    const double L = (mx + mn) / 2;
    double H = 0, S = 0;
    if (mx != mn) {
        const double D = mx - mn;
        S = L < 0.5 ? D / (mx + mn) : D / (2 - mx - mn);
        if (r == mx)
            H = (g - b) / D;
        else if (g == mx)
            H = (b - r) / D + 2;
        else
            H = (r - g) / D + 4;
        H = H / 6;
        if (H < 0)
            H = H + 1;
    }
    // The hue is scaled by 254, not 255: a hue of one turn stays distinct
    // from none.
    *s1 = uint8_t(roundHalfUp(H * 254));
    *s2 = uint8_t(roundHalfUp(S * 255));
    *s3 = uint8_t(roundHalfUp(L * 255));
}

// HSL to RGB is done in exact integer form by qelcolour::HslToRgbRow: no
// result of hueToChannel x 255 lies on a half, so nothing needs the double
// routine.

void rgbToYuvBytes(uint8_t R, uint8_t G, uint8_t B, uint8_t* s1, uint8_t* s2, uint8_t* s3)
{
    const double Y = ((0.257 * R + 16) + 0.504 * G) + 0.098 * B;
    const double V = ((0.439 * R + 128) - 0.368 * G) - 0.071 * B;
    const double U = ((-0.148 * R + 128) - 0.291 * G) + 0.439 * B;
    *s1 = uint8_t(clampToByte(roundHalfUp(Y)));
    *s2 = uint8_t(clampToByte(roundHalfUp(U)));
    *s3 = uint8_t(clampToByte(roundHalfUp(V)));
}

void yuvToRgbBytes(uint8_t Y, uint8_t U, uint8_t V, uint8_t* s1, uint8_t* s2, uint8_t* s3)
{
    const double R = 1.164 * (Y - 16) + 1.596 * (V - 128);
    const double G = 1.164 * (Y - 16) - 0.391 * (U - 128) - 0.813 * (V - 128);
    const double B = 1.164 * (Y - 16) + 2.018 * (U - 128);
    *s1 = uint8_t(clampToByte(roundHalfUp(R)));
    *s2 = uint8_t(clampToByte(roundHalfUp(G)));
    *s3 = uint8_t(clampToByte(roundHalfUp(B)));
}

// 255 times the D65 white point's X and Z, in single precision.
constexpr float kWhiteX = 242.36629f;
constexpr float kWhiteZ = 277.6323f;

float labF(float t)
{
    return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}

void rgbToLabFloat(float R, float G, float B, float& L, float& a, float& b)
{
    const float X = (0.412453f * R + 0.35758f * G + 0.180423f * B) / kWhiteX;
    const float Y = (0.212671f * R + 0.71516f * G + 0.072169f * B) / 255.0f;
    const float Z = (0.019334f * R + 0.119193f * G + 0.950227f * B) / kWhiteZ;
    L = Y > 0.008856f ? 116.0f * labF(Y) - 16.0f : 903.3f * Y;
    a = 500.0f * (labF(X) - labF(Y));
    b = 200.0f * (labF(Y) - labF(Z));
    // Dark colours lose their chroma smoothly rather than blowing up.
    if (L < 20.0f) {
        const float damp = std::exp((L - 20.0f) / 5.0f);
        a *= damp;
        b *= damp;
        L = 20.0f;
    }
    b = std::fmin(b, 70.0f);
}

void rgbToLabBytes(uint8_t R, uint8_t G, uint8_t B, uint8_t* s1, uint8_t* s2, uint8_t* s3)
{
    float L, a, b;
    rgbToLabFloat(R, G, B, L, a, b);
    *s1 = uint8_t(clampToByte(roundHalfUp(L * 2.55)));
    *s2 = uint8_t(clampToByte(roundHalfUp(a * 12.75 + 128)));
    *s3 = uint8_t(clampToByte(roundHalfUp(b * 12.75 + 128)));
}

void labToRgbFloat(float L, float a, float b, float& R, float& G, float& B)
{
    const float fy = (L + 16.0f) / 116.0f;
    const float fy3 = fy * fy * fy;
    const float Y = fy3 >= 0.008856f ? fy3 : L / 903.3f;
    const float fy2 = labF(Y);
    const float fx = a / 500.0f + fy2;
    const float X = fx > 0.206893f ? fx * fx * fx : (fx - 16.0f / 116.0f) / 7.787f;
    const float fz = fy2 - b / 200.0f;
    const float Z = fz > 0.206893f ? fz * fz * fz : (fz - 16.0f / 116.0f) / 7.787f;
    const float Xs = kWhiteX * X, Ys = 255.0f * Y, Zs = kWhiteZ * Z;
    R = 3.240479f * Xs - 1.53715f * Ys - 0.498535f * Zs;
    G = -0.969256f * Xs + 1.875992f * Ys + 0.041556f * Zs;
    B = 0.055648f * Xs - 0.204043f * Ys + 1.057311f * Zs;
}

void labBytesToRgb(uint8_t s1, uint8_t s2, uint8_t s3, uint8_t* o1, uint8_t* o2, uint8_t* o3)
{
    const float L = float(s1 / 2.55);
    const float a = float((s2 - 128) / 12.75);
    const float b = float((s3 - 128) / 12.75);
    float R, G, B;
    labToRgbFloat(L, a, b, R, G, B);
    *o1 = uint8_t(clampToByte(roundHalfUp(R)));
    *o2 = uint8_t(clampToByte(roundHalfUp(G)));
    *o3 = uint8_t(clampToByte(roundHalfUp(B)));
}

using PixelRoutine = void (*)(uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint8_t*);

// A run of n pixels from p recoded in place; simd as qelcolour::UseSimd()
// answered for the call.
using RowRoutine = void (*)(uint8_t* p, size_t n, bool simd);

// The per-pixel routines on one pixel in place, for the pixels whose
// result lies exactly on a half.
template <PixelRoutine convert>
void onePixel(uint8_t* p)
{
    convert(p[2], p[1], p[0], &p[2], &p[1], &p[0]);
}

const qelcolour::HslTables& hslTables()
{
    static const auto tables = std::make_unique<qelcolour::HslTables>([](uint8_t mx, uint8_t mn, uint8_t& l, uint8_t& s) {
        uint8_t h;
        rgbToHslBytes(mx, mn, mn, &h, &s, &l);
    });
    return *tables;
}

void rgbToHslRow(uint8_t* p, size_t n, bool simd)
{
    qelcolour::RgbToHslRow(p, n, hslTables(), onePixel<rgbToHslBytes>, simd);
}

void hslToRgbRow(uint8_t* p, size_t n, bool simd)
{
    qelcolour::HslToRgbRow(p, n, simd);
}

void rgbToYuvRow(uint8_t* p, size_t n, bool simd)
{
    qelcolour::RgbToYuvRow(p, n, onePixel<rgbToYuvBytes>, simd);
}

void yuvToRgbRow(uint8_t* p, size_t n, bool simd)
{
    qelcolour::YuvToRgbRow(p, n, onePixel<yuvToRgbBytes>, simd);
}

template <PixelRoutine convert>
void pixelByPixel(uint8_t* p, size_t n, bool)
{
    for (size_t i = 0; i < n; ++i, p += 3)
        onePixel<convert>(p);
}

// A cancel answers 1: the rows done so far stay recoded, and the host,
// which keeps the picture, puts it back.
int32_t ConvertRows(FilterRecord* record, ImageDesc& img, RowRoutine convert, const char* text)
{
    // Other depths are refused, not passed over as if converted.
    if (img.bitsPerPixel != 24)
        return 1;
    const std::vector<Span> spans = rowSpans(record, img.width, img.height);
    const bool simd = qelcolour::UseSimd();
    const bool done = forEachBand(record, img.height, text, true, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const Span s = spans[size_t(y)];
            if (s.last >= s.first)
                convert(img.Row(y) + int64_t(s.first) * 3, size_t(s.last - s.first + 1), simd);
        }
    });
    return done ? 0 : 1;
}

int32_t Run(FilterRecord* record, RowRoutine convert, const char* text)
{
    return runEntry(record, [&](FilterRecord* r, ImageDesc& img) { return ConvertRows(r, img, convert, text); });
}

} // namespace

extern "C" {

int32_t filterRGBtoHSL(FilterRecord* record)
{
    return Run(record, rgbToHslRow, "RGB->HSL");
}
int32_t filterHSLtoRGB(FilterRecord* record)
{
    return Run(record, hslToRgbRow, "RGB->HSL");
}
int32_t filterRGBtoYUV(FilterRecord* record)
{
    return Run(record, rgbToYuvRow, "RGB->YUV");
}
int32_t filterYUVtoRGB(FilterRecord* record)
{
    return Run(record, yuvToRgbRow, "RGB->YUV");
}
int32_t filterRGBtoLAB(FilterRecord* record)
{
    return Run(record, pixelByPixel<rgbToLabBytes>, "RGB->LAB");
}
int32_t filterLABtoRGB(FilterRecord* record)
{
    return Run(record, pixelByPixel<labBytesToRgb>, "LAB->RGB");
}

} // extern "C"
