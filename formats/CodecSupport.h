// Small helpers shared by the program's own codecs: warnings, the guard
// around every slot, the colour table of a lent image and the
// file writer that replaces its target only when the write succeeded.
#pragma once

#include "SafeSaveFile.h"

#include "formats/QELFormatUtils.h"
#include "qel_contract.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSaveFile;

namespace codecsupport {

// An error a codec expects (a bad file, a full disk); its text is shown.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A warning through the session's message callback, else the main form.
void ReportCodecWarning(const FormatSession* s, const QString& text);
// A warning through the main form only.
void ReportHostWarning(const QString& text);

// Runs a slot body; any exception that escapes it becomes `failure`.
template <class R, class F>
R Guarded(R failure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The colour table of a paletted image: the block's own table, else the
// lent palette, else a grey ramp. Answers the number of entries (the full
// 2^bits for 1, 4 and 8 bits; unused entries are black).
int ImageColors(const QelImage& img, const QelPalette* pal, QelRGBQuad out[256]);

// Writes a file next to its target and renames it over the target on
// Commit(); destroyed without Commit() it leaves no file and the target as
// it was. Writes are gathered into large blocks.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(const void* data, size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    uint64_t Position() const { return written_ + buffer_.size(); }
    // Flushes, renames over the target; throws CodecError on failure.
    void Commit();

private:
    void Flush();

    std::unique_ptr<SafeSaveFile> file_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
    QString target_;
};

// A whole file read into memory. Throws CodecError when it cannot be read.
class MappedFile {
public:
    explicit MappedFile(const QString& fileName);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint8_t* buffer_ = nullptr;
};

} // namespace codecsupport
