// The libjpeg error manager shared by the program's JPEG glue: the JPEG
// picture class, the JPEG-in-TIFF decoder, the threaded eighth and the
// thumbnail cache.
//
// libjpeg reports fatal errors through it, and it jumps back (longjmp) to
// the entry that called the library; the error becomes a C++ exception only
// there, so no exception ever runs through libjpeg's frames.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// Our own message code, past the library's table, for the scan limit put on
// hostile progressive files.
inline constexpr int kErrTooManyScans = 1000;

// The library's error record with the jump target of the entry that is
// calling the library. Fatal errors record the message code and text and
// jump back; warnings are counted (the first one is kept), trace messages
// are dropped.
struct TJpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int errorCode;            // message code of the fatal error
    int warningCount;         // corrupt-data warnings since the last reset
    int firstWarningCode;     // message code of the first warning, 0 if none
    char errorText[JMSG_LENGTH_MAX];
    char firstWarningText[JMSG_LENGTH_MAX];
};

// Installs our hooks into the record and answers the library's part of it,
// ready for cinfo.err. The caller sets the jump target with setjmp before
// it calls the library.
jpeg_error_mgr* StandardJpegErrors(TJpegErrorManager& mgr);

// A decompressor with its error record, destroyed with the record once
// `created` is set (after jpeg_create_decompress).
struct TJpegDecompress {
    TJpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
    bool created = false;
    TJpegDecompress() = default;
    TJpegDecompress(const TJpegDecompress&) = delete;
    TJpegDecompress& operator=(const TJpegDecompress&) = delete;
    ~TJpegDecompress()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};
