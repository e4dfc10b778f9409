// Start-up against the floor: Velmora's window with its real page, and a bare GTK + WebKitGTK
// window with a one-line page from a custom scheme, started in interleaved pairs (bare, app,
// bare, app, ...), each as a fresh process tree. All runs share one fresh home whose caches
// (GStreamer's plugin registry, fontconfig's, WebKit's) a first, uncounted pair fills, as a
// user's are filled after the first start; without it each run would rebuild them and measure
// that instead. For each run: the time from the launch to the page's first contentful paint
// (see first_paint_report.hpp), and the PSS of the whole process tree 5 s after the launch, with
// its anonymous part beside it. Prints the medians and the ratios app / bare with their targets.
// Needs an X display:
//   taskset -c 4-7 xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/startup/bench_startup
//   [pairs]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_tree.hpp"

namespace velmora::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMemoryAt = 5s;
constexpr auto kPaintDeadline = 30s;
constexpr double kTarget = 1.10;

struct RunResult {
    double first_paint_ms = 0;
    double navigation_ms = 0;  // launch to the page's navigation start: the native start-up
    Memory memory;
};

double epoch_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A fresh folder for the runs' home and caches, removed with everything in it.
class RunFolder {
  public:
    RunFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-startup-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(EXIT_FAILURE);
        }
        path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One launched window: its process tree is ended when this goes.
class Launched {
  public:
    Launched(const std::string& program, const RunFolder& folder) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(EXIT_FAILURE);
        }
        started_ = Clock::now();
        started_epoch_ms_ = epoch_ms();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(pipe_ends[1], STDOUT_FILENO);
            const std::string home = folder.path().string();
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            unsetenv("VELMORA_DEBUG");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_ends[1]);
        report_ = pipe_ends[0];
    }

    ~Launched() {
        for (const pid_t pid : process_tree(pid_)) {
            kill(pid, SIGKILL);
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(report_);
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    Clock::time_point started() const { return started_; }
    pid_t pid() const { return pid_; }
    // The launch to the page's navigation start, once the paint is known.
    double navigation_ms() const { return navigation_; }

    // Reads the child's report until `until`; the paint time in ms after the launch once the
    // child has written it.
    std::optional<double> first_paint_by(Clock::time_point until) {
        while (!paint_ && Clock::now() < until) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd ready{report_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t got = read(report_, buffer, sizeof buffer);
            if (got <= 0) {
                std::fprintf(stderr, "the window ended before it reported its first paint\n");
                std::exit(EXIT_FAILURE);
            }
            text_.append(buffer, static_cast<std::size_t>(got));
            parse_report();
        }
        return paint_;
    }

  private:
    void parse_report() {
        std::size_t end = 0;
        while ((end = text_.find('\n')) != std::string::npos) {
            const std::string line = text_.substr(0, end);
            text_.erase(0, end + 1);
            if (line.starts_with("first-paint ")) {
                std::size_t used = 0;
                const std::string times = line.substr(12);
                const double paint = std::stod(times, &used);
                navigation_ = std::stod(times.substr(used)) - started_epoch_ms_;
                paint_ = paint - started_epoch_ms_;
            } else if (line.starts_with("first-paint-failed")) {
                std::fprintf(stderr, "%s\n", line.c_str());
                std::exit(EXIT_FAILURE);
            }
        }
    }

    pid_t pid_ = -1;
    int report_ = -1;
    Clock::time_point started_;
    double started_epoch_ms_ = 0;
    std::string text_;
    std::optional<double> paint_;
    double navigation_ = 0;
};

RunResult measure(const std::string& program, const RunFolder& folder) {
    Launched window(program, folder);
    window.first_paint_by(window.started() + kMemoryAt);
    std::this_thread::sleep_until(window.started() + kMemoryAt);
    const Memory memory = memory_of(process_tree(window.pid()));
    const auto paint = window.first_paint_by(window.started() + kPaintDeadline);
    if (!paint) {
        std::fprintf(stderr, "%s reported no first paint\n", program.c_str());
        std::exit(EXIT_FAILURE);
    }
    return {*paint, window.navigation_ms(), memory};
}

template <class T>
double median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? static_cast<double>(values[mid])
                                  : (static_cast<double>(values[mid - 1]) + values[mid]) / 2;
}

void print_ratio(const char* what, double app, double bare) {
    const double ratio = app / bare;
    std::printf("%s app/bare: %.3f (target <= %.2f) %s\n", what, ratio, kTarget,
                ratio <= kTarget ? "met" : "NOT MET");
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
    using namespace velmora::bench;
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (pairs < 1 || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "usage: bench_startup [pairs >= 1], with an X display\n");
        return 2;
    }
    std::vector<double> bare_paint, app_paint, bare_navigation, app_navigation;
    std::vector<std::uint64_t> bare_pss, app_pss, bare_anon, app_anon;
    std::printf("%-5s %14s %14s %14s %14s %14s %14s\n", "pair", "bare paint ms", "app paint ms",
                "bare PSS KiB", "app PSS KiB", "bare anon KiB", "app anon KiB");
    const RunFolder home;
    measure(VELMORA_BENCH_BARE_WINDOW, home);
    measure(VELMORA_BENCH_APP_WINDOW, home);
    for (int pair = 1; pair <= pairs; ++pair) {
        const RunResult bare = measure(VELMORA_BENCH_BARE_WINDOW, home);
        const RunResult app = measure(VELMORA_BENCH_APP_WINDOW, home);
        bare_paint.push_back(bare.first_paint_ms);
        app_paint.push_back(app.first_paint_ms);
        bare_navigation.push_back(bare.navigation_ms);
        app_navigation.push_back(app.navigation_ms);
        bare_pss.push_back(bare.memory.pss_kib);
        app_pss.push_back(app.memory.pss_kib);
        bare_anon.push_back(bare.memory.anonymous_pss_kib);
        app_anon.push_back(app.memory.anonymous_pss_kib);
        std::printf("%-5d %14.1f %14.1f %14llu %14llu %14llu %14llu\n", pair, bare.first_paint_ms,
                    app.first_paint_ms, static_cast<unsigned long long>(bare.memory.pss_kib),
                    static_cast<unsigned long long>(app.memory.pss_kib),
                    static_cast<unsigned long long>(bare.memory.anonymous_pss_kib),
                    static_cast<unsigned long long>(app.memory.anonymous_pss_kib));
        std::fflush(stdout);
    }
    const double paint_bare = median(bare_paint), paint_app = median(app_paint);
    const double pss_bare = median(bare_pss), pss_app = median(app_pss);
    std::printf("median first paint: bare %.1f ms, app %.1f ms (+%.1f ms)\n", paint_bare, paint_app,
                paint_app - paint_bare);
    const double navigation_bare = median(bare_navigation);
    const double navigation_app = median(app_navigation);
    std::printf("  of which launch to navigation start: bare %.1f ms, app %.1f ms\n",
                navigation_bare, navigation_app);
    std::printf("  and navigation start to first paint: bare %.1f ms, app %.1f ms\n",
                paint_bare - navigation_bare, paint_app - navigation_app);
    std::printf("median PSS 5 s after start: bare %.0f KiB, app %.0f KiB (+%.0f KiB)\n", pss_bare,
                pss_app, pss_app - pss_bare);
    const double anon_bare = median(bare_anon), anon_app = median(app_anon);
    std::printf("  of which anonymous: bare %.0f KiB, app %.0f KiB (+%.0f KiB)\n", anon_bare,
                anon_app, anon_app - anon_bare);
    print_ratio("first paint", paint_app, paint_bare);
    print_ratio("PSS", pss_app, pss_bare);
    std::printf("(anonymous PSS app/bare: %.3f)\n", anon_app / anon_bare);
}
