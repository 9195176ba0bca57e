#pragma once
// Runs the built executable directly (fork and exec, no shell), optionally
// from another working directory and with a limit on its address space, and
// reports how it ended: exit status or signal, its output, its wall time.
// Several runs may be started before any is waited for.

#include "spine_fixtures.h"

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

struct ExeOptions {
    long long address_space_bytes = 0;  // 0: no limit
    unsigned timeout_s = 300;           // ended by SIGALRM after that
    std::string cwd;                    // empty: the test's own
};

struct ExeOutcome {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // exit status when exited, else the signal number
    std::string out, err;
    double seconds = 0.0;
};

struct RunningExe {
    pid_t pid = -1;
    std::string out_path, err_path;
    std::chrono::steady_clock::time_point started;
};

inline RunningExe start_corvane(const std::vector<std::string>& args, const ScratchDir& dir, const ExeOptions& opt = {}) {
    static int serial = 0;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(serial++);
    RunningExe r{-1, dir.file(".out" + tag), dir.file(".err" + tag), std::chrono::steady_clock::now()};
    std::vector<std::string> argv_text = {CORVANE_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    r.pid = ::fork();
    // Without a child, the pid -1 would reach kill() (every process of the
    // user) and waitpid() (any child): stop here instead.
    if (r.pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (r.pid == 0) {
        const int o = ::open(r.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(r.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
        if (opt.address_space_bytes > 0) {
            const auto n = static_cast<rlim_t>(opt.address_space_bytes);
            const rlimit lim{n, n};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        ::alarm(opt.timeout_s);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return r;
}

inline ExeOutcome wait_corvane(const RunningExe& run) {
    int raw = 0;
    ::waitpid(run.pid, &raw, 0);
    ExeOutcome r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    r.exited = WIFEXITED(raw);
    r.status = r.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    r.out = read_file(run.out_path);
    r.err = read_file(run.err_path);
    std::error_code ec;
    std::filesystem::remove(run.out_path, ec);
    std::filesystem::remove(run.err_path, ec);
    return r;
}

inline ExeOutcome run_corvane(const std::vector<std::string>& args, const ScratchDir& dir, const ExeOptions& opt = {}) {
    return wait_corvane(start_corvane(args, dir, opt));
}

}  // namespace corvane::testing
