#include "cli/line_output.h"

#include <ostream>

namespace tarvik::cli {

bool SharedOutput::Write(const std::string& lines) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!lines.empty() && m_out.good()) {
        m_out << lines;
        m_out.flush();
    }
    return m_out.good();
}

TaggedLines::~TaggedLines() {
    PassLines(true);
}

TaggedLines::int_type TaggedLines::overflow(int_type ch) {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        m_pending.push_back(traits_type::to_char_type(ch));
        Grown();
    }
    return traits_type::not_eof(ch);
}

std::streamsize TaggedLines::xsputn(const char* s, std::streamsize n) {
    m_pending.append(s, static_cast<std::size_t>(n));
    Grown();
    return n;
}

void TaggedLines::Grown() {
    if (m_pending.size() >= kFlushAt) {
        PassLines(false);
    }
    // A line this long is cut rather than kept without bound.
    if (m_pending.size() >= kFlushAt) {
        PassLines(true);
    }
}

int TaggedLines::sync() {
    return PassLines(false) ? 0 : -1;
}

bool TaggedLines::PassLines(bool all) {
    if (all && !m_pending.empty() && m_pending.back() != '\n') {
        m_pending.push_back('\n');
    }
    std::string text;
    std::size_t at = 0;
    for (std::size_t end; (end = m_pending.find('\n', at)) != std::string::npos; at = end + 1) {
        text += m_tag(m_pending.substr(at, end - at));
        text += '\n';
    }
    m_pending.erase(0, at);
    return m_shared.Write(text);
}

}  // namespace tarvik::cli
