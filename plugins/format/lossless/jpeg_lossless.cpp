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
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qelfmt {

const char* const kLosslessWarningKey = "SOFTWARE\\TAVIX\\Oculen5\\Formats\\JPEGLossLessWarningA";
const char* const kLosslessErrorText = "Error during JPEG LossLess Operation";

namespace {

const char kQuestionTitle[] = "JPEG LossLess Operation";
const char kQuestionText[] = "Attention: This operation will be performed directly on the file!\nShow this message again later?";

bool recordUsable(const FilterRecord* record)
{
    return record && record->size >= QEL_FILTER_RECORD_MIN_SIZE;
}

void reportFailure(const FilterRecord* record)
{
    if (record->message)
        record->message(0, kLosslessErrorText);
}

// The new file lies beside the image under the image's whole name followed
// by "_<n>_qelTemp.jpg". It is created exclusively (a name that is taken,
// or a link planted under it, only makes us draw again), readable as the
// image was.
int createTemporary(const std::string& image, mode_t mode, std::string& name)
{
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> number(0, INT_MAX);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = image + "_" + std::to_string(number(draw)) + "_qelTemp.jpg";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return -1;
}

// Transforms the image file into a new file beside it and renames that over
// the image; on any failure the image stays as it was and the new file goes.
bool rewriteInPlace(const char* fileName, TransformRequest request, ProgressProc progress)
{
    if (!fileName || !*fileName)
        return false;
    // Through a link, the file it names is the one rewritten.
    char* resolved = realpath(fileName, nullptr);
    if (!resolved)
        return false;
    const std::string image = resolved;
    free(resolved);
    struct stat st;
    if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FILE* input = fopen(image.c_str(), "rb");
    if (!input)
        return false;
    std::string temp;
    const int fd = createTemporary(image, st.st_mode & 07777, temp);
    if (fd < 0) {
        fclose(input);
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
    if (!confirmLosslessOperation())
        return 1;
    if (!rewriteInPlace(record->fileName, request, record->progress)) {
        reportFailure(record);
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
