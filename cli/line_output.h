#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>

namespace tarvik::cli {

// One output stream shared by several threads: what each writes goes out in whole
// lines, so no line holds pieces of two.
class SharedOutput {
  public:
    explicit SharedOutput(std::ostream& out) : m_out(out) {}
    // Writes the text (whole lines) at once and flushes. False once the output
    // failed; nothing more is written then.
    bool Write(const std::string& lines);

  private:
    std::mutex m_mutex;
    std::ostream& m_out;
};

// A stream buffer for one thread: collects what is written and passes each complete
// line, changed by `tag`, to the shared output when the stream is flushed or the
// buffer grows large. What is left without a line break goes out, ended, at the end.
// When the shared output fails, so does this stream.
class TaggedLines : public std::streambuf {
  public:
    using Tag = std::function<std::string(const std::string& line)>;

    TaggedLines(SharedOutput& shared, Tag tag) : m_shared(shared), m_tag(std::move(tag)) {}
    ~TaggedLines() override;

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    static constexpr std::size_t kFlushAt = 64 * 1024;
    void Grown();
    bool PassLines(bool all);

    SharedOutput& m_shared;
    Tag m_tag;
    std::string m_pending;
};

}  // namespace tarvik::cli
