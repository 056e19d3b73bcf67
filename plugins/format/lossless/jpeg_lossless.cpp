#include "lossless/jpeg_lossless.h"

#include "Registry.h"
#include "common/qel_format_common.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qelfmt {

const char* const kLosslessWarningKey = "SOFTWARE\\TAVIX\\Oculen5\\Formats\\JPEGLossLessWarningA";
const char* const kLosslessErrorText = "Error during JPEG LossLess Operation";
const char* const kLosslessCancelledText = "JPEG LossLess Operation cancelled, the file is unchanged";

namespace {

const char kQuestionTitle[] = "JPEG LossLess Operation";
const char kQuestionText[] = "Attention: This operation will be performed directly on the file!\nShow this message again later?";

bool recordUsable(const FilterRecord* record)
{
    return record && record->size >= QEL_FILTER_RECORD_MIN_SIZE;
}

void reportFailure(const FilterRecord* record, const std::string& reason = std::string())
{
    if (!record->message)
        return;
    std::string text = kLosslessErrorText;
    if (!reason.empty())
        text += ": " + reason;
    record->message(0, text.c_str());
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The new file lies beside the image under the image's whole name followed
// by "_<n>_qelTemp.jpg". It is created exclusively (a name that is taken,
// or a link planted under it, only makes us draw again) and gets the
// image's owner, group and mode, so the rename changes nothing but the
// content; false in `kept` when they cannot all be kept.
int createTemporary(const std::string& image, const struct stat& st, std::string& name, bool& kept)
{
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> number(0, INT_MAX);
    kept = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = image + "_" + std::to_string(number(draw)) + "_qelTemp.jpg";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The group first: changing it may clear the set-id bits.
            kept = fchown(fd, st.st_uid, st.st_gid) == 0 && fchmod(fd, st.st_mode & 07777) == 0;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return -1;
}

// The file an operation rewrites: through a link, the file it names. A
// file the user may not write is refused, as the metadata writes refuse it:
// replacing it through its folder would get round its protection. `reason`
// says why when there is more to say than the engine's failure.
bool imageToRewrite(const char* fileName, std::string& image, struct stat& st, std::string& reason)
{
    if (!fileName || !*fileName)
        return false;
    char* resolved = realpath(fileName, nullptr);
    if (!resolved)
        return false;
    image = resolved;
    free(resolved);
    if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (access(image.c_str(), W_OK) != 0) {
        reason = "\"" + baseName(image) + "\" cannot be written: " + strerror(errno);
        return false;
    }
    return true;
}

// Transforms the image file into a new file beside it and renames that over
// the image; on any failure the image stays as it was and the new file goes.
bool rewriteInPlace(const char* fileName, TransformRequest request, ProgressProc progress, std::string& reason)
{
    std::string image;
    struct stat st;
    if (!imageToRewrite(fileName, image, st, reason))
        return false;
    FILE* input = fopen(image.c_str(), "rb");
    if (!input)
        return false;
    std::string temp;
    bool kept = false;
    const int fd = createTemporary(image, st, temp, kept);
    if (fd < 0) {
        fclose(input);
        return false;
    }
    if (!kept) {
        close(fd);
        unlink(temp.c_str());
        fclose(input);
        reason = "the owner and group of \"" + baseName(image) + "\" cannot be kept";
        return false;
    }
    FILE* output = fdopen(fd, "wb");
    if (!output) {
        close(fd);
        unlink(temp.c_str());
        fclose(input);
        return false;
    }
    bool ok = transformJpegStream(input, output, request, 0, progress) == 0;
    fclose(input);
    ok = ok && fflush(output) == 0 && !ferror(output) && fsync(fileno(output)) == 0;
    ok = fclose(output) == 0 && ok;
    ok = ok && rename(temp.c_str(), image.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

int32_t runWith(FilterRecord* record, int32_t transform)
{
    return guarded<int32_t>(1, [&]() -> int32_t {
        if (!recordUsable(record))
            return 1;
        TransformRequest request;
        request.transform = transform;
        return runLosslessOperation(record, request);
    });
}

} // namespace

bool confirmLosslessOperation()
{
    // The program keeps its own copy of the settings store: read what is on
    // disk now.
    registry::Reload();
    if (registry::KeyExists(kLosslessWarningKey))
        return true;
    if (!qApp)
        return false;
    QWidget* focus = QApplication::focusWidget();
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kQuestionTitle), QString::fromUtf8(kQuestionText),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, focus ? focus->window() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return true;
    case QMessageBox::No:
        registry::Reload();
        registry::CreateKey(kLosslessWarningKey);
        return true;
    default:
        return false;
    }
}

int32_t runLosslessOperation(FilterRecord* record, TransformRequest request)
{
    if (!recordUsable(record))
        return 1;
    // Without a file there is nothing to warn about.
    if (!record->fileName || !*record->fileName) {
        reportFailure(record);
        return 1;
    }
    // A file that cannot be rewritten is refused before the question.
    {
        std::string image, reason;
        struct stat st;
        if (!imageToRewrite(record->fileName, image, st, reason)) {
            reportFailure(record, reason);
            return 1;
        }
    }
    // The one message of a stopped or failed operation is its own: the host
    // adds none of its own to it.
    if (!confirmLosslessOperation()) {
        if (record->message)
            record->message(0, kLosslessCancelledText);
        return 1;
    }
    std::string reason;
    if (!rewriteInPlace(record->fileName, request, record->progress, reason)) {
        reportFailure(record, reason);
        return 1;
    }
    return 0;
}

int32_t filterJpegLosslessAutoRotate(FilterRecord* record) { return runWith(record, kTransformNone); }
int32_t filterJpegLosslessRotateLeft(FilterRecord* record) { return runWith(record, kTransformRot270); }
int32_t filterJpegLosslessRotateRight(FilterRecord* record) { return runWith(record, kTransformRot90); }
int32_t filterJpegLosslessFlipVertical(FilterRecord* record) { return runWith(record, kTransformFlipV); }
int32_t filterJpegLosslessFlipHorizontal(FilterRecord* record) { return runWith(record, kTransformFlipH); }

} // namespace qelfmt
