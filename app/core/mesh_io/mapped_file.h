#pragma once
// Read-only view of a whole input file, mapped into memory rather than
// copied: the readers touch only the pages they get to, so a huge file of
// garbage is refused after its first line without being read in.
//
// Throws MeshReadError (naming the path) when the path is missing, is a
// directory or other non-regular file, cannot be opened or mapped, or is empty;
// std::bad_alloc when there is no address space left to map it.
// The view stays valid while the object lives. A file truncated by another
// process while it is mapped is outside what this guards against.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view data() const { return {static_cast<const char*>(addr_), size_}; }

private:
    void* addr_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace corvane
