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

// Whether a configuration may be written to `path`: nothing there yet, or a regular
// file of the user's (or, for root, anyone's) that is not read-only and has no other
// hard link. A symbolic link is refused, never followed.
bool CheckProfileTarget(const std::string& path, std::string& problem);

// Writes through a temporary file in the same directory and a rename of it onto the
// path given, so the path holds either its old content or the whole new one. Only
// what CheckProfileTarget allows is replaced; the new file keeps the old one's mode,
// owner and group (the group where the user may set it; otherwise the group loses its
// rights).
bool WriteProfile(const std::string& path, const std::string& text, std::string& problem);

}  // namespace tarvik::cli
