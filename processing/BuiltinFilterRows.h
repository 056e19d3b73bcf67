// The program's built-in filters as data, one row each: the identifier the
// filter is known by, its caption and its item in the main form's menus.
// The filter table (TavixFilterManager.cpp) and the command table
// (shell/CommandTableData.h) both read these rows. Plain C++ without Qt:
// the help page's small host program reads them through the command table.
#pragma once

#include <cstddef>
#include <string_view>

// Where the main form's menus hold a filter's item: a row of the command
// table that runs the filter.
struct TFilterMenuPlace {
    // The path separates menu levels with slashes, as in the table's rows. Rows written with an
    // empty place, such as QEL_COLOR_DEPTH or QEL_IMAGE_CROP, keep every field of this struct at
    // its default, which means the filter has no menu item.
    const char* menu = nullptr;    // "Modify/Colors/Swap Channels"; null when the filter has no item of its own
    const char* caption = nullptr; // the item's caption, also its key in the main form's actions
    const char* handler = nullptr; // the main form's handler the item stands for
    // Only the Brightness and Contrast rows set this. Rows that give three values leave it false
    // and the shortcut null.
    bool hidden = false;           // held by the menu but not shown
    // The shortcut's key text. "." and "," on the two rotate-by-90 rows are the only ones given;
    // null means no shortcut.
    const char* shortcut = nullptr;
};

// One filter of the table. Every row gives both strings, and identifiers must be unique, which the
// static_assert below checks at build time. The row's caption names the filter itself and can
// differ from its menu item's caption, as "Find Edges" differs from "Fast Find Edges...".
struct TBuiltinFilterRow {
    // The key BuiltinFilterRow searches by. Lookups compare the whole string, case included.
    const char* identifier;
    const char* caption;
    // Several rows can share one menu path; the swap-channel rows, for example, all sit in
    // "Modify/Colors/Swap Channels".
    TFilterMenuPlace place;
};

// clang-format off
inline constexpr TBuiltinFilterRow kBuiltinFilterRows[] = {
    {"QEL_IMAGE_ROTATE_90_RIGHT", "Rotate by 90 degrees to the Right",
     {"Modify/Image", "Rotate Right 90 deg", "RotateRight2Click", false, "."}},
    {"QEL_IMAGE_ROTATE_90_LEFT", "Rotate by 90 degrees to the Left",
     {"Modify/Image", "Rotate Left 90 deg", "RotateLeft2Click", false, ","}},
    {"QEL_FILTER_EDGES_FIND", "Find Edges",
     {"Modify/Filters", "Fast Find Edges...", "FindEdges1Click"}},
    {"QEL_COLOR_NEGATIVE", "Negative",
     {"Modify/Colors", "Negative Image", "NegativeImage1Click"}},
    {"QEL_CHANNEL_SWAP_RGB_BGR", "Swap Channels RGB->BGR",
     {"Modify/Colors/Swap Channels", "RGB -> BGR", "RGBBGR1Click"}},
    {"QEL_COLOR_BRIGHTNESS", "Brightness",
     {"Modify/Colors", "Brightness...", "Brightness1Click", true}},
    {"QEL_COLOR_CONTRAST", "Contrast",
     {"Modify/Colors", "Contrast...", "Contrast1Click", true}},
    {"QEL_COLOR_THRESHOLD", "Threshold",
     {"Modify/Colors", "Threshold...", "Threshold1Click"}},
    {"QEL_COLOR_DEPTH", "Modify color depth", {}},
    {"QEL_HISTOGRAM_EQUALIZE", "Equalize histogram",
     {"Modify/Colors", "Equalize histogram", "Equalizehistogram1Click"}},
    {"QEL_HISTOGRAM_STRETCH", "Stretch histogram",
     {"Modify/Colors/Stretch histogram", "Auto by min-max", "Auto1Click"}},
    {"QEL_HISTOGRAM_STRETCH_HALF_PERCENT", "Stretch histogram by 0.5% cut",
     {"Modify/Colors/Stretch histogram", "Auto by 0.5% cut", "StretchHistogramby2cut1Click"}},
    {"QEL_FILTER_SHARPEN", "Sharpen",
     {"Modify/Filters", "Sharpen...", "Slowsharpen1Click"}},
    {"QEL_FILTER_SHARPEN_MORE", "Sharpen more",
     {"Modify/Filters", "Sharpen More...", "Sharpenmore1Click"}},
    {"QEL_FILTER_BLUR", "Blur",
     {"Modify/Filters", "Blur...", "GaussianBlur1Click"}},
    {"QEL_FILTER_BLUR_GAUSSIAN", "Gaussian Blur",
     {"Modify/Filters", "Gaussian Blur...", "SlowGaussianBlur1Click"}},
    {"QEL_FILTER_BLUR_SMOOTH", "Smooth",
     {"Modify/Filters", "Smooth...", "Slowsmooth1Click"}},
    {"QEL_IMAGE_FLIP", "Vertical Flip",
     {"Modify/Image", "Vertical Flip", "VerticalFlip1Click"}},
    {"QEL_IMAGE_MIRROR", "Horizontal Mirror",
     {"Modify/Image", "Horizontal Mirror", "HorizontalMirror1Click"}},
    {"QEL_IMAGE_ROTATE", "Rotate",
     {"Modify/Image", "Rotate...", "Rotate1Click"}},
    {"QEL_IMAGE_RESIZE", "Resize image", {}},
    {"QEL_IMAGE_DEINTERLACE", "DeInterlace",
     {"Modify/Filters", "De-Interlace...", "DeInterlace1Click"}},
    {"QEL_IMAGE_CANVAS_RESIZE", "Set Canvas Size", {}},
    {"QEL_HISTOGRAM_STRETCH_CUSTOM", "Stretch histogram by custom cut",
     {"Modify/Colors/Stretch histogram", "Custom cut", "StretchhistogrambyCustomcut1Click"}},
    {"QEL_COLOR_BRIGHTNESS_CONTRAST", "Brightness/Contrast",
     {"Modify/Colors", "Brightness/Contrast...", "BrightnessContrast1Click"}},
    {"QEL_IMAGE_CROP", "Crop", {}},
    {"QEL_CHANNELS_EXTRACT_RED", "Extract Red Channel", {}},
    {"QEL_CHANNELS_EXTRACT_GREEN", "Extract Green Channel", {}},
    {"QEL_CHANNELS_EXTRACT_BLUE", "Extract Blue Channel", {}},
    {"QEL_CHANNELS_EXTRACT_RED_GREEN", "Extract Red and Green Channels",
     {"Modify/Colors/Extract Channel", "Red and Green", "RedandGreen1Click"}},
    {"QEL_CHANNELS_EXTRACT_RED_BLUE", "Extract Red and Blue Channels",
     {"Modify/Colors/Extract Channel", "Red and Blue", "RedandBlue1Click"}},
    {"QEL_CHANNELS_EXTRACT_GREEN_BLUE", "Extract Green and Blue Channels",
     {"Modify/Colors/Extract Channel", "Green and Blue", "GreenandBlue1Click"}},
    {"QEL_CHANNEL_SWAP_RGB_RBG", "Swap Channels RGB->RBG",
     {"Modify/Colors/Swap Channels", "RGB -> RBG", "RGBRBG1Click"}},
    {"QEL_CHANNEL_SWAP_RGB_BRG", "Swap Channels RGB->BRG",
     {"Modify/Colors/Swap Channels", "RGB -> BRG", "RGBBRG1Click"}},
    {"QEL_CHANNEL_SWAP_RGB_GRB", "Swap Channels RGB->GRB",
     {"Modify/Colors/Swap Channels", "RGB -> GRB", "RGBGRB1Click"}},
    {"QEL_CHANNEL_SWAP_RGB_GBR", "Swap Channels RGB->GBR",
     {"Modify/Colors/Swap Channels", "RGB -> GBR", "RGBGBR1Click"}},
    {"QEL_COLOR_SPACE_RGB_HSL", "Convert RGB->HSL",
     {"Modify/Colors/Convert Color Spaces", "RGB -> HSL", "RGBHSL1Click"}},
    {"QEL_COLOR_SPACE_HSL_RGB", "Convert HSL->RGB",
     {"Modify/Colors/Convert Color Spaces", "HSL -> RGB", "HSLRGB1Click"}},
    {"QEL_COLOR_SPACE_RGB_CMYK", "Convert RGB->CMYK",
     {"Modify/Colors/Convert Color Spaces", "RGB -> CMYK", "RGBCMYK1Click"}},
    {"QEL_COLOR_SPACE_CMYK_RGB", "Convert CMYK->RGB",
     {"Modify/Colors/Convert Color Spaces", "CMYK -> RGB", "CMYKRGB1Click"}},
    {"QEL_COLOR_SPACE_RGB_YUV", "Convert RGB->YUV",
     {"Modify/Colors/Convert Color Spaces", "RGB -> YUV (YCbCr)", "RGBYUV1Click"}},
    {"QEL_COLOR_SPACE_YUV_RGB", "Convert YUV->RGB",
     {"Modify/Colors/Convert Color Spaces", "YUV (YCbCr) -> RGB", "YUVRGB1Click"}},
    {"QEL_EFFECT_DROP_SHADOW", "Drop Shadow",
     {"Modify/Effects", "Drop shadow", "Dropshadow1Click"}},
    {"QEL_COLOR_SATURATION_ENHANCE", "Enhance Saturation",
     {"Modify/Colors/Saturation Enhancement", "Custom", "Custom1Click"}},
    {"QEL_COLOR_SATURATION_ENHANCE_LOW", "Enhance Saturation Low",
     {"Modify/Colors/Saturation Enhancement", "Low", "Low1Click"}},
    {"QEL_COLOR_SATURATION_ENHANCE_MED", "Enhance Saturation Med",
     {"Modify/Colors/Saturation Enhancement", "Medium", "Medium1Click"}},
    {"QEL_COLOR_SATURATION_ENHANCE_HIGH", "Enhance Saturation High",
     {"Modify/Colors/Saturation Enhancement", "High", "High1Click"}},
    {"QEL_HISTOGRAM_ADJUST", "Adjust histogram", {}},
    {"QEL_COLOR_CONTRAST_ENHANCE", "Enhance Contrast",
     {"Modify/Colors/Contrast Enhancement", "Auto", "Auto2Click"}},
    {"QEL_COLOR_CONTRAST_ENHANCE_LIGHTER", "Enhance Contrast Lighter",
     {"Modify/Colors/Contrast Enhancement", "Lighter", "Lighter1Click"}},
    {"QEL_COLOR_CONTRAST_ENHANCE_DARKER", "Enhance Contrast Darker",
     {"Modify/Colors/Contrast Enhancement", "Darker", "Darker1Click"}},
    {"QEL_IMAGE_ROTATE_BY_EXIF", "Auto rotate image using EXIF info",
     {"Modify/Image", "Auto rotate by EXIF", "AutorotatebyEXIF1Click"}},
    {"QEL_COLOR_ADJUST_RGB", "Adjust RGB",
     {"Modify/Colors", "Adjust R/G/B", "AdjustRGB1Click"}},
};
// clang-format on

// The row of an identifier. Used in a constant expression, a name the table
// does not hold fails the build.
constexpr const TBuiltinFilterRow& BuiltinFilterRow(std::string_view identifier)
{
    // A linear scan from the top that returns the first row whose identifier equals the argument.
    // Each comparison turns the row's C string into a string_view, which is allowed in a constant
    // expression.
    for (const TBuiltinFilterRow& row : kBuiltinFilterRows)
        if (identifier == row.identifier)
            return row;
    // A constant evaluation may not reach a throw, so looking up an unknown name such as
    // "QEL_NO_SUCH" in a constant expression stops the build. Called at run time, it throws this
    // string literal as a const char*.
    throw "no built-in filter has this identifier";
}

namespace builtinfilterrows {
// Compares every pair once, each i against every later j, and returns false at the first equal
// pair. As a constexpr function it runs inside the compiler for the static_assert.
constexpr bool IdentifiersAreUnique()
{
    // The element count comes from the array's size, so adding a row needs no change here.
    constexpr std::size_t n = sizeof kBuiltinFilterRows / sizeof kBuiltinFilterRows[0];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (std::string_view(kBuiltinFilterRows[i].identifier) == kBuiltinFilterRows[j].identifier)
                return false;
    return true;
}
// Uniqueness matters because BuiltinFilterRow returns the first match. A second row with the same
// identifier could never be found, so such a table is rejected at compile time.
static_assert(IdentifiersAreUnique(), "two built-in filter rows share an identifier");
} // namespace builtinfilterrows
