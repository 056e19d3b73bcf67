// qel5_format_plugin: the library's entry points. The program loads it as a
// codec library (qelGetFormatHeader) and as a filter library (the three
// filter exports); every codec slot dispatches on the family that owns the
// session.
#include "qel_contract.h"

#include "biorad/biorad_reader.h"
#include "common/qel_format_common.h"
#include "jp2/jp2_codec.h"
#include "jpeg/jpeg_codec.h"
#include "lossless/jpeg_lossless.h"
#include "nanoscope/nanoscope_reader.h"
#include "png/png_codec.h"
#include "tiff/tiff_family.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

using namespace qelfmt;

namespace {

// Family ids: the descriptor index of the family's first sub-format.
enum FormatId : int32_t {
    kNone = -1,
    kJpeg = 0,
    kTiff = 1,
    kStk = 2,
    kPsia = 3,
    kFluoview = 4,
    kJpeg2000 = 5,
    kPng = 6,
    kBioRad = 7,
    kNanoScope = 8,
};

// Holds only the family id; the families keep their own state elsewhere (the PNG codec, for one,
// uses the session's codecData, not this codecState).
struct FormatCodecState {
    int32_t formatId = kNone;
};

// Maps positional flags to fields in order. The PNG row, for example, gives canRead 1, canWrite 1,
// hasMetadata 1, reservedFlag 1, canWritePages 0, auxFlag 1, channels 1 to 4, bits 1 to 16 and
// greyOrTrueColour 0.
constexpr FormatDescriptor descriptor(const char* shortName, const char* longName, const char* extensions,
                                      uint8_t canRead, uint8_t canWrite, uint8_t hasMetadata, uint8_t fourth,
                                      uint8_t severalPages, uint32_t limits, uint32_t minChannels,
                                      uint32_t maxChannels, uint32_t minBits, uint32_t maxBits, uint8_t greyOrColour)
{
    FormatDescriptor d{};
    d.shortName = shortName;
    d.longName = longName;
    d.extensions = extensions;
    d.canRead = canRead;
    d.canWrite = canWrite;
    d.hasMetadata = hasMetadata;
    d.reservedFlag = fourth;
    d.canWritePages = severalPages;
    d.auxFlag = limits;
    d.minChannels = minChannels;
    d.maxChannels = maxChannels;
    d.minBits = minBits;
    d.maxBits = maxBits;
    d.greyOrTrueColour = greyOrColour;
    return d;
}

// Indexed by FormatId, so each family's id must stay equal to its row here. STK, PSIA and FLUOVIEW
// have rows but no case in any dispatch switch below.
constexpr FormatDescriptor kDescriptors[9] = {
    descriptor("JPEG", "JPEG File Interchange Format", "jpg|jpeg|jpe|jif|jfif", 1, 1, 1, 0, 0, 1, 1, 4, 8, 8, 1),
    descriptor("TIFF", "Tagged Image File Format (GeoTIFF)", "tif|tiff|fax|geotiff", 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0),
    descriptor("STK", "Metamorph Stack File Format", "stk", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0),
    descriptor("PSIA", "AFM PSIA TIFF File Format", "tif|tiff", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0),
    descriptor("FLUOVIEW", "Fluoview TIFF File Format", "tif|tiff", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0),
    descriptor("JPEG2000", "JPEG 2000 Format (GeoJPEG-2000)", "jp2|j2c|j2k|jpc|jpx|geojp2", 1, 1, 1, 0, 0, 1, 1, 4, 8, 8, 1),
    descriptor("PNG", "Portable Network Graphics", "png", 1, 1, 1, 1, 0, 1, 1, 4, 1, 16, 0),
    descriptor("BIORAD-PIC", "BioRad PIC file", "pic", 1, 0, 1, 0, 0, 0, 1, 1, 8, 16, 1),
    descriptor("NANOSCOPE", "NanoScope II/III file", "nan", 1, 0, 1, 0, 0, 0, 1, 1, 16, 16, 1),
};

const char kAboutText[] = "TAVIX QEL5 XTD Formats v1.1.0";

void showAbout() noexcept
{
    // guardedVoid keeps any exception inside, since the host calls the about entries as plain C
    // functions. Without a QApplication no box is shown.
    guardedVoid([] {
        if (!qApp)
            return;
        // The parent is whatever widget has focus; it may be null, and the box is then top-level.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("About Plug-in"), QString::fromUtf8(kAboutText),
                        QMessageBox::Ok, QApplication::focusWidget());
        box.exec();
    });
}

// Both about entry points ignore their arguments and show the same box.
extern "C" void pluginAbout(QelWindow, intptr_t)
{
    showAbout();
}

extern "C" void formatAbout(FormatSession*, QelWindow)
{
    showAbout();
}

// The lossless operations rewrite the image file named in the record.
FilterParamList g_losslessParams = {FILTER_KIND_ON_FILE, 0, nullptr, nullptr, nullptr};

// Slot 1 is a "-" separator with no filter, parameters or about entry. Every other slot shares
// g_losslessParams and pluginAbout.
const FilterHeader kFilters[6] = {
    {sizeof(FilterHeader), "JPEG_LOSSLESS_AUTO_ROTATE_BY_EXIF", "Auto loss-lessly rotate JPEG image using EXIF info",
     filterJpegLosslessAutoRotate, QEL_PF_ANY, &g_losslessParams, pluginAbout},
    {sizeof(FilterHeader), "-", "-", nullptr, QEL_PF_ANY, nullptr, nullptr},
    {sizeof(FilterHeader), "JPEG_LOSSLESS_ROTATE_90_LEFT", "JPEG Lossless rotate by 90 degrees to the Left",
     filterJpegLosslessRotateLeft, QEL_PF_ANY, &g_losslessParams, pluginAbout},
    {sizeof(FilterHeader), "JPEG_LOSSLESS_ROTATE_90_RIGHT", "JPEG Lossless rotate by 90 degrees to the Right",
     filterJpegLosslessRotateRight, QEL_PF_ANY, &g_losslessParams, pluginAbout},
    {sizeof(FilterHeader), "JPEG_LOSSLESS_FLIP_VERTICAL", "JPEG Lossless Vertical Flip",
     filterJpegLosslessFlipVertical, QEL_PF_ANY, &g_losslessParams, pluginAbout},
    {sizeof(FilterHeader), "JPEG_LOSSLESS_FLIP_HORIZONTAL", "JPEG Lossless Horizontal Flip",
     filterJpegLosslessFlipHorizontal, QEL_PF_ANY, &g_losslessParams, pluginAbout},
};

const PluginHeader kPluginHeader = {sizeof(PluginHeader), QEL_FILTER_INTERFACE_VERSION, 2, 11, 6,
                                    "JPEG Lossless Operations"};

// Reads codecState, the field this file owns. The families' own stateOf helpers sit in their own
// anonymous namespaces and read other fields.
FormatCodecState* stateOf(FormatSession* s)
{
    return s ? static_cast<FormatCodecState*>(s->codecState) : nullptr;
}

// The family id of an open session, kNone without one.
int32_t familyOf(FormatSession* s)
{
    FormatCodecState* st = stateOf(s);
    return st ? st->formatId : kNone;
}

// The tests in their fixed order; the first that matches decides. open uses
// the same order, so the weak two-byte BioRad test never takes a JPEG, TIFF
// or PNG file.
int32_t firstMatch(const uint8_t* head, int32_t count)
{
    // A null head or a non-positive count matches nothing, before any family test sees the bytes.
    if (!head || count <= 0)
        return kNone;
    if (jpegTest(head, count) == 0) return kJpeg;
    if (tiffTest(head, count) == 0) return kTiff;
    if (jp2Test(head, count) == 0) return kJpeg2000;
    if (pngTest(head, count) == 0) return kPng;
    if (bioRadTest(head, count) == 0) return kBioRad;
    if (nanoScopeTest(head, count) == 0) return kNanoScope;
    return kNone;
}

extern "C" int32_t formatTest(const uint8_t* head, int32_t count)
{
    // Any exception from a family test is reported as no match.
    return guarded<int32_t>(kNone, [&] { return firstMatch(head, count); });
}

extern "C" FormatSession* formatInitSession(FormatSession* result)
{
    // A null result is passed back unchanged.
    return result ? fillDefaultSession(result) : result;
}

// Runs the family's close; false when it threw (the state then stays).
bool closeFamily(FormatSession* s)
{
    return guarded<bool>(false, [&] {
        switch (familyOf(s)) {
        case kJpeg: jpegClose(s); break;
        case kTiff: tiffClose(s); break;
        case kJpeg2000: jp2Close(s); break;
        case kPng: pngClose(s); break;
        case kBioRad: bioRadClose(s); break;
        case kNanoScope: nanoScopeClose(s); break;
        default: break;
        }
        return true;
    });
}

extern "C" void formatClose(FormatSession* s)
{
    FormatCodecState* st = stateOf(s);
    if (!st)
        return;
    // If the family close threw, the state is kept so the session still names its family; a later
    // call may retry.
    if (!closeFamily(s))
        return;
    delete st;
    s->codecState = nullptr;
}

extern "C" void formatReleaseSession(FormatSession* s)
{
    if (s)
        formatClose(s);
}

// Any state a previous open left is closed first, so reopening a session does not leak its
// family's resources.
extern "C" int32_t formatOpen(FormatSession* s, int32_t mode)
{
    if (!s)
        return 1;
    if (stateOf(s))
        formatClose(s);
    FormatCodecState* st = nullptr;
    try {
        st = new FormatCodecState;
    } catch (...) {
        return 1;
    }
    // Stored before the family open, because closeFamily finds the family through this state when
    // the open fails.
    s->codecState = st;
    if (mode == FMT_MODE_READ) {
        // A read goes by content and falls back on the host's sub-format index only when no test
        // matches. A file chosen as PNG whose head starts with JPEG bytes therefore opens as
        // kJpeg.
        const int32_t id = firstMatch(s->headBytes, s->headSize);
        st->formatId = id != kNone ? id : s->formatIndex;
    } else if (mode == FMT_MODE_WRITE) {
        st->formatId = s->formatIndex;
    }
    int32_t rc;
    try {
        switch (st->formatId) {
        case kJpeg: rc = jpegOpen(s, mode); break;
        case kTiff: rc = tiffOpen(s, mode); break;
        case kJpeg2000: rc = jp2Open(s, mode); break;
        case kPng: rc = pngOpen(s, mode); break;
        case kBioRad: rc = bioRadOpen(s, mode); break;
        case kNanoScope: rc = nanoScopeOpen(s, mode); break;
        // Ids with no case, and any mode other than read or write (formatId stays kNone), return 0
        // without calling a family.
        default: rc = 0; break;
        }
    } catch (...) {
        rc = 1;
    }
    // A failed open leaves nothing behind: the host has nothing to close
    // after it.
    if (rc != 0) {
        if (closeFamily(s)) {
            delete st;
            s->codecState = nullptr;
        } else {
            // The family close threw, so the state stays but names no family. Every later call
            // then sees kNone, and formatClose deletes it, since closeFamily succeeds on the
            // default case.
            st->formatId = kNone;
        }
    }
    return rc;
}

extern "C" int32_t formatPageCount(FormatSession* s)
{
    // A session never opened, or left at kNone, reports no pages.
    const int32_t id = familyOf(s);
    if (id == kNone)
        return 0;
    return guarded<int32_t>(1, [&]() -> int32_t {
        switch (id) {
        case kTiff: return tiffPageCount(s);
        case kPng: return pngPageCount(s);
        case kBioRad: return bioRadPageCount(s);
        case kNanoScope: return nanoScopePageCount(s);
        // JPEG and JPEG 2000 fall here and report one page. The same value is returned when a
        // family's page count throws.
        default: return 1;
        }
    });
}

extern "C" FormatImageInfo* formatImageInfo(FormatImageInfo* result, FormatSession* s, int32_t page)
{
    if (!result)
        return result;
    // Defaults are filled first, so a family that sets only some fields leaves the rest at
    // defaults.
    fillDefaultImageInfo(result);
    const int32_t id = familyOf(s);
    if (id == kNone)
        return result;
    const bool ok = guarded<bool>(false, [&] {
        switch (id) {
        case kJpeg: jpegImageInfo(result, s, page); break;
        case kTiff: tiffImageInfo(result, s, page); break;
        case kJpeg2000: jp2ImageInfo(result, s, page); break;
        // PNG, BioRad and NanoScope hold one image and take no page.
        case kPng: pngImageInfo(result, s); break;
        case kBioRad: bioRadImageInfo(result, s); break;
        case kNanoScope: nanoScopeImageInfo(result, s); break;
        default: break;
        }
        return true;
    });
    // A family that threw may have half-filled the record, so it is reset to defaults.
    if (!ok)
        fillDefaultImageInfo(result);
    return result;
}

extern "C" int32_t formatReadPage(FormatSession* s, int32_t page)
{
    const int32_t id = familyOf(s);
    if (id == kNone)
        return 1;
    // The page is recorded before dispatch, so the family sees it even when it then refuses that
    // page.
    s->page = page;
    return guarded<int32_t>(1, [&]() -> int32_t {
        switch (id) {
        case kJpeg: return jpegReadPage(s, page);
        case kTiff: return tiffReadPage(s, page);
        case kJpeg2000: return jp2ReadPage(s, page);
        case kPng: return pngReadPage(s, page);
        case kBioRad: return bioRadReadPage(s, page);
        case kNanoScope: return nanoScopeReadPage(s, page);
        default: return 1;
        }
    });
}

extern "C" int32_t formatWritePage(FormatSession* s)
{
    const int32_t id = familyOf(s);
    if (id == kNone)
        return 1;
    return guarded<int32_t>(1, [&]() -> int32_t {
        switch (id) {
        case kJpeg: return jpegWritePage(s);
        case kTiff: return tiffWritePage(s);
        case kJpeg2000: return jp2WritePage(s);
        case kPng: return pngWritePage(s);
        // Only JPEG, TIFF, JPEG 2000 and PNG can write; BioRad, NanoScope and any other id fail
        // with 1.
        default: return 1;
        }
    });
}

extern "C" int32_t formatReadMetadata(FormatSession* s, int32_t page, int32_t kind, int32_t tag, int32_t type)
{
    // Only the TIFF family has tag metadata; every other session answers 0 without a family call.
    if (familyOf(s) != kTiff)
        return 0;
    return guarded<int32_t>(0, [&] { return tiffReadMetadata(s, page, kind, tag, type); });
}

extern "C" const char* formatCommentText(FormatSession* s)
{
    const int32_t id = familyOf(s);
    if (id == kNone)
        return nullptr;
    // The text stays ours: the host copies it at once and never frees it,
    // so the previous one is released when the next one is made, and the
    // last one when the library is unloaded.
    struct LastText {
        char* text = nullptr;
        ~LastText() { free(text); }
    };
    // A function-local static, so its destructor frees the last text at unload.
    static LastText last;
    char*& lastText = last.text;
    return guarded<const char*>(nullptr, [&]() -> const char* {
        char* text = nullptr;
        // Each family's text is released with free, so every family must allocate it in a way free
        // accepts. JPEG sessions produce none.
        switch (id) {
        case kTiff: text = tiffCommentText(s); break;
        case kJpeg2000: text = jp2CommentText(s); break;
        case kPng: text = pngCommentText(s); break;
        case kBioRad: text = bioRadCommentText(s); break;
        case kNanoScope: text = nanoScopeCommentText(s); break;
        default: break;
        }
        // The previous text is freed even when this family returns null, so lastText never holds a
        // text already handed out and freed.
        free(lastText);
        lastText = text;
        return text;
    });
}

// The option panels work on the host's session template, which is never
// opened, so they go by the sub-format index.
extern "C" void formatCreateOptions(FormatSession* s, QelWindow parent)
{
    if (!s)
        return;
    guardedVoid([&] {
        // Only JPEG 2000 and PNG have panels; any other index does nothing.
        if (s->formatIndex == kJpeg2000)
            createJp2Options(s, parent);
        else if (s->formatIndex == kPng)
            createPngOptions(s, parent);
    });
}

extern "C" void formatApplyOptions(FormatSession* s, QelWindow parent)
{
    if (!s)
        return;
    guardedVoid([&] {
        // Apply must go to the same family as create, because the PNG panel applies only after its
        // own create.
        if (s->formatIndex == kJpeg2000)
            applyJp2Options(s, parent);
        else if (s->formatIndex == kPng)
            applyPngOptions(s, parent);
    });
}

// Built once by an immediately run lambda, so the header is a complete constant before any export
// hands it out.
const FormatHeader kFormatHeader = [] {
    FormatHeader h{};
    h.size = sizeof(FormatHeader);
    h.version = "1.1.0";
    h.name = "TAVIX eXTenDed Codec";
    h.description = "Extended formats codec for qel5";
    h.signatureSize = 56;  // the BioRad test reads bytes 54 and 55
    h.reserved = 1;
    // Must equal the length of kDescriptors, which the host walks through formats.
    h.formatCount = 9;
    h.formats = kDescriptors;
    h.test = formatTest;
    h.initSession = formatInitSession;
    h.releaseSession = formatReleaseSession;
    h.about = formatAbout;
    h.open = formatOpen;
    h.close = formatClose;
    h.pageCount = formatPageCount;
    h.imageInfo = formatImageInfo;
    h.readPage = formatReadPage;
    h.writePage = formatWritePage;
    h.readMetadata = formatReadMetadata;
    h.commentText = formatCommentText;
    h.createOptions = formatCreateOptions;
    h.applyOptions = formatApplyOptions;
    return h;
}();

} // namespace

extern "C" QEL_EXPORT const PluginHeader* qelGetPluginHeader(void)
{
    return &kPluginHeader;
}

extern "C" QEL_EXPORT const FormatHeader* qelGetFormatHeader(void)
{
    return &kFormatHeader;
}

extern "C" QEL_EXPORT const FilterHeader* qelGetFilterHeader(uint32_t slot)
{
    // Slots 0 to 5 map onto kFilters; any higher slot gets null.
    return slot < 6 ? &kFilters[slot] : nullptr;
}

extern "C" QEL_EXPORT FilterProc qelGetFilter(uint32_t slot)
{
    // Slot 1, the separator, also gives null here, just as an out-of-range slot does.
    return slot < 6 ? kFilters[slot].filter : nullptr;
}
