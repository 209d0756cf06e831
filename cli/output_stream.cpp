/*
 * Writes a stream's output to a C stream with fwrite and fflush, and keeps the errno of the first
 * write or flush that fails. From then on nothing more is written, and sync fails. WriteFailure
 * flushes an ostream and, if the stream went bad, gives that stored error in words, or a generic
 * phrase when the buffer is of another kind.
 */
#include "cli/output_stream.h"

#include <cerrno>
#include <ostream>

#include "cli/transport.h"

namespace tarvik::cli {

void CheckedOutput::Failed() {
    if (m_error == 0) {
        // Only the first failure is kept. errno is cleared before each call, so zero here means
        // the C library gave no reason, and EIO is reported instead.
        m_error = errno != 0 ? errno : EIO;
    }
}

CheckedOutput::int_type CheckedOutput::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize CheckedOutput::xsputn(const char* s, std::streamsize n) {
    // After a failure nothing more goes out: a short write must not go on with a
    // gap in what was written.
    if (m_error != 0) {
        return 0;
    }
    errno = 0;
    const std::size_t done = std::fwrite(s, 1, static_cast<std::size_t>(n), m_file);
    if (done != static_cast<std::size_t>(n)) {
        Failed();
    }
    return static_cast<std::streamsize>(done);
}

int CheckedOutput::sync() {
    if (m_error != 0) {
        return -1;
    }
    errno = 0;
    if (std::fflush(m_file) != 0) {
        Failed();
        return -1;
    }
    return 0;
}

std::string WriteFailure(std::ostream& stream) {
    stream.flush();
    if (stream.good()) {
        return {};
    }
    const auto* checked = dynamic_cast<const CheckedOutput*>(stream.rdbuf());
    return checked != nullptr && checked->Error() != 0 ? ErrorWords(checked->Error())
                                                       : std::string("write error");
}

}  // namespace tarvik::cli
