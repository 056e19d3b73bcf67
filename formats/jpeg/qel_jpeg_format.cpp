// JPEG Image Format Codec: reads and writes JPEG files through TJPEGImage.
#include "qel_jpeg_format.h"

#include "formats/BuiltinCodecs.h"
#include "tavix_jpeg.h"

#include "platform/HostServices.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QString>

#include <memory>

namespace {

// Used both as the About box title and as the codec's name in the descriptor below.
constexpr const char* kCodecName = "TAVIX JPEG CODEC";
const char* const kErrOpening = "Error opening JPEG file";
const char* const kErrClosing = "Error closing JPEG file";
const char* const kWarnDamaged = "Damaged JPEG file, the image may be incomplete";

// The single entry lists the accepted extensions separated by '|'.
const FormatDescriptor kJpegFormats[1] = {
    {"JPEG", "JPEG Images", "jpg|jpeg|jpe|jfif|jif", 255, 255, 255, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
};

// Null for a null session; otherwise whatever the session's codec data holds, which JpegOpen sets
// to a TJPEGImage.
TJPEGImage* ImageOf(const FormatSession* s)
{
    return s ? static_cast<TJPEGImage*>(s->codecData) : nullptr;
}

// Through the session's message callback only; dropped without one.
void ReportFormatError(const FormatSession* s, const QString& text)
{
    if (s && s->message)
        s->message(0, text.toUtf8().constData());
}

// Through the session's message callback, else as the main form's warning,
// so that a damaged small file (whose session carries no callbacks) is still
// told about.
void ReportToUser(const FormatSession* s, const QString& text)
{
    if (s && s->message)
        s->message(0, text.toUtf8().constData());
    else
        HostServices().ReportWarning(0, text);
}

QString ErrorText(const std::exception& e)
{
    // An EJPEG with detail text gives "JPEG error #N: detail"; any other exception gives what()
    // alone.
    if (auto* j = dynamic_cast<const EJPEG*>(&e); j && !j->detail().empty())
        return QString::fromUtf8(e.what()) + QStringLiteral(": ") + QString::fromUtf8(j->detail().c_str());
    return QString::fromUtf8(e.what());
}

// The session must be non-null; the pointer is cleared so a later open or close does not delete
// the image again.
void DeleteImage(FormatSession* s)
{
    delete ImageOf(s);
    s->codecData = nullptr;
}

// --- slots -----------------------------------------------------------------

int32_t JpegTest(const uint8_t* head, int32_t count)
{
    // Matches the start-of-image marker and the first byte of the next marker; returns 0 on a
    // match and -1 otherwise, also for fewer than three bytes.
    if (head && count >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return 0;
    return -1;
}

void JpegAbout(FormatSession*, QelWindow)
{
    platform::ShowMessageBox(QString::fromUtf8(kCodecName), QString(), platform::mbOK, platform::miInformation);
}

void JpegClose(FormatSession* s)
{
    if (!s)
        return;
    try {
        DeleteImage(s);
    } catch (...) {
        // Cleared even when deletion threw, so the session never keeps a pointer to the image.
        s->codecData = nullptr;
        ReportFormatError(s, QString::fromUtf8(kErrClosing));
    }
}

int32_t JpegOpen(FormatSession* s, int32_t mode)
{
    if (!s)
        return 1;
    // The mode is recorded even when the check below rejects it.
    s->mode = uint8_t(mode);
    if (mode != FMT_MODE_READ && mode != FMT_MODE_WRITE)
        return 1;
    try {
        // Any image from an earlier open of this session is deleted first.
        DeleteImage(s);
        auto image = std::make_unique<TJPEGImage>();
        // A multi-scan file is decoded in one go when the page is read, with no interim redraws.
        image->IncrementalDisplay = false;
        // The callbacks are taken now: the image may outlive this record.
        if (ProgressProc progress = s->progress)
            image->OnProgress = [progress](TJPEGImage&, TProgressStage, int percent, bool, const QRect&,
                                           const QString& text) {
                // Percent is passed against a total of 100; the stage, redraw flag and rectangle
                // are dropped.
                progress(percent, 100, text.toUtf8().constData());
            };
        if (CancelProc cancel = s->cancel)
            image->OnAbortQuery = [cancel](TJPEGImage*) { return cancel() == 1; };
        // Copied even when null: the warning then goes to the host's warning display, as in
        // ReportToUser.
        MessageProc message = s->message;
        image->OnWarning = [message](TJPEGImage&, int, const QString& text) {
            const QString full = QString::fromUtf8(kWarnDamaged) + QStringLiteral(": ") + text;
            if (message)
                message(0, full.toUtf8().constData());
            else
                HostServices().ReportWarning(0, full);
        };
        // Read mode loads the bytes and reads the header now, and pixels are decoded only in
        // JpegReadPage; write mode leaves the image empty until a bitmap arrives.
        if (mode == FMT_MODE_READ)
            image->LoadFromFile(QString::fromUtf8(s->fileName ? s->fileName : ""));
        // The session takes ownership only after loading succeeded; on an exception the unique_ptr
        // deletes the image and codecData stays null.
        s->codecData = image.release();
        return 0;
    } catch (const std::exception& e) {
        ReportFormatError(s, QString::fromUtf8(kErrOpening) + QStringLiteral(": ") + ErrorText(e));
    } catch (...) {
        ReportFormatError(s, QString::fromUtf8(kErrOpening));
    }
    return 1;
}

int32_t JpegPageCount(FormatSession*)
{
    return 1;
}

FormatImageInfo* JpegImageInfo(FormatImageInfo* result, FormatSession* s, int32_t)
{
    // Defaults are filled first, so a null session, a missing image or a failing header pass all
    // return the default record.
    qelDefaultImageInfo(result);
    TJPEGImage* image = ImageOf(s);
    if (!image)
        return result;
    try {
        // Without a decoded bitmap these come from the header, which for a scaled image needs a
        // header pass.
        result->width = image->Width();
        result->height = image->Height();
        result->pageCount = 1;
        result->bitsPerSample = 8;
        // A grey file decodes to one grey channel whatever the output depth.
        const bool grey = image->Data().greyscale || image->Greyscale;
        // One channel for grey data, grey output or 8-bit palette output; three otherwise.
        result->channels = (grey || image->OutputDepth == jf8Bit) ? 1 : 3;
    } catch (...) {
        qelDefaultImageInfo(result);
    }
    return result;
}

int32_t JpegReadPage(FormatSession* s, int32_t page)
{
    TJPEGImage* image = ImageOf(s);
    if (!image)
        return 1;
    s->page = page;
    try {
        // TakeBitmap decodes if needed and moves the bitmap out of the image, so reading the page
        // again decodes again.
        std::unique_ptr<TBitmap> bmp = image->TakeBitmap();
        // An empty result, as from a file with no bytes, counts as failure.
        if (!bmp || bmp->Empty())
            return 1;
        // The session takes the raw pixel block and palette.
        s->bitmap = bmp->ReleaseHandle();
        s->palette = bmp->ReleasePalette();
        return 0;
    } catch (const std::exception& e) {
        // Decode errors reach the user even when the session has no message callback.
        ReportToUser(s, ErrorText(e));
    } catch (...) {
    }
    return 1;
}

int32_t JpegWritePage(FormatSession* s)
{
    TJPEGImage* image = ImageOf(s);
    if (!image || !s->bitmap)
        return 1;
    // The bitmap is the host's: it goes back into the session whatever
    // happens here.
    struct HandBack {
        FormatSession* s;
        TJPEGImage* image;
        // Set only once the image holds the host's bitmap; if an earlier step throws there is
        // nothing to hand back.
        bool armed = false;
        ~HandBack()
        {
            if (!armed)
                return;
            // Runs on success, cancel and error alike, putting the bitmap the image holds back
            // into the session's handles.
            if (std::unique_ptr<TBitmap> bmp = image->ReleaseBitmap()) {
                s->bitmap = bmp->ReleaseHandle();
                s->palette = bmp->ReleasePalette();
            }
        }
    } handBack{s, image};
    try {
        auto bmp = std::make_unique<TBitmap>();
        bmp->AttachHandles(s->bitmap, s->palette);
        // Cleared while the image owns the handles, so the session and the image do not both hold
        // them.
        s->bitmap = nullptr;
        s->palette = nullptr;
        image->AssignBitmap(std::move(bmp));
        handBack.armed = true;
        // Only the low byte of the quality word reaches the encoder, matching what
        // SaveJpegCodecSettings stores.
        image->Quality = int(uint32_t(s->options[FMT_OPT_QUALITY]) & 0xFF);
        image->ProgressiveWrite = s->options[FMT_OPT_PROGRESSIVE] != 0;
        // SaveToFile compresses before creating the file and throws EAbort when the user
        // cancelled, which is caught below.
        image->SaveToFile(QString::fromUtf8(s->fileName ? s->fileName : ""));
        return 0;
    } catch (const EAbort&) {
        // Stopped by the user: nothing was written.
    } catch (const std::exception& e) {
        // Write errors reach the user even without a message callback.
        ReportToUser(s, ErrorText(e));
    } catch (...) {
    }
    return 1;
}

} // namespace

// Close and session release share JpegClose, which does nothing for a null session and deletes
// nothing when no image is held.
constexpr BuiltinCodecDescriptor kCodec{
    .name = kCodecName,
    .description = "JPEG Image Format Codec",
    .signatureSize = 3,
    .formats = kJpegFormats,
    .formatCount = std::size(kJpegFormats),
    .test = JpegTest,
    .releaseSession = JpegClose,
    .about = JpegAbout,
    .open = JpegOpen,
    .close = JpegClose,
    .pageCount = JpegPageCount,
    .imageInfo = JpegImageInfo,
    .readPage = JpegReadPage,
    .writePage = JpegWritePage,
};

const FormatHeader& JpegCodecHeader()
{
    // Built on the first call and reused for the rest of the run.
    static const FormatHeader header = FillCodecHeader(kCodec);
    return header;
}

void LoadJpegCodecSettings(FormatSession& tmpl)
{
    tmpl.options[FMT_OPT_QUALITY] =
        registry::ReadInteger(registry::kFormatsKey, kJpegQualityValue, tmpl.options[FMT_OPT_QUALITY]);
    tmpl.options[FMT_OPT_PROGRESSIVE] =
        registry::ReadInteger(registry::kFormatsKey, kJpegProgressiveValue, tmpl.options[FMT_OPT_PROGRESSIVE]);
}

void SaveJpegCodecSettings(const FormatSession& tmpl)
{
    registry::WriteInteger(registry::kFormatsKey, kJpegQualityValue, int(uint32_t(tmpl.options[FMT_OPT_QUALITY]) & 0xFF));
    registry::WriteInteger(registry::kFormatsKey, kJpegProgressiveValue, tmpl.options[FMT_OPT_PROGRESSIVE]);
}
