#pragma once
// Failures that end a conversion. Each carries a kind name, shown to the user
// as "转换失败: <kind>: <text>".

#include <stdexcept>
#include <string>

namespace corvane {

class ConversionError : public std::runtime_error {
public:
    ConversionError(std::string kind, const std::string& text)
        : std::runtime_error(text), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

// Unsupported input or output extension, or no usable triangle mesh.
class InputError : public ConversionError {
public:
    explicit InputError(const std::string& text) : ConversionError("InputError", text) {}
};

// The STEP or IGES writer left no file or an empty one.
class ExportError : public ConversionError {
public:
    explicit ExportError(const std::string& text) : ConversionError("ExportError", text) {}
};

// A mesh file that is missing, unreadable, truncated or corrupt.
class MeshReadError : public ConversionError {
public:
    explicit MeshReadError(const std::string& text) : ConversionError("MeshReadError", text) {}
};

// A failure of the file system while writing an output (no space, no rights).
class OutputError : public ConversionError {
public:
    explicit OutputError(const std::string& text) : ConversionError("OutputError", text) {}
};

}  // namespace corvane
