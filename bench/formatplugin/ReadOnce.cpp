// Reads page 0 of a file through a format plug-in library and ends: the
// process whose peak resident size the benchmarks compare with the
// reference tools'. Nothing but the library is loaded.
//
//   formatplugin_read_once LIBRARY FILE     exit 0 when the page was read
//   formatplugin_read_once --peak PROGRAM [ARGUMENTS...]
//       runs the program (its output thrown away) and prints its peak
//       resident size in kB; exit 0 when the program succeeded
//
// The benchmarks start every measured process through --peak: a process
// started straight from a large one inherits that one's peak size in its
// count, one started from this small launcher does not.
#include "qel_contract.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int peak(char** argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        return 2;
    printf("%ld\n", ru.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--peak") == 0)
        return peak(argv + 2);
    if (argc != 3)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto get = lib ? reinterpret_cast<QelGetFormatHeaderProc>(dlsym(lib, "qelGetFormatHeader")) : nullptr;
    const FormatHeader* h = get ? get() : nullptr;
    if (!h)
        return 2;
    FormatSession s;
    h->initSession(&s);
    s.formatIndex = -1;
    uint8_t head[64];
    FILE* f = fopen(argv[2], "rb");
    const size_t n = f ? fread(head, 1, sizeof head, f) : 0;
    if (f)
        fclose(f);
    std::string name = argv[2];
    s.headBytes = head;
    s.headSize = static_cast<int32_t>(n);
    s.fileName = name.data();
    const bool ok = h->open(&s, FMT_MODE_READ) == 0 && h->readPage(&s, 0) == 0 && s.bitmap;
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    h->close(&s);
    return ok ? 0 : 1;
}
