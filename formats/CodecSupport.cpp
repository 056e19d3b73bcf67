/*
 * Implements the shared codec helpers: warnings routed to a session callback or to the host, the
 * colour table of a paletted image, a buffered writer over a SafeSaveFile that replaces its target
 * only on Commit, and a reader that loads a whole file into memory. The writer gathers small
 * writes in a 4 MiB buffer and flushes it when it would overflow and on Commit. A write of 4 MiB
 * or more goes straight to the file, after any buffered bytes.
 */
#include "CodecSupport.h"

#include "HostServices.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace codecsupport {

void ReportCodecWarning(const FormatSession* s, const QString& text)
{
    if (s && s->message) {
        // The UTF-8 copy lives until the callback returns.
        QByteArray utf8 = text.toUtf8();
        s->message(0, utf8.constData());
    } else {
        ReportHostWarning(text);
    }
}

void ReportHostWarning(const QString& text)
{
    // Swallows any exception, so a warning never breaks the codec that raised it.
    try {
        HostServices().ReportWarning(0, text);
    } catch (...) {
    }
}

int ImageColors(const QelImage& img, const QelPalette* pal, QelRGBQuad out[256])
{
    int bits = img.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8)
        return 0;
    int n = 1 << bits;
    std::memset(out, 0, sizeof(QelRGBQuad) * 256);
    // A table is cut to 2^bits entries; a shorter one leaves the remaining entries black from the
    // memset.
    if (img.colorCount > 0) {
        std::memcpy(out, img.colors, sizeof(QelRGBQuad) * size_t(std::min(img.colorCount, n)));
    } else if (pal && pal->count > 0) {
        std::memcpy(out, pal->entries, sizeof(QelRGBQuad) * size_t(std::min(pal->count, n)));
    } else {
        // Example: 4 bits with no table gives 16 greys, 0, 17, 34 and so on up to 255.
        for (int i = 0; i < n; ++i) {
            uint8_t v = uint8_t(i * 255 / (n - 1));
            out[i] = {v, v, v, 0};
        }
    }
    return n;
}

namespace {
constexpr size_t kBlock = size_t(4) << 20;
}

AtomicFileWriter::AtomicFileWriter(const QString& target)
    : file_(std::make_unique<SafeSaveFile>(target)), target_(target)
{
    // A new temporary file in the target's folder, renamed over the target
    // on commit.
    if (!file_->Open())
        throw CodecError("cannot create " + target.toStdString() + ": " + file_->errorString().toStdString());
    buffer_.reserve(kBlock);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (file_)
        file_->Cancel();
}

void AtomicFileWriter::Write(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Example: with 3 MiB buffered, a 2 MiB write flushes first and is then buffered.
    if (buffer_.size() + size > kBlock)
        Flush();
    if (size >= kBlock) {
        if (file_->write(reinterpret_cast<const char*>(p), qint64(size)) != qint64(size))
            throw CodecError("cannot write " + target_.toStdString() + ": " + file_->errorString().toStdString());
        written_ += size;
        return;
    }
    buffer_.insert(buffer_.end(), p, p + size);
}

void AtomicFileWriter::Flush()
{
    if (buffer_.empty())
        return;
    if (file_->write(reinterpret_cast<const char*>(buffer_.data()), qint64(buffer_.size())) != qint64(buffer_.size()))
        throw CodecError("cannot write " + target_.toStdString() + ": " + file_->errorString().toStdString());
    written_ += buffer_.size();
    buffer_.clear();
}

void AtomicFileWriter::Commit()
{
    Flush();
    if (!file_->Commit())
        throw CodecError("cannot write " + target_.toStdString() + ": " + file_->errorString().toStdString());
}

MappedFile::MappedFile(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw CodecError("cannot open " + fileName.toStdString() + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CodecError("cannot read " + fileName.toStdString() + ": not a regular file");
    }
    // Read rather than mapped: a file cut short while it is being decoded
    // must not fault.
    size_t want = size_t(st.st_size);
    if (want > 0) {
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(want));
        if (!buf) {
            ::close(fd);
            throw CodecError("not enough memory to read " + fileName.toStdString());
        }
        size_t got = 0;
        while (got < want) {
            ssize_t n = ::read(fd, buf + got, want - got);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int err = errno;
                std::free(buf);
                ::close(fd);
                throw CodecError("cannot read " + fileName.toStdString() + ": " + std::strerror(err));
            }
            if (n == 0)
                break;
            got += size_t(n);
        }
        buffer_ = buf;
        data_ = buf;
        size_ = got;
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    std::free(buffer_);
}

} // namespace codecsupport
