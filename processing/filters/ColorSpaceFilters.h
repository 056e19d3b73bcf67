// Recoding the pixels between RGB and HSL, CMYK and YUV in the same bytes,
// and the saturation and contrast enhancements built on HSL and YUV.
#pragma once

#include "qel_contract.h"

#include <cstdint>

namespace HSLUtils {
// Hue bytes are scaled by Range - 1 (254), while saturation and lightness bytes are scaled by
// Range (255).
constexpr int Range = 255;
void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double& hue, double& saturation, double& lightness);
// Pure red (255,0,0) gives h 0, s 255 and l 128, since 127.5 rounds half to even.
void RgbToHslBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t& h, uint8_t& s, uint8_t& l);
uint8_t HueToChannel(double m1, double m2, double t);
void HslToRgb(double hue, double saturation, double lightness, uint8_t& r, uint8_t& g, uint8_t& b);
void HslToRgbBytes(uint8_t h, uint8_t s, uint8_t l, uint8_t& r, uint8_t& g, uint8_t& b);
} // namespace HSLUtils

// Black gives y 16 and u, v 128.
void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v);
void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t& r, uint8_t& g, uint8_t& b);
// Grey (128,128,128) gives c, m and y 127 each, all of which becomes k 127, leaving c, m and y at
// 0.
void RgbToCmyk(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k);
void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);

extern "C" {
// A stop restores the picture and returns 1.
int32_t RgbToHslProc(FilterRecord* record);
int32_t HslToRgbProc(FilterRecord* record);
int32_t RgbToCmykProc(FilterRecord* record);
int32_t CmykToRgbProc(FilterRecord* record);
int32_t RgbToYuvProc(FilterRecord* record);
int32_t YuvToRgbProc(FilterRecord* record);
// Parameter 0 defaults to 50 and is clamped to 0..100.
int32_t SaturationEnhanceProc(FilterRecord* record);
int32_t SaturationEnhanceLowProc(FilterRecord* record);
int32_t SaturationEnhanceMedProc(FilterRecord* record);
int32_t SaturationEnhanceHighProc(FilterRecord* record);
int32_t ContrastEnhanceProc(FilterRecord* record);
int32_t ContrastEnhanceLighterProc(FilterRecord* record);
int32_t ContrastEnhanceDarkerProc(FilterRecord* record);
}
