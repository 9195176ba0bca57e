// Hostile inputs at full size, each converted by the real executable:
// prints exit status, the failure line, wall time and peak memory per input.
//   bench_hostile PATH/TO/corvane [WORK_DIR]
// The inputs (some hundreds of MB) are written to WORK_DIR (default: the
// system's temporary directory) one at a time and removed after their run.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

void write_binary_header(std::ofstream& f, std::uint32_t count) {
    const std::string header(80, '\0');
    f.write(header.data(), 80);
    f.write(reinterpret_cast<const char*>(&count), 4);
}

void fill(std::ofstream& f, std::size_t bytes, const std::function<char(std::size_t)>& byte_at) {
    std::string chunk(1 << 20, '\0');
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(chunk.size(), bytes - done);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = byte_at(done + i);
        f.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

std::string tetrahedron(double size) {
    const double p[4][3] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    const int t[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::string s = "solid t\n";
    char buf[128];
    for (const auto& f : t) {
        s += "facet normal 0 0 0\nouter loop\n";
        for (int v : f) {
            std::snprintf(buf, sizeof buf, "vertex %.17g %.17g %.17g\n", p[v][0], p[v][1], p[v][2]);
            s += buf;
        }
        s += "endloop\nendfacet\n";
    }
    return s + "endsolid t\n";
}

struct Case {
    const char* what;
    const char* name;
    std::function<void(std::ofstream&)> make;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_hostile PATH/TO/corvane [WORK_DIR]\n";
        return 2;
    }
    const std::string exe = argv[1];
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "corvane_bench_hostile";
    fs::create_directories(work);
    std::mt19937_64 rng(42);
    const std::size_t MB = 1 << 20;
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
             for (int i = 0; i < 3000000; ++i) f << (i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3");
             f << "\n";
         }},
        {"OBJ indices near 2^31", "index.obj",
         [&](std::ofstream& f) { f << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483647\nf 1 2 -2147483648\n"; }},
        {"tetrahedron at 1e300", "far.stl", [&](std::ofstream& f) { f << tetrahedron(1e300); }},
    };
    std::printf("%-44s %6s %9s %12s  %s\n", "input", "status", "time_s", "peak_rss_MB", "message");
    for (const Case& c : cases) {
        const fs::path in = work / c.name, out = work / "out.step", err = work / "stderr.txt";
        {
            std::ofstream f(in, std::ios::binary);
            c.make(f);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int o = ::open("/dev/null", O_WRONLY);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execl(exe.c_str(), exe.c_str(), "--convert", in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::string message;
        std::getline(std::ifstream(err), message);
        const std::string shown = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "sig" + std::to_string(WTERMSIG(status));
        std::printf("%-44s %6s %9.2f %12.1f  %s\n", c.what, shown.c_str(), secs, ru.ru_maxrss / 1024.0, message.c_str());
        std::fflush(stdout);
        std::error_code ec;
        fs::remove(in, ec);
        fs::remove(out, ec);
        fs::remove(err, ec);
    }
    return 0;
}
