// The program's one way of replacing a file: the new content goes to a
// temporary file created exclusively in the target's folder, and only the
// finished file is renamed over the target, so a failed write leaves the
// old file as it was and nothing half-written behind. The temporary file
// has the target's mode (a new target gets the caller's mode, by default
// 0666 less the umask). Plain C++, for the settings store as well;
// SafeSaveFile puts a QFile on it.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SafeTarget {
public:
    explicit SafeTarget(std::string target) : target_(std::move(target)) {}
    ~SafeTarget() { Cancel(); }
    SafeTarget(const SafeTarget&) = delete;
    SafeTarget& operator=(const SafeTarget&) = delete;

    void SetNewFileMode(mode_t mode) { newMode_ = mode; }
    const std::string& Target() const { return target_; }
    const std::string& TempName() const { return temp_; }

    // "<folder>/.<name>.XXXXXX", the name cut (at a character boundary) so
    // that the last component stays within NAME_MAX bytes; answers the
    // open descriptor (the caller closes it), or -1.
    int Open()
    {
        Cancel();
        std::string base = Name();
        const size_t room = NAME_MAX - 1 - 7; // the dot before, ".XXXXXX" after
        if (base.size() > room) {
            size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) // not inside a UTF-8 sequence
                --cut;
            base.resize(cut);
        }
        std::string pattern = Folder() + "/." + base + ".XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        (void)::fchmod(fd, TargetMode());
        temp_ = std::move(pattern);
        return fd;
    }
    // For writers that open the file by its name and may put that name into
    // the content: the temporary file carries the target's own name, inside
    // a new private folder beside the target, and is left closed. No
    // component of its path is longer than the target's own.
    bool Create()
    {
        Cancel();
        std::string folder = Folder() + "/.orvek5-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return false;
        folder_ = folder;
        std::string temp = folder + "/" + Name();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            Cancel();
            return false;
        }
        (void)::fchmod(fd, TargetMode());
        ::close(fd);
        temp_ = std::move(temp);
        return true;
    }
    // A file written by name: true when it is still there, a regular file,
    // and (with `sync`) on the disk.
    bool Written(bool sync) const
    {
        struct stat st{};
        if (temp_.empty() || ::lstat(temp_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        if (!sync)
            return true;
        const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    // Renames the finished (closed) file over the target; on failure the
    // temporary file is removed.
    bool Commit()
    {
        const bool ok = !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) == 0;
        if (ok)
            temp_.clear();
        Cancel();
        return ok;
    }
    // Gives the finished file the name `name`, never over an existing
    // file; on failure the temporary file stays, for another name.
    bool CommitNew(const std::string& name)
    {
        if (temp_.empty())
            return false;
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            // File systems without the no-replace rename: a hard link fails
            // on an existing file just the same.
            if (::link(temp_.c_str(), name.c_str()) != 0)
                return false;
            ::unlink(temp_.c_str());
        }
        temp_.clear();
        Cancel();
        return true;
    }
    // Removes what is not committed.
    void Cancel()
    {
        if (!temp_.empty())
            ::unlink(temp_.c_str());
        temp_.clear();
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
        folder_.clear();
    }

private:
    std::string Folder() const
    {
        const size_t slash = target_.rfind('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string() : target_.substr(0, slash);
    }
    std::string Name() const
    {
        const size_t slash = target_.rfind('/');
        return slash == std::string::npos ? target_ : target_.substr(slash + 1);
    }
    mode_t TargetMode() const
    {
        struct stat st{};
        if (::stat(target_.c_str(), &st) == 0)
            return st.st_mode & 07777;
        if (newMode_ != mode_t(-1))
            return newMode_;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }

    std::string target_;
    std::string temp_;
    std::string folder_;
    mode_t newMode_ = mode_t(-1);
};
