// What the format plug-in benchmarks share: the library and a read through
// its slots (by the benchmarks' plug-in host), starting the reference
// tools, and measuring the peak resident size of a process through
// formatplugin_read_once.
#pragma once

#include "PluginHost.h"
#include "qel_contract.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchtools {

inline const FormatHeader* formatHeader()
{
    static const FormatHeader* h = benchhost::RequireFormatHeader(QEL_FORMAT_PLUGIN_PATH);
    return h;
}

// Page 0 of a file through the library's slots, as the host reads it.
inline QelImage* readThrough(const std::string& path)
{
    return benchhost::PageReader(formatHeader(), path).Read();
}

// Runs a program to its end; its standard output goes to *out when given,
// else it is thrown away. False when it could not start or failed.
inline bool runProcess(const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(pipeFds[1]);
        char buf[256];
        ssize_t n;
        while (rc == 0 && (n = read(pipeFds[0], buf, sizeof buf)) > 0)
            out->append(buf, size_t(n));
        close(pipeFds[0]);
    }
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident size in MB of a program run once; negative when it
// failed.
inline double peakMegabytes(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {QEL_READ_ONCE_PATH, "--peak"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    if (!runProcess(all, &out))
        return -1;
    return std::atof(out.c_str()) / 1024.0;
}

// The peak of one read through the library in a process of its own.
inline std::vector<std::string> pluginReadOnce(const std::string& path)
{
    return {QEL_READ_ONCE_PATH, QEL_FORMAT_PLUGIN_PATH, path};
}

// A benchmark of one process run per iteration, its peak in the counter
// peak_MB (the largest of the iterations).
inline void peakOf(benchmark::State& state, const std::vector<std::string>& args)
{
    double peak = 0;
    for (auto _ : state) {
        const double p = peakMegabytes(args);
        if (p < 0) {
            state.SkipWithError("the process failed");
            break;
        }
        peak = p > peak ? p : peak;
    }
    state.counters["peak_MB"] = peak;
}

inline void toolRun(benchmark::State& state, const std::vector<std::string>& args, int64_t pixels)
{
    for (auto _ : state)
        if (!runProcess(args)) {
            state.SkipWithError("the tool failed");
            break;
        }
    state.SetItemsProcessed(state.iterations() * pixels);
}

inline double minimum(const std::vector<double>& v)
{
    double m = v.empty() ? 0 : v[0];
    for (double x : v)
        m = x < m ? x : m;
    return m;
}

// Several repetitions of a run of at least a second each, with the minimum
// beside the median.
inline void timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ComputeStatistics("min", minimum);
}

inline void peak(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ComputeStatistics("min", minimum);
}

// A folder for the benchmark's files, removed with them at the end.
struct TempFolder {
    std::string dir;
    std::vector<std::string> files;
    TempFolder()
    {
        char tmpl[] = "/tmp/qel-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    ~TempFolder()
    {
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
    }
    std::string file(const std::string& name)
    {
        files.push_back(dir + "/" + name);
        return files.back();
    }
};

} // namespace benchtools
