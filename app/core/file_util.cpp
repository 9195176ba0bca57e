#include "core/file_util.h"

#include "core/errors.h"

#include <atomic>
#include <filesystem>
#include <fstream>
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

TempSibling::TempSibling(const std::string& target) : target_(target) {
    static std::atomic<int> counter{0};
    const fs::path t(target);
    const std::string name = "." + t.stem().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++) + t.extension().string();
    tmp_ = (t.parent_path() / name).string();
}

TempSibling::~TempSibling() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(tmp_, ec);
    }
}

void TempSibling::commit() {
    std::error_code ec;
    fs::rename(tmp_, target_, ec);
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
        out.flush();
        if (!out) throw OutputError("写入文件失败: " + path);
    }
    tmp.commit();
}

}  // namespace corvane
