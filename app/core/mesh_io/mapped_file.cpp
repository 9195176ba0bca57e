/*
 * Maps a regular, non-empty file and keeps the view until the object is destroyed. The path is
 * tested before it is opened, the open descriptor is tested again, and only then is the file
 * mapped. The descriptor is closed straight afterwards, since a mapping outlives it.
 */
#include "core/mesh_io/mapped_file.h"

#include "core/errors.h"

#include <cerrno>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

MappedFile::MappedFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw MeshReadError("文件不存在: " + path);
        throw MeshReadError("无法打开文件: " + path + "（" + std::strerror(errno) + "）");
    }
    if (S_ISDIR(st.st_mode)) throw MeshReadError("不是文件而是目录: " + path);
    // A FIFO or device could block forever or never end.
    if (!S_ISREG(st.st_mode)) throw MeshReadError("不是普通文件: " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw MeshReadError("无法打开文件: " + path + "（" + std::strerror(errno) + "）");
    // The path could name something else by the time open ran, so the type and size relied on come
    // from the descriptor.
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        throw MeshReadError("无法打开文件: " + path);
    }
    // mmap refuses a length of zero, so an empty file gets its own message here.
    if (fst.st_size == 0) {
        ::close(fd);
        throw MeshReadError("文件为空: " + path);
    }
    size_ = static_cast<std::size_t>(fst.st_size);
    addr_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    // close may overwrite errno, and the choice of exception below depends on it.
    const int map_errno = errno;
    ::close(fd);
    if (addr_ == MAP_FAILED) {
        addr_ = nullptr;
        // No address space left for the view: the process is short of
        // memory, whatever the file holds.
        if (map_errno == ENOMEM) throw std::bad_alloc();
        throw MeshReadError("读取文件失败: " + path + "（" + std::strerror(map_errno) + "）");
    }
    ::madvise(addr_, size_, MADV_SEQUENTIAL);
}

MappedFile::~MappedFile() {
    if (addr_) ::munmap(addr_, size_);
}

}  // namespace corvane
