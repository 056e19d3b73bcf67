// A session over the fuzz input (the readers open their files by name, as
// the host hands them over).
#pragma once

#include "qel_contract.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzsupport {

// The input lives in memory (a memfd); the readers reach it by a path.
inline int inputFd()
{
    static const int fd = memfd_create("qel-fuzz-input", MFD_CLOEXEC);
    return fd;
}

inline const std::string& inputPath()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(inputFd());
    return path;
}

inline bool writeInput(const uint8_t* data, size_t size)
{
    const int fd = inputFd();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct Session {
    FormatSession s;
    std::string name;
    Session()
    {
        qelDefaultSession(&s);
        name = inputPath();
        s.fileName = name.data();
    }
    // Frees what a read handed back, as the host would adopt it.
    ~Session()
    {
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
    }
};

} // namespace fuzzsupport
