/*
 * qel_contract.h - the records that cross the boundary between orvek5 and
 * its plug-in libraries (format codecs and filters).
 *
 * Plain C, included by the program and by every plug-in. Nothing else is
 * shared between them: a plug-in links nothing of the program.
 *
 * Layout rules:
 *  - fields keep their historical order and meaning; alignment is natural,
 *    pointers and handles are pointer-wide, and every record's size field
 *    holds its real sizeof (pinned below);
 *  - records without pointers keep their exact historical bytes
 *    (FormatImageInfo 64, FilterHostInfo 44, GeoRecord 208);
 *  - all entry points and callbacks use the default C calling convention and
 *    never let an exception or a longjmp escape;
 *  - every 8-bit text is UTF-8.
 *
 * Images cross as a QelImage block (the stand-in for a DIB section) and a
 * QelPalette (the stand-in for a palette handle). Both are malloc'ed and
 * freed with free() through the inline helpers below, so either side may
 * free what the other made. Rows run top-down, stride padded to 4 bytes,
 * pixel bytes in blue, green, red (, alpha/unused) order.
 */
#ifndef QEL_CONTRACT_H
#define QEL_CONTRACT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif

/* ------------------------------------------------------------------ */
/* Image block and palette                                             */
/* ------------------------------------------------------------------ */

typedef struct QelRGBQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} QelRGBQuad;

/* Largest side and pixel count a block may have; readers check against
 * these before allocating. */
#define QEL_MAX_IMAGE_SIDE 1000000
#define QEL_MAX_IMAGE_PIXELS ((int64_t)1 << 31)

typedef struct QelImage {
    uint32_t size;          /* sizeof(QelImage) */
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;   /* 1, 4, 8, 15 (5-5-5), 16 (5-6-5), 24, 32 */
    int32_t stride;         /* bytes per row, a multiple of 4 */
    int32_t colorCount;     /* entries used in colors; 0 above 8 bits */
    uint8_t* pixels;        /* height * stride bytes, row 0 is the top */
    QelRGBQuad colors[256]; /* colour table of images up to 8 bits */
} QelImage;

typedef struct QelPalette {
    uint32_t size;          /* sizeof(QelPalette) */
    int32_t count;          /* entries used, 0..256 */
    QelRGBQuad entries[256];
} QelPalette;

/* Bytes of one row of a block of the given width and depth, padded to 4;
 * -1 when the values are out of range. */
static inline int64_t qelImageStride(int32_t width, int32_t bitsPerPixel)
{
    int32_t storage;
    if (width <= 0 || width > QEL_MAX_IMAGE_SIDE)
        return -1;
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 24: case 32: storage = bitsPerPixel; break;
    case 15: case 16: storage = 16; break;
    default: return -1;
    }
    return ((((int64_t)width * storage) + 31) / 32) * 4;
}

/* A new block with zeroed pixels and an empty colour table; NULL when the
 * size is invalid or memory is short. */
static inline QelImage* qelImageCreate(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    int64_t stride = qelImageStride(width, bitsPerPixel);
    int64_t bytes;
    QelImage* img;
    if (stride < 0 || height <= 0 || height > QEL_MAX_IMAGE_SIDE)
        return NULL;
    if ((int64_t)width * height > QEL_MAX_IMAGE_PIXELS)
        return NULL;
    bytes = stride * height;
    if (bytes <= 0 || (uint64_t)bytes > (uint64_t)SIZE_MAX)
        return NULL;
    img = (QelImage*)malloc(sizeof(QelImage));
    if (!img)
        return NULL;
    memset(img, 0, sizeof(QelImage));
    img->pixels = (uint8_t*)calloc(1, (size_t)bytes);
    if (!img->pixels) {
        free(img);
        return NULL;
    }
#if defined(MADV_HUGEPAGE)
    /* A large block is fresh memory of its own, filled at once: on huge
     * pages it costs a fault per 2 MiB instead of per 4 KiB, and giving it
     * back is as cheap. */
    if (bytes >= ((int64_t)8 << 20)) {
        const uintptr_t huge = (uintptr_t)2 << 20;
        const uintptr_t start = ((uintptr_t)img->pixels + huge - 1) & ~(huge - 1);
        const uintptr_t end = ((uintptr_t)img->pixels + (uintptr_t)bytes) & ~(huge - 1);
        if (end > start)
            (void)madvise((void*)start, end - start, MADV_HUGEPAGE);
    }
#endif
    img->size = (uint32_t)sizeof(QelImage);
    img->width = width;
    img->height = height;
    img->bitsPerPixel = bitsPerPixel;
    img->stride = (int32_t)stride;
    return img;
}

static inline void qelImageFree(QelImage* img)
{
    if (img) {
        free(img->pixels);
        free(img);
    }
}

static inline uint8_t* qelImageRow(const QelImage* img, int32_t row)
{
    return img->pixels + (size_t)row * (size_t)img->stride;
}

static inline QelPalette* qelPaletteCreate(int32_t count)
{
    QelPalette* pal;
    if (count < 0 || count > 256)
        return NULL;
    pal = (QelPalette*)calloc(1, sizeof(QelPalette));
    if (!pal)
        return NULL;
    pal->size = (uint32_t)sizeof(QelPalette);
    pal->count = count;
    return pal;
}

static inline void qelPaletteFree(QelPalette* pal)
{
    free(pal);
}

/* A window handed to a plug-in (a QWidget* in the program). */
typedef void* QelWindow;
/* A loaded library. */
typedef void* QelModule;

/* ------------------------------------------------------------------ */
/* Callbacks                                                           */
/* ------------------------------------------------------------------ */

typedef void (*ProgressProc)(int32_t position, int32_t total, const char* text);
typedef void (*MessageProc)(int32_t kind, const char* text);
typedef int32_t (*CancelProc)(void);
typedef void* (*HostAllocProc)(int32_t size);
typedef void* (*HostFreeProc)(void* block);

/* ------------------------------------------------------------------ */
/* Metadata items                                                      */
/* ------------------------------------------------------------------ */

enum {
    META_GROUP_TIFF = 0,
    META_GROUP_GEO = 3
};
enum {
    META_GEO_KEYS = 0,   /* group 3: GeoTIFF keys as a small TIFF in memory */
    META_GEO_RECORD = 1  /* group 3: a 208-byte GeoRecord */
};

/* TIFF field types; the two last are our own. */
enum {
    META_TYPE_WORD = 0,
    META_TYPE_BYTE = 1,
    META_TYPE_ASCII = 2,
    META_TYPE_SHORT = 3,
    META_TYPE_LONG = 4,
    META_TYPE_RATIONAL = 5,
    META_TYPE_SBYTE = 6,
    META_TYPE_UNDEFINED = 7,
    META_TYPE_SSHORT = 8,
    META_TYPE_SLONG = 9,
    META_TYPE_SRATIONAL = 10,
    META_TYPE_FLOAT = 11,
    META_TYPE_DOUBLE = 12,
    META_TYPE_13 = 13,
    META_TYPE_COUNT = 14
};

/* Bytes of one value by type. Type 0 (4) is also the capacity of a value
 * held directly in a filter parameter's value word. */
static const uint32_t MetaTypeSizes[META_TYPE_COUNT] = {
    4, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 1
};

static inline uint32_t qelMetaTypeSize(uint32_t type)
{
    return type < META_TYPE_COUNT ? MetaTypeSizes[type] : 0;
}

typedef struct MetaTag {
    uint32_t group;
    uint32_t tag;
    uint32_t type;
    uint32_t count;
    void* data; /* count * MetaTypeSizes[type] bytes of host memory, always */
} MetaTag;

typedef struct MetaTagList {
    uint32_t count;
    MetaTag* items;
} MetaTagList;

/* 208-byte georeferencing record (group 3, tag 1). The host reads the
 * pixel scale and the model coordinates of the upper-left corner; the
 * rest belongs to the format library. */
typedef struct GeoRecord {
    uint32_t valid;
    uint32_t reserved4;
    double pixelScaleX;   /* +8 */
    double pixelScaleY;   /* +16 */
    double pixelScaleZ;   /* +24 */
    double tiePointI;     /* +32 */
    double tiePointJ;     /* +40 */
    double tiePointK;     /* +48 */
    double modelX;        /* +56 */
    double modelY;        /* +64 */
    double modelZ;        /* +72 */
    uint8_t library[128]; /* +80: the format library's own fields */
} GeoRecord;

/* ------------------------------------------------------------------ */
/* Format codec records                                                */
/* ------------------------------------------------------------------ */

typedef struct FormatImageInfo {
    uint32_t size;          /* 64 */
    int32_t width;
    int32_t height;
    int32_t pageCount;
    int32_t reserved16;
    int32_t transparentIndex;
    int32_t transparent;
    int32_t channels;
    int32_t bitsPerSample;
    int32_t resolutionUnit; /* 0/1 none, 2 inch, 3 cm, 4 m, 5 micrometre */
    double xResolution;
    double yResolution;
    int32_t tileWidth;
    int32_t tileHeight;
} FormatImageInfo;

typedef struct FormatDescriptor {
    const char* shortName;
    const char* longName;
    const char* extensions;  /* "jpg|jpeg|jpe" */
    uint8_t canRead;
    uint8_t canWrite;
    uint8_t hasMetadata;
    uint8_t reservedFlag;
    uint8_t canWritePages;   /* only this low byte is read */
    uint8_t canWritePagesPad[3];
    uint32_t reserved20;
    uint32_t reserved24;
    uint32_t auxFlag;
    uint32_t minChannels;
    uint32_t maxChannels;
    uint32_t minBits;
    uint32_t maxBits;
    uint8_t greyOrTrueColour;
    uint8_t greyOrTrueColourPad[3];
    uint32_t reserved52[5];
} FormatDescriptor;

/* The eight option words of a session, by use. */
enum {
    FMT_OPT_GIF_DELAY = 0,      /* GIF: frame delay in ms */
    FMT_OPT_QUALITY = 1,        /* JPEG quality; JPEG-2000 compression factor */
    FMT_OPT_PROGRESSIVE = 2,    /* JPEG progressive; TIFF compression code */
    FMT_OPT_GIF_INTERLACED = 3, /* GIF interlaced; PNG interlaced (format library) */
    FMT_OPT_COUNT = 8
};

enum {
    FMT_MODE_READ = 0,
    FMT_MODE_WRITE = 1
};

struct FormatSession;
typedef int32_t (*FileReadProc)(void* buffer, size_t size, size_t count, void* stream);

typedef struct FormatSession {
    uint32_t size;
    ProgressProc progress;
    MessageProc message;
    CancelProc cancel;
    HostAllocProc allocMem;
    HostFreeProc freeMem;
    const uint8_t* headBytes;
    int32_t headSize;
    int32_t formatIndex;
    int32_t page;
    int32_t options[FMT_OPT_COUNT];
    MetaTagList metaTags;
    uint32_t reserved80;
    void* codecData;        /* RAW: the host's RawImageParams */
    QelWindow ownerWindow;
    QelModule library;      /* NULL for the program's own codecs */
    char* fileName;
    void* fileHandle;
    uint8_t mode;
    uint8_t modePad[3];
    /* Room for file-access callbacks; the host sets none of them. */
    void* fileRead;
    void* fileReserved1;
    void* fileFlush;
    void* fileSeek;
    void* fileReserved4;
    void* fileReserved5;
    void* fileReserved6;
    void* fileClose;
    QelImage* bitmap;
    QelPalette* palette;
    FormatImageInfo* pageInfo;
    uint32_t reserved152;
    void* codecState;
    uint8_t reserved160[56];
} FormatSession;

typedef int32_t (*FmtTestProc)(const uint8_t* head, int32_t count);
typedef FormatSession* (*FmtInitSessionProc)(FormatSession* result);
typedef void (*FmtReleaseSessionProc)(FormatSession* s);
typedef void (*FmtAboutProc)(FormatSession* s, QelWindow owner);
typedef int32_t (*FmtOpenProc)(FormatSession* s, int32_t mode);
typedef void (*FmtCloseProc)(FormatSession* s);
typedef int32_t (*FmtPageCountProc)(FormatSession* s);
typedef FormatImageInfo* (*FmtImageInfoProc)(FormatImageInfo* result, FormatSession* s, int32_t page);
typedef int32_t (*FmtReadPageProc)(FormatSession* s, int32_t page);
typedef int32_t (*FmtWritePageProc)(FormatSession* s);
typedef int32_t (*FmtReadPreviewProc)(FormatSession* s, int32_t largestWidth, int32_t largestHeight);
typedef int32_t (*FmtReadMetadataProc)(FormatSession* s, int32_t page, int32_t group, int32_t tag, int32_t selector);
typedef const char* (*FmtCommentTextProc)(FormatSession* s);
typedef void (*FmtCreateOptionsProc)(FormatSession* s, QelWindow parent);
typedef void (*FmtApplyOptionsProc)(FormatSession* s, QelWindow parent);

typedef struct FormatHeader {
    uint32_t size;
    const char* version;
    const char* name;
    const char* description;
    uint32_t signatureSize;
    uint32_t reserved;
    uint32_t formatCount;
    const FormatDescriptor* formats;
    /* 35 procedure slots */
    FmtTestProc test;
    FmtInitSessionProc initSession;
    FmtReleaseSessionProc releaseSession;
    FmtAboutProc about;
    void* slotReserved48;
    FmtOpenProc open;
    FmtCloseProc close;
    FmtPageCountProc pageCount;
    FmtImageInfoProc imageInfo;
    FmtReadPageProc readPage;
    FmtWritePageProc writePage;
    void* slotReserved76;
    void* slotReserved80;
    void* slotReserved84;
    void* slotReserved88;
    FmtReadPreviewProc readPreview;
    void* slotReserved96;
    void* slotReserved100;
    FmtReadMetadataProc readMetadata;
    void* slotReserved108;
    FmtCommentTextProc commentText;
    FmtCreateOptionsProc createOptions;
    FmtApplyOptionsProc applyOptions;
    void* slotReserved124[12];
} FormatHeader;

/* The default session: size set, quality 100, every other byte zero. */
static inline FormatSession* qelDefaultSession(FormatSession* s)
{
    memset(s, 0, sizeof(FormatSession));
    s->size = (uint32_t)sizeof(FormatSession);
    s->options[FMT_OPT_QUALITY] = 100;
    return s;
}

static inline FormatImageInfo* qelDefaultImageInfo(FormatImageInfo* info)
{
    memset(info, 0, sizeof(FormatImageInfo));
    info->size = (uint32_t)sizeof(FormatImageInfo);
    return info;
}

typedef const FormatHeader* (*QelGetFormatHeaderProc)(void);

/* ------------------------------------------------------------------ */
/* Filter records                                                      */
/* ------------------------------------------------------------------ */

typedef union FilterValue {
    int32_t i;
    float f;
    void* p;
} FilterValue;

typedef struct FilterParam {
    uint32_t id;        /* 1000 upward, unique in its list */
    uint32_t type;      /* a META_TYPE_* */
    uint32_t count;
    const char* label;
    FilterValue value;  /* the value itself when count * size <= 4, else a pointer */
    int32_t minimum;
    int32_t maximum;
} FilterParam;

struct FilterRecord;
typedef void (*ConfigPanelProc)(QelWindow parent, struct FilterRecord* record);
typedef void (*ClosePanelProc)(QelWindow parent, struct FilterRecord* unused);

/* ParamFlags values, compared as whole values. */
enum {
    FILTER_KIND_PLAIN = 0,
    FILTER_KIND_PREVIEW = 1,
    FILTER_KIND_ON_FILE = 256,
    FILTER_KIND_ON_FILE_PREVIEW = 257,
    FILTER_KIND_UNCHANGED = 512,
    FILTER_KIND_UNCHANGED_PREVIEW = 513
};

typedef struct FilterParamList {
    uint32_t ParamFlags;
    uint32_t count;
    FilterParam* entries;
    ConfigPanelProc configPanel;
    ClosePanelProc closePanel;
} FilterParamList;

typedef struct FilterHostInfo {
    int32_t size;       /* 44 */
    uint8_t reserved[40];
} FilterHostInfo;

typedef struct FilterPoint {
    int32_t x;
    int32_t y;
} FilterPoint;

typedef struct FilterRecord {
    uint32_t size;
    QelImage* bitmap;
    QelPalette* palette;
    const char* fileName;
    ProgressProc progress;
    MessageProc message;
    CancelProc cancel;
    int32_t pressX;
    int32_t pressY;
    int32_t selectionRect[4]; /* left, top, right, bottom */
    int32_t pointCount;
    FilterPoint* points;      /* sorted by row, then column */
    FilterParamList* params;
    FilterHostInfo* hostInfo;
    void* pointList;          /* the program's own TPointList, or NULL */
    uint32_t reserved72;
    uint32_t reserved76;
    uint8_t reserved80[48];
} FilterRecord;

/* Filters of plug-in libraries refuse a record smaller than this. */
#define QEL_FILTER_RECORD_MIN_SIZE offsetof(FilterRecord, reserved72)

typedef int32_t (*FilterProc)(FilterRecord* record);
typedef void (*AboutProc)(QelWindow owner, intptr_t zero);

/* Pixel-format codes of a filter header. */
enum {
    QEL_PF_ANY = 0,
    QEL_PF_2COLOURS = 1,
    QEL_PF_16COLOURS = 4,
    QEL_PF_256COLOURS = 8,
    QEL_PF_24BIT = 24,
    QEL_PF_32BIT = 32,
    QEL_PF_MONOCHROME = 111,
    QEL_PF_GREY8 = 888,
    QEL_PF_8OR24 = 777,
    QEL_PF_24OR_GREY = 666
};

typedef struct PluginHeader {
    uint32_t size;
    uint32_t interfaceVersion; /* 5 or more */
    uint32_t reserved;
    uint32_t libraryVersion;
    uint32_t slotCount;
    const char* title;
} PluginHeader;

typedef struct FilterHeader {
    uint32_t size;
    const char* identifier;
    const char* caption;
    FilterProc filter;
    uint32_t pixelFormat;
    FilterParamList* params;
    AboutProc about;
} FilterHeader;

#define QEL_FILTER_INTERFACE_VERSION 5

typedef const PluginHeader* (*QelGetPluginHeaderProc)(void);
typedef const FilterHeader* (*QelGetFilterHeaderProc)(uint32_t slot);
typedef FilterProc (*QelGetFilterProc)(uint32_t slot);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------ */
/* Sizes of this platform's layout                                     */
/* ------------------------------------------------------------------ */
#if defined(__cplusplus)
#define QEL_STATIC_ASSERT static_assert
#else
#define QEL_STATIC_ASSERT _Static_assert
#endif

QEL_STATIC_ASSERT(sizeof(FormatImageInfo) == 64, "FormatImageInfo keeps its 64 bytes");
QEL_STATIC_ASSERT(offsetof(FormatImageInfo, xResolution) == 40, "FormatImageInfo layout");
QEL_STATIC_ASSERT(offsetof(FormatImageInfo, tileWidth) == 56, "FormatImageInfo layout");
QEL_STATIC_ASSERT(sizeof(FilterHostInfo) == 44, "FilterHostInfo keeps its 44 bytes");
QEL_STATIC_ASSERT(sizeof(GeoRecord) == 208, "GeoRecord keeps its 208 bytes");
QEL_STATIC_ASSERT(offsetof(GeoRecord, pixelScaleX) == 8, "GeoRecord layout");
QEL_STATIC_ASSERT(offsetof(GeoRecord, modelX) == 56, "GeoRecord layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
QEL_STATIC_ASSERT(sizeof(MetaTag) == 24, "MetaTag on 64-bit");
QEL_STATIC_ASSERT(sizeof(MetaTagList) == 16, "MetaTagList on 64-bit");
QEL_STATIC_ASSERT(sizeof(FormatDescriptor) == 88, "FormatDescriptor on 64-bit");
QEL_STATIC_ASSERT(sizeof(FormatHeader) == 336, "FormatHeader on 64-bit");
QEL_STATIC_ASSERT(sizeof(FormatSession) == 336, "FormatSession on 64-bit");
QEL_STATIC_ASSERT(sizeof(FilterParam) == 40, "FilterParam on 64-bit");
QEL_STATIC_ASSERT(sizeof(FilterParamList) == 32, "FilterParamList on 64-bit");
QEL_STATIC_ASSERT(sizeof(FilterRecord) == 176, "FilterRecord on 64-bit");
QEL_STATIC_ASSERT(QEL_FILTER_RECORD_MIN_SIZE == 120, "FilterRecord minimum");
QEL_STATIC_ASSERT(sizeof(PluginHeader) == 32, "PluginHeader on 64-bit");
QEL_STATIC_ASSERT(sizeof(FilterHeader) == 56, "FilterHeader on 64-bit");
#endif

#endif /* QEL_CONTRACT_H */
