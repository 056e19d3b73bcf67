/* Limits both JPEG readers (the program's and the format plug-in's) put on
 * hostile files. Include after jpeglib.h. */
#pragma once

#include "qel_contract.h"

#include <stddef.h>
#include <stdint.h>

/* A progressive file may carry any number of scans, each of which makes the
 * decoder revisit the whole coefficient buffer; real files have a dozen. */
#define QEL_JPEG_MAX_SCANS 500

/* Counts the scans (SOS markers) of a JPEG stream fed in pieces, walking
 * its segments by their lengths and its entropy-coded data to the next
 * marker, so that a hostile file is refused before the library decodes a
 * single scan. Segments inside other segments (an EXIF thumbnail) are not
 * counted; the count ends at the first EOI. */
typedef struct QelJpegScanCounter {
    int state;     /* what the next byte is */
    int scans;     /* SOS markers seen */
    int isScan;    /* the segment being skipped is a scan header */
    uint32_t skip; /* bytes of the segment still to skip */
} QelJpegScanCounter;

enum {
    QEL_JSC_SEEK,     /* outside segments: waiting for 0xFF */
    QEL_JSC_CODE,     /* after 0xFF: the marker code */
    QEL_JSC_LEN_HI,   /* segment length, first byte */
    QEL_JSC_LEN_LO,   /* segment length, second byte */
    QEL_JSC_SKIP,     /* inside a segment */
    QEL_JSC_DATA,     /* entropy-coded data */
    QEL_JSC_DATA_FF,  /* 0xFF inside entropy-coded data */
    QEL_JSC_END       /* after EOI */
};

static inline void qelJpegScanCounterInit(QelJpegScanCounter* c)
{
    c->state = QEL_JSC_SEEK;
    c->scans = 0;
    c->isScan = 0;
    c->skip = 0;
}

/* A marker code after 0xFF: standalone markers end there, EOI ends the
 * stream, every other marker has a length. */
static inline void qelJpegScanCounterCode(QelJpegScanCounter* c, uint8_t code)
{
    if (code == 0xFF) {
        c->state = QEL_JSC_CODE;
    } else if (code == 0xD9) {
        c->state = QEL_JSC_END;
    } else if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
        c->state = QEL_JSC_SEEK;
    } else {
        c->isScan = code == 0xDA;
        if (c->isScan)
            ++c->scans;
        c->state = QEL_JSC_LEN_HI;
    }
}

/* Feeds the next bytes; answers the scans counted so far. */
static inline int qelJpegScanCounterFeed(QelJpegScanCounter* c, const uint8_t* data, size_t size)
{
    size_t i = 0;
    while (i < size && c->state != QEL_JSC_END) {
        const uint8_t b = data[i++];
        switch (c->state) {
        case QEL_JSC_SEEK:
            if (b == 0xFF)
                c->state = QEL_JSC_CODE;
            break;
        case QEL_JSC_CODE:
            qelJpegScanCounterCode(c, b);
            break;
        case QEL_JSC_LEN_HI:
            c->skip = (uint32_t)b << 8;
            c->state = QEL_JSC_LEN_LO;
            break;
        case QEL_JSC_LEN_LO:
            c->skip |= b;
            c->skip = c->skip >= 2 ? c->skip - 2 : 0;
            c->state = c->skip > 0 ? QEL_JSC_SKIP : (c->isScan ? QEL_JSC_DATA : QEL_JSC_SEEK);
            break;
        case QEL_JSC_SKIP: {
            /* the byte just taken is the first one skipped */
            size_t n = size - i;
            if (n > c->skip - 1)
                n = c->skip - 1;
            i += n;
            c->skip -= (uint32_t)(n + 1);
            if (c->skip == 0)
                c->state = c->isScan ? QEL_JSC_DATA : QEL_JSC_SEEK;
            break;
        }
        case QEL_JSC_DATA:
            if (b == 0xFF)
                c->state = QEL_JSC_DATA_FF;
            break;
        case QEL_JSC_DATA_FF:
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7))
                c->state = QEL_JSC_DATA; /* a stuffed byte or a restart marker */
            else if (b != 0xFF)
                qelJpegScanCounterCode(c, b);
            break;
        default:
            break;
        }
    }
    return c->scans;
}

/* Whether a stream in memory holds more scans than the cap allows. */
static inline int qelJpegTooManyScans(const uint8_t* data, size_t size, int maxScans)
{
    QelJpegScanCounter c;
    qelJpegScanCounterInit(&c);
    const size_t piece = 65536;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (qelJpegScanCounterFeed(&c, data + at, n) > maxScans)
            return 1;
        if (c.state == QEL_JSC_END)
            break;
    }
    return 0;
}

/* Whether the compressed bytes can describe the size the header claims.
 * Every 8x8 block of a scanned component costs at least one Huffman bit, so
 * the component with the fewest blocks bounds the pixel count by the file
 * size. Arithmetic coding can go well below a bit per block on flat images,
 * so it gets a far looser bound (1/64 bit a block) that still stops a few
 * hundred bytes from claiming gigabytes. Call after jpeg_read_header. */
static inline int qelJpegSizePlausible(const struct jpeg_decompress_struct* cinfo, int64_t fileSize)
{
    if (fileSize < 0 || cinfo->num_components <= 0)
        return 0;
    if ((int64_t)cinfo->image_width * cinfo->image_height > QEL_MAX_IMAGE_PIXELS)
        return 0;
    int64_t fewest = -1;
    for (int i = 0; i < cinfo->num_components; ++i) {
        const int64_t blocks =
            (int64_t)cinfo->comp_info[i].width_in_blocks * (int64_t)cinfo->comp_info[i].height_in_blocks;
        if (fewest < 0 || blocks < fewest)
            fewest = blocks;
    }
    const int64_t blocksPerByte = cinfo->arith_code ? 8 * 64 : 8;
    return fewest <= fileSize * blocksPerByte;
}
