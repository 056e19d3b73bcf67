// Writing a file without losing the old one: the new content goes to a
// temporary file created exclusively in the target's folder and is renamed
// over the target on Commit(); destroyed without Commit() it leaves no file
// and the target as it was. Unlike QSaveFile the temporary name is kept
// within the file system's name limit, so targets with names of up to that
// limit can be written.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// "<folder>/.<name>.XXXXXX" with the name cut (at a character boundary) so
// that the last component stays within NAME_MAX bytes.
inline QByteArray SafeTempPattern(const QString& target)
{
    const QFileInfo fi(target);
    const QByteArray folder = QFile::encodeName(fi.absolutePath());
    QByteArray base = QFile::encodeName(fi.fileName());
    const int room = NAME_MAX - 1 - 7; // the dot before, ".XXXXXX" after
    if (base.size() > room) {
        int cut = room;
        while (cut > 0 && (uchar(base[cut]) & 0xC0) == 0x80) // not inside a UTF-8 sequence
            --cut;
        base.truncate(cut);
    }
    return folder + "/." + base + ".XXXXXX";
}

class SafeSaveFile : public QFile {
public:
    explicit SafeSaveFile(const QString& target) : target_(target)
    {
        // Writing through a link replaces the file it points to.
        const QFileInfo fi(target);
        if (fi.isSymLink() && !fi.symLinkTarget().isEmpty())
            target_ = fi.symLinkTarget();
    }
    ~SafeSaveFile() override { Cancel(); }

    // Creates the temporary file; false when it cannot be made.
    bool Open()
    {
        QByteArray pattern = SafeTempPattern(target_);
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st{};
        mode_t mode;
        if (::stat(QFile::encodeName(target_).constData(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        (void)::fchmod(fd, mode);
        temp_ = pattern;
        if (!open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(temp_.constData());
            temp_.clear();
            return false;
        }
        return true;
    }
    // Flushes, syncs and renames over the target; false (and the temporary
    // file removed) on any failure. A file that can be made again (a
    // thumbnail) need not wait for the disk: `sync` false skips the sync,
    // the rename still replaces the target whole or not at all.
    bool Commit(bool sync = true)
    {
        if (temp_.isEmpty() || !isOpen())
            return false;
        bool ok = flush() && (!sync || ::fsync(handle()) == 0) && error() == QFileDevice::NoError;
        close();
        ok = ok && ::rename(temp_.constData(), QFile::encodeName(target_).constData()) == 0;
        if (!ok)
            ::unlink(temp_.constData());
        temp_.clear();
        return ok;
    }
    void Cancel()
    {
        if (isOpen())
            close();
        if (!temp_.isEmpty())
            ::unlink(temp_.constData());
        temp_.clear();
    }

private:
    QString target_;
    QByteArray temp_;
};
