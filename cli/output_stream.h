#pragma once

#include <cstdio>
#include <streambuf>
#include <string>

namespace tarvik::cli {

// A stream buffer over a C stream that remembers why a write failed (ENOSPC,
// EPIPE, EIO, ...), so the tool can say so and end with the right status.
class CheckedOutput : public std::streambuf {
  public:
    explicit CheckedOutput(std::FILE* file) : m_file(file) {}

    // 0 while every write succeeded, else the error of the first that failed.
    int Error() const { return m_error; }

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void Failed();

    std::FILE* m_file;
    int m_error = 0;
};

// Why the stream could not be written, in words; "" when it could.
std::string WriteFailure(std::ostream& stream);

}  // namespace tarvik::cli
