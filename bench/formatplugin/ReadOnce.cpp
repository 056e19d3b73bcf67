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
#include "PluginHost.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    const FormatHeader* h = benchhost::FormatHeaderOf(argv[1]);
    if (!h)
        return 2;
    QelImage* img = benchhost::PageReader(h, argv[2]).Read();
    const bool ok = img != nullptr;
    qelImageFree(img);
    return ok ? 0 : 1;
}
