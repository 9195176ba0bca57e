/*
 * Prepares output locations and puts finished files into place whole. A TempSibling is built, its
 * path() written, then commit() called; the target changes only in that last rename, so a failure
 * before it leaves an existing target as it was. check_output_path only looks, while
 * ensure_parent_dirs creates; a TempSibling needs its folder to exist, so write_file_atomically
 * creates that first.
 */
#include "core/file_util.h"

#include "core/errors.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {

void ensure_parent_dirs(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec || !fs::is_directory(parent)) throw OutputError("无法创建输出目录: " + parent.string() + "（" + ec.message() + "）");
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

void check_output_path(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw OutputError("输出路径是一个目录，不是文件: " + path);
    // Climbs to the nearest existing ancestor: for "/data/a/b/x.step" with only "/data" present,
    // that is "/data". A relative name is made absolute first so that it has ancestors to climb.
    fs::path dir = fs::absolute(fs::path(path), ec).parent_path();
    while (!dir.empty() && !fs::exists(dir, ec) && dir != dir.root_path()) dir = dir.parent_path();
    if (dir.empty()) return;
    if (!fs::is_directory(dir, ec)) throw OutputError("无法创建输出目录，路径中的 " + dir.string() + " 不是目录");
    // Adding an entry to a directory needs search permission as well as write permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        throw OutputError("输出目录不可写: " + dir.string() + "（" + std::strerror(errno) + "）");
}

TempSibling::TempSibling(const std::string& target) : target_(target) {
    static std::atomic<int> counter{0};
    const fs::path t(target);
    // For "out/part.step", process 4321 and counter 0 the name is ".part.tmp4321_0.step".
    const std::string name = "." + t.stem().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++) + t.extension().string();
    named_ = (t.parent_path() / name).string();
    const std::string dir = t.parent_path().empty() ? std::string(".") : t.parent_path().string();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        tmp_ = "/proc/self/fd/" + std::to_string(fd_);
        // Without a usable /proc link the unnamed file could be neither written by path nor linked
        // later, so the named form takes over.
        if (::access(tmp_.c_str(), W_OK) == 0) return;
        ::close(fd_);
        fd_ = -1;
    }
    tmp_ = named_;
}

TempSibling::~TempSibling() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) {
        std::error_code ec;
        // Also clears the hidden name when commit() linked it but the rename failed. A name that
        // was never created is no error here.
        fs::remove(named_, ec);
    }
}

void TempSibling::commit() {
    // An unnamed file gets its hidden name only now, just before the rename.
    if (fd_ >= 0 && ::linkat(AT_FDCWD, tmp_.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw OutputError("无法写入输出文件: " + target_ + "（" + std::strerror(errno) + "）");
    std::error_code ec;
    fs::rename(named_, target_, ec);
    if (ec) throw OutputError("无法写入输出文件: " + target_ + "（" + ec.message() + "）");
    committed_ = true;
}

void write_file_atomically(const std::string& path, const std::string& text) {
    ensure_parent_dirs(path);
    TempSibling tmp(path);
    {
        std::ofstream out(tmp.path(), std::ios::binary | std::ios::trunc);
        if (!out) throw OutputError("无法写入文件: " + path);
        out << text;
        // Flushing brings buffered write errors out before the check; the end of the block then
        // closes the stream ahead of commit().
        out.flush();
        if (!out) throw OutputError("写入文件失败: " + path);
    }
    tmp.commit();
}

}  // namespace corvane
