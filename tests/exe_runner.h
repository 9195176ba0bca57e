#pragma once
// Runs the built executable (child_process.h), optionally from another
// working directory and with a limit on its address space, and reports how
// it ended: exit status or signal, its output, its wall time. Several runs
// may be started before any is waited for.

#include "child_process.h"
#include "spine_fixtures.h"

#include <filesystem>
#include <string>
#include <system_error>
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
    ChildRun child;
    std::string out_path, err_path;
};

inline RunningExe start_corvane(const std::vector<std::string>& args, const ScratchDir& dir, const ExeOptions& opt = {}) {
    static int serial = 0;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(serial++);
    RunningExe r{{}, dir.file(".out" + tag), dir.file(".err" + tag)};
    r.child = start_child(CORVANE_EXE, args, {r.out_path, r.err_path, opt.cwd, opt.address_space_bytes, opt.timeout_s});
    return r;
}

inline ExeOutcome wait_corvane(const RunningExe& run) {
    const ChildEnd end = wait_child(run.child);
    ExeOutcome r;
    r.seconds = end.wall_s;
    r.exited = end.exited;
    r.status = end.status;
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
