/*
 * The recording test codec: a real format plug-in library
 * (tests/plugins/recording_codec/qel_recording_codec.so) whose slots do
 * small, predictable work and log every call, so that tests can check the
 * order in which a host drives a codec across a library boundary.
 *
 * Use from a test (CMake: DEPENDS qel_recording_codec; the path is the
 * compile-time define QEL_RECORDING_CODEC_PATH, its folder
 * QEL_RECORDING_CODEC_DIR holds nothing else, so a codec host may use it as
 * its plug-in folder):
 *
 *     RecordingCodec rec;               // loads the library (ASSERT rec.Loaded())
 *     rec.Reset();                      // default behaviour, empty log
 *     rec.Set("pages", "3");            // before the host reads the header
 *     ... let the host load the same file and work ...
 *     EXPECT_EQ(rec.Log(), QStringList({"initSession", "open 0", ...}));
 *
 * The library keeps one state per loaded file. dlopen of the same path
 * answers the same handle, so a host that loads QEL_RECORDING_CODEC_PATH
 * itself shares the state with the test; keep the RecordingCodec object alive
 * while the host uses the codec. A copy of the file under another name is a
 * second, independent codec (for "the later one wins" tests).
 *
 * Exports: recordingReset, recordingSetOption, recordingLog, recordingWrites,
 * recordingOpens, recordingCount, recordingClearLog.
 *
 * Log lines, one per slot call, in call order:
 *   "test <count>"              count as passed
 *   "initSession"
 *   "releaseSession"
 *   "about"
 *   "open <mode>"               also logged when the open fails
 *   "close"
 *   "pageCount"
 *   "imageInfo <page>"
 *   "readPage <page>"
 *   "writePage <page>"          the session's page
 *   "readPreview <w> <h>"
 *   "readMetadata <page> <group> <tag> <selector>"
 *   "commentText"
 *   "createOptions"
 *   "applyOptions"
 *
 * Options (recordingSetOption(key, value); recordingReset() restores the
 * defaults, given in brackets). Set them before the host calls
 * qelGetFormatHeader: the header and its descriptor table are built at that
 * call (old tables stay valid until the process ends).
 *   name          codec name ["TAVIX RECORDING CODEC"]
 *   version       version text ["1.0.0"]
 *   description   ["Recording Test Codec"]
 *   formats       sub-format rows separated by ";", each
 *                 "short,long,extensions,flags[,minCh,maxCh,minBits,maxBits]";
 *                 flags are letters: r can read, w can write, m has metadata,
 *                 p can write several pages, g grey or true colour only.
 *                 "" gives formatCount 0 and a null table.
 *                 ["REC,Recording Images,rec|rcd,rwm"]
 *   signature     hex bytes that `test` looks for at the start ["52454331"
 *                 = "REC1"]; "" makes `test` answer -1 always
 *   signatureIndex  sub-format index `test` answers on a match [0]
 *   signatureSize the header's signatureSize [length of signature]
 *   width, height image size of page 0 [3, 2]
 *   pageStep      page p is (width + p * pageStep) wide [0]
 *   bits          bits per pixel of the images made (1, 4, 8, 15, 16, 24,
 *                 32; paletted depths get a grey colour table and palette) [24]
 *   pages         page count [1]
 *   resolution    "x,y,unit" returned by imageInfo ["0,0,0"]
 *   comment       text of commentText; "" makes it answer null
 *                 ["Recording comment"]
 *   metadata      items readMetadata returns, ";" separated
 *                 "group:tag:type:count"; byte k of an item's data is
 *                 RecordingMetaByte(tag, k); count 0 gives data null
 *                 ["0:305:2:10;0:274:3:1;3:1:7:208"]
 *   null          slots left null, comma separated slot names as in the log
 *                 (test, initSession, ..., applyOptions) [""]
 *   fail          comma separated: open (read mode), openWrite, readPage,
 *                 readPreview, writePage (writes part of its data, reports
 *                 "Recording codec: write failed" through message and answers
 *                 1), readMetadata (returns nothing, answers 1) [""]
 *   options       option words initSession puts into the default session,
 *                 comma separated from word 0 [""]
 *   applyOptions  "index=value" pairs (comma separated) that applyOptions
 *                 stores into the session's option words [""]
 *   progress      "1": readPage and readPreview call the session's progress
 *                 once per row ("Reading") and poll its cancel; a cancel
 *                 logs "cancelled", frees the partial image and fails ["0"]
 *   readWarning   a text readPage reports through message before it
 *                 succeeds [""]
 *
 * Files: open in mode 0 opens fileName for reading and fails when it
 * cannot. open in mode 1 creates fileName and writes the signature bytes and
 * a newline; each writePage appends "page <p> <w>x<h>x<bpp>\n"; close closes.
 * Each writePage also adds a line to recordingWrites():
 *   "page <p> format <i> image <w>x<h>x<bpp> colours <n> palette <n or -1>
 *    meta <count> pageCount <pageInfo->pageCount or -1>"
 * (one line, single spaces; no image gives "image none").
 *
 * Each open also adds a line to recordingOpens(), the session as passed:
 *   "mode <m> format <i> page <p> head <headSize> progress <0|1>
 *    message <0|1> cancel <0|1> codecData <0|1> options <o0> ... <o7>
 *    file <fileName>"   (one line, single spaces)
 *
 * Pixels: byte i of row y of page p (within the row's used bytes; padding
 * stays 0) is RecordingPixelByte(p, y, i). A preview is page `page`'s
 * pattern at min(width, largest width) x min(height, largest height).
 *
 * Counters (recordingCount(name)): "metaAllocs" and "metaFrees" (blocks the
 * codec got from allocMem and gave back with freeMem), "blocksMade" (image
 * blocks handed over by readPage/readPreview), "openFiles" (files open now).
 */
#ifndef QEL_RECORDING_CODEC_H
#define QEL_RECORDING_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RecordingResetProc)(void);
typedef int (*RecordingSetOptionProc)(const char* key, const char* value); /* 1 known key, 0 not */
typedef const char* (*RecordingTextProc)(void);  /* valid until the next control call */
typedef int (*RecordingCountProc)(const char* name);
typedef void (*RecordingClearLogProc)(void);     /* empties the logs, keeps options and counters */

#ifdef __cplusplus
}
#endif

static inline uint8_t RecordingPixelByte(int page, int row, int byteIndex)
{
    return (uint8_t)(byteIndex * 3 + row * 17 + page * 41 + 1);
}

static inline uint8_t RecordingMetaByte(uint32_t tag, uint32_t k)
{
    return (uint8_t)(tag + k * 7 + 1);
}

#if defined(__cplusplus) && !defined(QEL_RECORDING_CODEC_BUILD)
#include "Library.h"

#include <QString>
#include <QStringList>

// The test side: loads the library and binds its controls.
class RecordingCodec {
public:
    explicit RecordingCodec(const QString& path = QStringLiteral(QEL_RECORDING_CODEC_PATH))
    {
        module_ = platform::LoadLibrary(path, &error_);
        if (!module_)
            return;
        reset_ = reinterpret_cast<RecordingResetProc>(platform::GetProcAddress(module_, "recordingReset"));
        set_ = reinterpret_cast<RecordingSetOptionProc>(platform::GetProcAddress(module_, "recordingSetOption"));
        log_ = reinterpret_cast<RecordingTextProc>(platform::GetProcAddress(module_, "recordingLog"));
        writes_ = reinterpret_cast<RecordingTextProc>(platform::GetProcAddress(module_, "recordingWrites"));
        count_ = reinterpret_cast<RecordingCountProc>(platform::GetProcAddress(module_, "recordingCount"));
        clear_ = reinterpret_cast<RecordingClearLogProc>(platform::GetProcAddress(module_, "recordingClearLog"));
        opens_ = reinterpret_cast<RecordingTextProc>(platform::GetProcAddress(module_, "recordingOpens"));
        if (!reset_ || !set_ || !log_ || !writes_ || !count_ || !clear_ || !opens_) {
            error_ = QStringLiteral("recording codec controls missing");
            platform::FreeLibrary(module_);
            module_ = nullptr;
        }
    }
    ~RecordingCodec() { platform::FreeLibrary(module_); }
    RecordingCodec(const RecordingCodec&) = delete;
    RecordingCodec& operator=(const RecordingCodec&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    QString Error() const { return error_; }
    QelModule Module() const { return module_; }

    void Reset() { reset_(); }
    void ClearLog() { clear_(); }
    // False for an unknown key (a typo in a test).
    bool Set(const char* key, const QString& value) { return set_(key, value.toUtf8().constData()) != 0; }
    QStringList Log() const { return Lines(log_()); }
    QStringList Writes() const { return Lines(writes_()); }
    QStringList Opens() const { return Lines(opens_()); }
    int Count(const char* name) const { return count_(name); }

private:
    static QStringList Lines(const char* text)
    {
        return QString::fromUtf8(text ? text : "").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QelModule module_ = nullptr;
    QString error_;
    RecordingResetProc reset_ = nullptr;
    RecordingSetOptionProc set_ = nullptr;
    RecordingTextProc log_ = nullptr;
    RecordingTextProc writes_ = nullptr;
    RecordingCountProc count_ = nullptr;
    RecordingClearLogProc clear_ = nullptr;
    RecordingTextProc opens_ = nullptr;
};
#endif

#endif /* QEL_RECORDING_CODEC_H */
