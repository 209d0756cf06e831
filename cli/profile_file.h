#pragma once

#include <cstddef>
#include <string>

namespace tarvik::cli {

// An exported configuration is well under a kilobyte; anything far larger is not one.
constexpr std::size_t kMaxProfileBytes = 64 * 1024;

// Reads an exported configuration. Only a regular file is read, and never with a wait:
// a FIFO, terminal, device or directory is refused at once, as is a file larger than
// kMaxProfileBytes. False with a reason naming the path.
bool ReadProfile(const std::string& path, std::string& text, std::string& problem);

// Whether a configuration may be written to `path`: a regular file or nothing yet.
bool CheckProfileTarget(const std::string& path, std::string& problem);

// Writes through a temporary file in the same directory and a rename, so the path
// holds either its old content or the whole new one. Through a symbolic link the file
// it names is replaced; a file that existed keeps its permissions.
bool WriteProfile(const std::string& path, const std::string& text, std::string& problem);

}  // namespace tarvik::cli
