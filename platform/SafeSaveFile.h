// Writing a file without losing the old one, through a QFile: the new
// content goes to a temporary file created exclusively in the target's
// folder and is renamed over the target on Commit(); destroyed without
// Commit() it leaves no file and the target as it was (SafeTarget). Unlike
// QSaveFile the temporary name is kept within the file system's name
// limit, so targets with names of up to that limit can be written.
#pragma once

#include "SafeTarget.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

class SafeSaveFile : public QFile {
public:
    // Through: writing through a link replaces the file it points to.
    // Replace: the link itself gives way to the new file.
    enum class Link { Through, Replace };

    explicit SafeSaveFile(const QString& target, Link link = Link::Through)
        : core_(QFile::encodeName(Resolved(target, link)).toStdString())
    {
    }
    ~SafeSaveFile() override { Cancel(); }

    // The mode of the new file where no target exists yet (an existing
    // target's mode is always kept); by default 0666 less the umask.
    void SetNewFileMode(mode_t mode) { core_.SetNewFileMode(mode); }

    // Creates the temporary file, open for writing; false when it cannot
    // be made.
    bool Open()
    {
        const int fd = core_.Open();
        if (fd < 0)
            return false;
        if (!open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            core_.Cancel();
            return false;
        }
        return true;
    }
    // For writers that open the file by its name: see SafeTarget::Create.
    bool Create() { return core_.Create(); }
    QString TempName() const { return QFile::decodeName(QByteArray::fromStdString(core_.TempName())); }

    // Flushes, syncs and renames over the target; false (and the temporary
    // file removed) on any failure. A file that can be made again (a
    // thumbnail) need not wait for the disk: `sync` false skips the sync,
    // the rename still replaces the target whole or not at all.
    bool Commit(bool sync = true)
    {
        if (!Finish(sync)) {
            Cancel();
            return false;
        }
        return core_.Commit();
    }
    // Gives the file the name `name`, never over an existing file. A file
    // that cannot be finished is removed; one that finds the name taken
    // stays, for another name or Cancel().
    bool CommitNew(const QString& name, bool sync = true)
    {
        if (!Finish(sync)) {
            Cancel();
            return false;
        }
        return core_.CommitNew(QFile::encodeName(name).toStdString());
    }
    void Cancel()
    {
        if (isOpen())
            close();
        core_.Cancel();
    }

private:
    static QString Resolved(const QString& target, Link link)
    {
        const QFileInfo fi(target);
        if (link == Link::Through && fi.isSymLink() && !fi.symLinkTarget().isEmpty())
            return fi.symLinkTarget();
        return fi.absoluteFilePath();
    }
    // The content complete on disk, the file closed.
    bool Finish(bool sync)
    {
        if (core_.TempName().empty())
            return false;
        if (finished_)
            return true;
        if (!isOpen()) {
            finished_ = core_.Written(sync);
            return finished_;
        }
        const bool ok = flush() && (!sync || ::fsync(handle()) == 0) && error() == QFileDevice::NoError;
        close();
        finished_ = ok;
        return ok;
    }

    SafeTarget core_;
    bool finished_ = false;
};
