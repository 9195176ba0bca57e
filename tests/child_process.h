#pragma once
// Starts a program directly (fork and exec, no shell) and waits for it: the
// one runner of the tests and the benchmarks. Optionally from another working
// directory, with a limit on its address space and an alarm; standard output
// and error go to files (or nowhere). Several runs may be started before any
// is waited for. No test framework in here.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

struct ChildOptions {
    std::string out_path;               // standard output; empty: /dev/null
    std::string err_path;               // standard error; empty: /dev/null
    std::string cwd;                    // empty: the caller's
    long long address_space_bytes = 0;  // 0: no limit
    unsigned timeout_s = 0;             // ended by SIGALRM after that; 0: never
};

struct ChildRun {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
};

struct ChildEnd {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // exit status when exited, else the signal number
    double wall_s = 0.0, cpu_s = 0.0;
    double peak_mb = 0.0;  // largest resident size
};

// Starts `exe` with `args` (exec status 127 when it cannot be run, 126 when
// the working directory cannot be entered). Throws std::runtime_error when no
// child could be made: the pid -1 must never reach kill() or waitpid().
inline ChildRun start_child(const std::string& exe, const std::vector<std::string>& args,
                            const ChildOptions& opt = {}) {
    std::vector<std::string> text = {exe};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun r{::fork(), std::chrono::steady_clock::now()};
    if (r.pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (r.pid == 0) {
        auto sink = [](const std::string& path) {
            return path.empty() ? ::open("/dev/null", O_WRONLY) : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        };
        ::dup2(sink(opt.out_path), 1);
        ::dup2(sink(opt.err_path), 2);
        if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
        if (opt.address_space_bytes > 0) {
            const auto n = static_cast<rlim_t>(opt.address_space_bytes);
            const rlimit lim{n, n};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        if (opt.timeout_s > 0) ::alarm(opt.timeout_s);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return r;
}

inline ChildEnd wait_child(const ChildRun& run) {
    int raw = 0;
    rusage ru{};
    ::wait4(run.pid, &raw, 0, &ru);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    ChildEnd e;
    e.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    e.cpu_s = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    e.peak_mb = ru.ru_maxrss / 1024.0;
    e.exited = WIFEXITED(raw);
    e.status = e.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    return e;
}

// Limits the calling process's address space to what it holds now plus
// `headroom_bytes`, for good (meant for a forked child).
inline void limit_address_space(long long headroom_bytes) {
    long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const auto limit = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + headroom_bytes);
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_AS, &lim);
}

// Runs `body` in a forked copy of this process whose address space is
// limited to what it already holds plus `headroom_bytes`, ended by SIGALRM
// after `timeout_s`; its exit status is what body returns. For code that must
// still work where no thread can be started.
template <class Body>
ChildEnd in_limited_child(long long headroom_bytes, unsigned timeout_s, const Body& body) {
    ChildRun r{::fork(), std::chrono::steady_clock::now()};
    if (r.pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (r.pid == 0) {
        ::alarm(timeout_s);
        limit_address_space(headroom_bytes);
        ::_exit(body());
    }
    return wait_child(r);
}

}  // namespace corvane::testing
