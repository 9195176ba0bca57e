// Hostile inputs at full size, odd paths and outputs, and faults under load,
// each run through the real executable: prints exit status, the failure
// line, wall time, CPU time and peak memory per case.
//   bench_hostile PATH/TO/corvane [WORK_DIR]
// The inputs (some hundreds of MB) are written to WORK_DIR (default: the
// system's temporary directory) one at a time and removed after their run.

#include "../tests/child_process.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using corvane::testing::ChildEnd;
using corvane::testing::ChildOptions;
using corvane::testing::ChildRun;
using corvane::testing::start_child;
using corvane::testing::wait_child;

namespace {

// The count goes out in the host's byte order, so the header is right for binary STL, which is
// little-endian, only on a little-endian machine. Nothing ties the count to what follows: the
// caller may promise more records than it writes.
void write_binary_header(std::ofstream& f, std::uint32_t count) {
    const std::string header(80, '\0');
    f.write(header.data(), 80);
    f.write(reinterpret_cast<const char*>(&count), 4);
}

// Streams the bytes through one 1 MiB buffer, so a 300 MB input costs this process little memory.
// byte_at receives the offset within this call, once per byte and in rising order; zero bytes
// write nothing.
void fill(std::ofstream& f, std::size_t bytes, const std::function<char(std::size_t)>& byte_at) {
    std::string chunk(1 << 20, '\0');
    for (std::size_t done = 0; done < bytes;) {
        // The last chunk is cut to what remains: 50,000,000 bytes make 47 full chunks and one of
        // 716,928.
        const std::size_t n = std::min(chunk.size(), bytes - done);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = byte_at(done + i);
        f.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// ASCII STL of a corner at the origin with three legs of the given size. The faces are wound so
// that their normals point outward and each edge is shared by two faces in opposite directions,
// which makes it a closed solid. The stored normals are zero, so only the winding carries
// orientation.
std::string tetrahedron(double size) {
    const double p[4][3] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    const int t[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::string s = "solid t\n";
    char buf[128];
    for (const auto& f : t) {
        s += "facet normal 0 0 0\nouter loop\n";
        for (int v : f) {
            // 17 significant digits bring a double back exactly, and three of them fit the buffer
            // even at 1e300.
            std::snprintf(buf, sizeof buf, "vertex %.17g %.17g %.17g\n", p[v][0], p[v][1], p[v][2]);
            s += buf;
        }
        s += "endloop\nendfacet\n";
    }
    return s + "endsolid t\n";
}

// One generated input: the label of its table row, its file name in the work folder, and the
// writer that fills the already opened file.
struct Case {
    const char* what;
    const char* name;
    std::function<void(std::ofstream&)> make;
};

struct Outcome {
    std::string status;  // exit status, or "sig<N>"
    // Zero defaults let the combined rows below start their sums and maxima from a fresh Outcome.
    double wall_s = 0, cpu_s = 0, peak_mb = 0;
    std::string message;  // first line of standard error
};

// Starts the executable with `args` (standard output discarded, standard
// error into `err`), from `cwd` when given.
ChildRun start(const std::string& exe, const std::vector<std::string>& args, const fs::path& err,
               const fs::path& cwd = {}) {
    ChildOptions opt;
    opt.err_path = err.string();
    opt.cwd = cwd.string();
    return start_child(exe, args, opt);
}

// Waits before reading the error file, since its first line is certain to be there only once the
// child has ended. An empty file leaves the message empty.
Outcome finish(const ChildRun& run, const fs::path& err) {
    const ChildEnd end = wait_child(run);
    Outcome o;
    o.wall_s = end.wall_s;
    o.cpu_s = end.cpu_s;
    o.peak_mb = end.peak_mb;
    // The same field holds the exit code or the signal number, so a child ended by SIGKILL shows
    // as "sig9".
    o.status = end.exited ? std::to_string(end.status) : "sig" + std::to_string(end.status);
    std::getline(std::ifstream(err), o.message);
    return o;
}

Outcome run(const std::string& exe, const std::vector<std::string>& args, const fs::path& err, const fs::path& cwd = {}) {
    return finish(start(exe, args, err, cwd), err);
}

void print(const std::string& what, const Outcome& o) {
    std::printf("%-46s %6s %8.2f %8.2f %10.1f  %s\n", what.c_str(), o.status.c_str(), o.wall_s, o.cpu_s, o.peak_mb,
                o.message.c_str());
    // Flushed per row, so finished cases show in a pipe or log while a long one is still running.
    std::fflush(stdout);
}

// A file that can't be opened reads as an empty string, which complete_step then counts as
// incomplete.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks only the framing: the opening marker at the very start (rfind from position 0 looks
// nowhere else) and the closing marker somewhere after it. A file cut off before its end fails.
bool complete_step(const std::string& text) {
    return text.rfind("ISO-10303-21;", 0) == 0 && text.find("END-ISO-10303-21;") != std::string::npos;
}

// Counts direct entries of any kind, without descending into subfolders; throws if the folder
// doesn't exist.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_hostile PATH/TO/corvane [WORK_DIR]\n";
        return 2;
    }
    // Made absolute because one case below runs the child from another working directory, where a
    // relative path would no longer lead to the executable.
    const std::string exe = fs::absolute(argv[1]).string();
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "corvane_bench_hostile";
    fs::create_directories(work);
    // The fixed seed gives the same random file on every run.
    std::mt19937_64 rng(42);
    const std::size_t MB = 1 << 20;
    // The writers run only when the loop calls make, so no input exists before its turn. At 50
    // bytes per record, the first case promises 200 GB and holds 1000 bytes, while the second
    // holds exactly the 50,000,000 bytes it declares.
    const Case cases[] = {
        {"binary STL promising 4e9 triangles, 1 KB", "liar.stl",
         [](std::ofstream& f) { write_binary_header(f, 4000000000u); fill(f, 1000, [](std::size_t i) { return char(i); }); }},
        {"binary STL of 1e6 zeroed records (50 MB)", "zero.stl",
         [&](std::ofstream& f) { write_binary_header(f, 1000000); fill(f, std::size_t{50} * 1000000, [](std::size_t) { return '\0'; }); }},
        {"300 MB of random bytes as .stl", "random.stl",
         [&](std::ofstream& f) { fill(f, 300 * MB, [&](std::size_t) { return char(rng()); }); }},
        {"300 MB of ASCII garbage as .stl", "garbage.stl",
         [&](std::ofstream& f) { fill(f, 300 * MB, [](std::size_t i) { return i % 80 == 79 ? '\n' : char('a' + i % 23); }); }},
        {"300 MB of ASCII garbage as .obj", "garbage.obj",
         [&](std::ofstream& f) { fill(f, 300 * MB, [](std::size_t i) { return i % 80 == 79 ? '\n' : char('a' + i % 23); }); }},
        {"one line of 100 MB (.stl)", "line.stl",
         [&](std::ofstream& f) { f << "solid "; fill(f, 100 * MB, [](std::size_t) { return '7'; }); }},
        {"one line of 100 MB (.obj)", "line.obj",
         [&](std::ofstream& f) { f << "# "; fill(f, 100 * MB, [](std::size_t) { return '7'; }); }},
        {"OBJ face with 3e6 corners", "corners.obj",
         [&](std::ofstream& f) {
             f << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
             // Cycles through the same three vertices, so the face has 3,000,000 references on one
             // line of about 6 MB but only three distinct points.
             for (int i = 0; i < 3000000; ++i) f << (i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3");
             f << "\n";
         }},
        {"OBJ indices near 2^31", "index.obj",
         [&](std::ofstream& f) { f << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483647\nf 1 2 -2147483648\n"; }},
        {"tetrahedron at 1e300", "far.stl", [&](std::ofstream& f) { f << tetrahedron(1e300); }},
    };
    std::printf("%-46s %6s %8s %8s %10s  %s\n", "case", "status", "wall_s", "cpu_s", "peak_MB", "message");
    const fs::path err = work / "stderr.txt";
    for (const Case& c : cases) {
        const fs::path in = work / c.name, out = work / "out.step";
        {
            // The inner scope closes the stream, and so flushes it, before the child opens the
            // file.
            std::ofstream f(in, std::ios::binary);
            c.make(f);
        }
        print(c.what, run(exe, {"--convert", in.string(), "-o", out.string()}, err));
        // With an error code, a failed removal doesn't throw and stop the remaining cases.
        std::error_code ec;
        fs::remove(in, ec);
        fs::remove(out, ec);
    }

    // Paths and outputs, on a small valid part.
    const fs::path folder = work / "带 空格 的 目录";
    fs::create_directories(folder);
    const fs::path part = folder / "-零件 1.stl";
    {
        std::ofstream(part, std::ios::binary) << tetrahedron(10.0);
    }
    // Kept to show after the refusal cases that none of them altered the input.
    const std::string part_bytes = read_all(part);
    // Both names are relative and resolve against the folder passed as working directory. The
    // input starts with a dash, hence the "--" before it.
    print("spaces, Chinese, leading dash (after --)",
          run(exe, {"--convert", "-o", "-结果 一.step", "--", "-零件 1.stl"}, err, folder));
    fs::create_directories(folder / "out.step");
    print("output is a directory", run(exe, {"--convert", part.string(), "-o", (folder / "out.step").string()}, err));
    print("output is the input itself (same extension)", run(exe, {"--convert", part.string(), "-o", part.string()}, err));
    fs::create_symlink(part, folder / "link.step");
    print("output is the input itself (through a link)",
          run(exe, {"--convert", part.string(), "-o", (folder / "link.step").string()}, err));
    {
        const fs::path locked = work / "只读";
        fs::create_directories(locked);
        ::chmod(locked.c_str(), 0555);
        Outcome o = run(exe, {"--convert", part.string(), "-o", (locked / "x.step").string()}, err);
        // Root ignores the permission bits, so a successful conversion here is no surprise and the
        // row says so.
        if (::geteuid() == 0) o.message += "  (run as root: the folder is writable anyway)";
        print("read-only output folder", o);
        ::chmod(locked.c_str(), 0755);
        // Write permission has to be back by now, or a file inside could not be deleted by an
        // ordinary user.
        fs::remove_all(locked);
    }
    std::printf("%-46s %s\n", "  input after the refusals", read_all(part) == part_bytes ? "untouched" : "CHANGED");

    // Faults and load, on a sphere of 20480 triangles.
    const fs::path sphere = work / "sphere.stl";
    // Level 5 gives 20 * 4^5 = 20480 triangles.
    corvane::export_stl(corvane::icosphere(5, 10.0), sphere.string());
    {
        const fs::path out_dir = work / "eight";
        fs::create_directories(out_dir);
        const char* names[] = {"a.step", "b.step", "c.step", "d.step", "e.step", "f.step", "same.step", "same.step"};
        std::vector<ChildRun> pids;
        // All eight are started before the first wait, so they overlap. Each has its own error
        // file, which keeps their messages apart.
        for (int i = 0; i < 8; ++i)
            pids.push_back(start(exe, {"--convert", sphere.string(), "-o", (out_dir / names[i]).string()},
                                 work / ("err" + std::to_string(i))));
        Outcome all;
        all.status = "";
        for (int i = 0; i < 8; ++i) {
            const Outcome o = finish(pids[i], work / ("err" + std::to_string(i)));
            all.status += (all.status.empty() ? "" : ",") + o.status;
            // The row combines the children: longest wall time, summed CPU time, and the largest
            // peak of a single process, not the memory of all eight together.
            all.wall_s = std::max(all.wall_s, o.wall_s);
            all.cpu_s += o.cpu_s;
            all.peak_mb = std::max(all.peak_mb, o.peak_mb);
        }
        int complete = 0;
        // Seven names for eight children, as two share same.step. More than seven entries in the
        // folder means something besides the outputs was left there.
        for (const char* n : {"a.step", "b.step", "c.step", "d.step", "e.step", "f.step", "same.step"})
            complete += complete_step(read_all(out_dir / n));
        all.message = std::to_string(complete) + "/7 outputs complete, " + std::to_string(entries(out_dir)) +
                      " files in the folder (7 expected)";
        print("8 conversions at once, 2 to one output", all);
        fs::remove_all(out_dir);
    }
    {
        const fs::path out_dir = work / "killed";
        fs::create_directories(out_dir);
        const fs::path target = out_dir / "part.step";
        const std::string earlier = "earlier result\n";
        int intact = 0, tries = 0, leftovers = 0;
        // Only status, peak and message are filled in, so this row shows 0.00 for both times.
        Outcome worst;
        for (int delay_ms : {0, 50, 150, 400, 800, 1500, 2500, 4000}) {
            // Rewritten each round, because the previous child may have finished and replaced it.
            std::ofstream(target, std::ios::binary) << earlier;
            const ChildRun child = start(exe, {"--convert", sphere.string(), "-o", target.string()}, err);
            // The child is waited for only after the kill, so its pid stays its own even if it has
            // already ended; such a child reports its exit code instead of "sig9".
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ::kill(child.pid, SIGKILL);
            const Outcome o = finish(child, err);
            const std::string now = read_all(target);
            ++tries;
            // Either the old content untouched or a whole new file counts; an empty, missing or
            // partial target doesn't.
            intact += now == earlier || complete_step(now);
            // The one entry subtracted is the target itself.
            leftovers += static_cast<int>(entries(out_dir)) - 1;
            worst.status += (worst.status.empty() ? "" : ",") + o.status;
            worst.peak_mb = std::max(worst.peak_mb, o.peak_mb);
        }
        worst.message = std::to_string(intact) + "/" + std::to_string(tries) +
                        " targets earlier or complete, " + std::to_string(leftovers) + " files left behind";
        print("SIGKILL at 0..4000 ms", worst);
        fs::remove_all(out_dir);
    }
    // Cleanup ignores failures and leaves the work folder in place. The exit status is 0 whatever
    // the rows show, so results have to be read from the table.
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(sphere, ec);
    fs::remove(err, ec);
    for (int i = 0; i < 8; ++i) fs::remove(work / ("err" + std::to_string(i)), ec);
    return 0;
}
