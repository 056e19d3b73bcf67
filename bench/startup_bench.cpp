// From process start to the first picture on the screen: orvek5 and qimgv
// opening the same 24-megapixel JPEG (6000 x 4000, quality 90, noisy
// photographic content) in one run.
//
// Both programs are measured the same way: each is started under a private
// Xvfb server of the bench's own with a private home, and the bench polls
// small blocks of the screen until one of them shows the photo (a block of
// 32 x 32 pixels with at least 200 distinct colours, which window frames,
// tool bars and text never have). That moment is the time; the program's
// peak resident memory so far (VmHWM) is read right then, and the program
// is killed. The runs of the two alternate, so that a busy machine slows
// both alike. Counters: minimum and median of each, "ratio_min" and
// "ratio_median" (orvek5 over qimgv; the target is at most 0.25).
//
// BM_FirstPaintOffscreen runs orvek5 as the issue states its figures:
// offscreen, ended by ORVEK5_QUIT_AFTER_FIRST_PAINT, its own "first paint"
// time and the peak RSS of the whole run (wait4), for the big picture and
// for a 64 x 64 one; "rss_over_target_mib" is the big run's peak less the
// tiny run's, less the 24-bit pixel block, less 10 MiB (target: at most 0).
//
// QEL_BENCH_RUNS sets the number of runs of each (default 7), and
// QEL_BENCH_ORVEK5 another orvek5 to time (an older build, say). Without
// Xvfb, qimgv or ImageMagick's convert the benchmarks that need them skip
// with a message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef QEL_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kBlockMiB = double(kWidth) * 3 * kHeight / 1048576.0; // rows of 18000 bytes, already 4-aligned

int Runs()
{
    const char* v = std::getenv("QEL_BENCH_RUNS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 7;
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool OnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// A private folder for the run: the pictures and the programs' homes,
// removed when the bench ends.
const std::string& Scratch()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/qel-startup-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp/qel-startup-unmade");
    }();
    // Registered after the name, so it runs while the name still lives.
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Scratch(), ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return dir;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, bool quiet = true)
{
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool RunTool(const std::vector<std::string>& args)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    const pid_t pid = Spawn(args, env);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The 24-megapixel photo and the 64 x 64 one, made once.
const std::string& BigPicture()
{
    static const std::string file = [] {
        const std::string f = Scratch() + "/photo24.jpg";
        if (!RunTool({"convert", "-size", "6000x4000", "plasma:", "-attenuate", "0.3", "+noise", "Gaussian",
                      "-quality", "90", f}))
            return std::string();
        return f;
    }();
    return file;
}

const std::string& TinyPicture()
{
    static const std::string file = [] {
        const std::string f = Scratch() + "/tiny.jpg";
        if (!RunTool({"convert", "-size", "64x64", "plasma:", "-quality", "90", f}))
            return std::string();
        return f;
    }();
    return file;
}

// The environment of one start: this process's, with a new private home
// (settings that make every start of orvek5 a full instance without the
// start-up wizard) and the given display settings.
std::vector<std::string> StartEnvironment(const std::vector<std::string>& extra)
{
    static int counter = 0;
    const std::string home = Scratch() + "/home" + std::to_string(++counter);
    for (const char* sub : {"", "/config", "/config/TAVIX", "/data", "/cache", "/run"})
        mkdir((home + sub).c_str(), 0700);
    std::ofstream(home + "/config/TAVIX/Oculen5.ini") << "[.]\nMultipleInstances=1\nRunned=1\n";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                                 "DISPLAY=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "ORVEK5_"})
            replaced = replaced || v.rfind(name, 0) == 0;
        if (!replaced)
            env.push_back(v);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    for (const std::string& e : extra)
        env.push_back(e);
    return env;
}

// The peak resident set of a running process so far, in KiB.
long PeakRssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string Program()
{
    const char* other = std::getenv("QEL_BENCH_ORVEK5");
    return other && *other ? std::string(other) : std::string(QEL_BENCH_BIN_DIR "/orvek5");
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

#ifdef QEL_HAVE_X11

// A private X server for the bench's runs.
class TXvfb {
public:
    TXvfb()
    {
        if (!OnPath("Xvfb"))
            return;
        for (int n = 140; n < 200 && display_.empty(); ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0)
                continue;
            const std::string name = ":" + std::to_string(n);
            std::vector<std::string> env;
            for (char** e = environ; *e; ++e)
                env.emplace_back(*e);
            pid_ = Spawn({"Xvfb", name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, env);
            if (pid_ <= 0)
                return;
            for (int i = 0; i < 100 && !dpy_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                dpy_ = XOpenDisplay(name.c_str());
            }
            if (dpy_)
                display_ = name;
            else
                Stop();
        }
    }
    ~TXvfb() { Stop(); }
    bool Ok() const { return dpy_ != nullptr; }
    const std::string& Name() const { return display_; }

    // True when some block of the screen shows the photo.
    bool PhotoShown()
    {
        const Window root = DefaultRootWindow(dpy_);
        const int sw = DisplayWidth(dpy_, DefaultScreen(dpy_));
        const int sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
        constexpr int kBlock = 32;
        for (int gy = 1; gy <= 5; ++gy) {
            for (int gx = 1; gx <= 5; ++gx) {
                const int x = sw * gx / 6 - kBlock / 2, y = sh * gy / 6 - kBlock / 2;
                XImage* img = XGetImage(dpy_, root, x, y, kBlock, kBlock, AllPlanes, ZPixmap);
                if (!img)
                    continue;
                std::set<unsigned long> colours;
                for (int yy = 0; yy < kBlock; ++yy)
                    for (int xx = 0; xx < kBlock; ++xx)
                        colours.insert(XGetPixel(img, xx, yy) & 0xFFFFFF);
                XDestroyImage(img);
                if (colours.size() >= 200)
                    return true;
            }
        }
        return false;
    }

private:
    void Stop()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
        dpy_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
    Display* dpy_ = nullptr;
    std::string display_;
};

struct TShown {
    double seconds = -1; // from the start to the photo on screen; negative when never
    long peakKiB = -1;
};

// Starts the program on the picture and waits (at most 60 s) until the
// photo is on the screen; the program is killed then.
TShown TimeToPhoto(TXvfb& x, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> extra = {"DISPLAY=" + x.Name(), "QT_QPA_PLATFORM=xcb"};
    extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
    const std::vector<std::string> env = StartEnvironment(extra);
    // The screen is black before every start: the last program's window is gone.
    TShown r;
    const double t0 = Now();
    const pid_t pid = Spawn(args, env);
    if (pid <= 0)
        return r;
    while (Now() - t0 < 60) {
        if (x.PhotoShown()) {
            r.seconds = Now() - t0;
            r.peakKiB = PeakRssKiB(pid);
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return r; // ended without showing it
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Until the server has dropped the window.
    for (int i = 0; i < 200 && x.PhotoShown(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r;
}

void BM_FirstPictureOnScreen(benchmark::State& state)
{
    if (!OnPath("qimgv") || !OnPath("convert")) {
        state.SkipWithError("qimgv or ImageMagick's convert is not installed");
        return;
    }
    TXvfb x;
    if (!x.Ok()) {
        state.SkipWithError("no Xvfb server could be started");
        return;
    }
    const std::string& photo = BigPicture();
    if (photo.empty()) {
        state.SkipWithError("the photo could not be made");
        return;
    }
    std::vector<double> ours, theirs, oursMiB, theirsMiB;
    for (auto _ : state) {
        for (int run = 0; run < Runs(); ++run) {
            const TShown q = TimeToPhoto(x, {"qimgv", photo}, {});
            const TShown o = TimeToPhoto(x, {Program(), photo}, {});
            if (q.seconds < 0 || o.seconds < 0) {
                state.SkipWithError(o.seconds < 0 ? "orvek5 never showed the photo" : "qimgv never showed the photo");
                return;
            }
            theirs.push_back(q.seconds);
            ours.push_back(o.seconds);
            theirsMiB.push_back(q.peakKiB / 1024.0);
            oursMiB.push_back(o.peakKiB / 1024.0);
        }
        state.SetIterationTime(Median(ours));
    }
    state.counters["orvek5_min_ms"] = Min(ours) * 1000;
    state.counters["orvek5_median_ms"] = Median(ours) * 1000;
    state.counters["qimgv_min_ms"] = Min(theirs) * 1000;
    state.counters["qimgv_median_ms"] = Median(theirs) * 1000;
    state.counters["ratio_min"] = Min(ours) / Min(theirs);
    state.counters["ratio_median"] = Median(ours) / Median(theirs);
    state.counters["orvek5_peak_mib"] = Median(oursMiB);
    state.counters["qimgv_peak_mib"] = Median(theirsMiB);
}
BENCHMARK(BM_FirstPictureOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#endif // QEL_HAVE_X11

struct TPainted {
    double reportedMs = -1; // as the program printed it
    double peakMiB = -1;    // of the whole run
};

// One offscreen start ended by the program itself after its first paint.
TPainted FirstPaintOffscreen(const std::string& picture)
{
    TPainted r;
    const std::vector<std::string> env =
        StartEnvironment({"QT_QPA_PLATFORM=offscreen", "ORVEK5_QUIT_AFTER_FIRST_PAINT=1"});
    const std::string log = Scratch() + "/paint.log";
    const std::string program = Program();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(picture.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!started)
        return r;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return r;
    r.peakMiB = use.ru_maxrss / 1024.0;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("first paint after ");
        if (at != std::string::npos)
            r.reportedMs = std::atof(line.c_str() + at + 18);
    }
    return r;
}

void BM_FirstPaintOffscreen(benchmark::State& state)
{
    if (!OnPath("convert")) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const std::string& photo = BigPicture();
    const std::string& tiny = TinyPicture();
    if (photo.empty() || tiny.empty()) {
        state.SkipWithError("the pictures could not be made");
        return;
    }
    std::vector<double> bigMs, bigMiB, tinyMs, tinyMiB;
    for (auto _ : state) {
        for (int run = 0; run < Runs(); ++run) {
            const TPainted b = FirstPaintOffscreen(photo);
            const TPainted t = FirstPaintOffscreen(tiny);
            if (b.reportedMs < 0 || t.reportedMs < 0) {
                state.SkipWithError("orvek5 did not report its first paint");
                return;
            }
            bigMs.push_back(b.reportedMs);
            bigMiB.push_back(b.peakMiB);
            tinyMs.push_back(t.reportedMs);
            tinyMiB.push_back(t.peakMiB);
        }
        state.SetIterationTime(Median(bigMs) / 1000);
    }
    state.counters["big_min_ms"] = Min(bigMs);
    state.counters["big_median_ms"] = Median(bigMs);
    state.counters["tiny_median_ms"] = Median(tinyMs);
    state.counters["big_peak_mib"] = Median(bigMiB);
    state.counters["tiny_peak_mib"] = Median(tinyMiB);
    state.counters["block_mib"] = kBlockMiB;
    state.counters["rss_over_target_mib"] = Median(bigMiB) - Median(tinyMiB) - kBlockMiB - 10;
}
BENCHMARK(BM_FirstPaintOffscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
