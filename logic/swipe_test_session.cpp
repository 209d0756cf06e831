#include "logic/swipe_test_session.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "card/masking.h"
#include "card/swipe.h"

namespace tarvik {

namespace {

double Milliseconds(SwipeTestSession::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Fixed(double value, int decimals) {
    char out[32];
    std::snprintf(out, sizeof out, "%.*f", decimals, value);
    return out;
}

std::string ByteText(unsigned char b) {
    switch (b) {
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    if (b >= 0x20 && b < 0x7F) {
        return std::string(1, static_cast<char>(b));
    }
    char out[8];
    std::snprintf(out, sizeof out, "\\x%02X", b);
    return out;
}

nlohmann::json TrackJson(int number, const card::TrackTally& t) {
    nlohmann::json j = {{"track", number}};
    card::VisitTrackFields(t, card::TrackFieldsJson<nlohmann::json>{j});
    return j;
}

// A track's fields as CSV cells, each after a comma; `header`: their names.
struct TrackFieldsCsv {
    std::ostream& out;
    bool header;
    void Cell(const char* key, const std::string& value) const {
        out << ',' << (header ? key : value);
    }
    void operator()(const char* key, std::uint64_t n) const { Cell(key, std::to_string(n)); }
    void operator()(const char* key, const card::TrackRate& r) const {
        Cell(key, r.tally.HasRate() ? r.tally.RateText() : "");
    }
    void operator()(const char*, const card::FaultCounts& counts) const {
        for (std::size_t i = 0; i < card::kFaultKinds; ++i) {
            Cell(card::FaultKey(card::kAllFaults[i]), std::to_string(counts[i]));
        }
    }
};

}  // namespace

SwipeTestSession::Watch::Watch(SwipeTestSession& session, std::function<void()> f)
    : m_session(session), m_before(session.onChange) {
    m_session.onChange = [this, f = std::move(f)] {
        if (m_before) {
            m_before();
        }
        f();
    };
}

SwipeTestSession::Watch::~Watch() {
    m_session.onChange = m_before;
}

void SwipeTestSession::Start(std::size_t count) {
    m_running = true;
    m_limit = count;
    m_counted = 0;
    m_incoming = Incoming();
    Changed();
}

void SwipeTestSession::Stop() {
    m_running = false;
    m_incoming = Incoming();
    Changed();
}

std::size_t SwipeTestSession::Remaining() const {
    return m_limit == 0 ? 0 : m_limit - std::min(m_counted, m_limit);
}

void SwipeTestSession::Feed(const std::uint8_t* bytes, std::size_t size, Clock::time_point at) {
    if (!m_running || size == 0) {
        return;
    }
    Incoming& in = m_incoming;
    if (in.bytes == 0) {
        in.first = at;
    } else {
        in.largestGap = std::max(in.largestGap, at - in.last);
    }
    in.last = at;
    in.bytes += size;
    // Beyond what the verdict looks at, bytes only count for the timing.
    const std::size_t keep = std::min(size, card::kMaxSwipeBytes - in.text.size());
    in.text.append(reinterpret_cast<const char*>(bytes), keep);
    in.times.insert(in.times.end(), keep, at);
}

void SwipeTestSession::SkipSwipe() {
    if (m_running) {
        m_tally.Skip();
        m_incoming = Incoming();
        Changed();
    }
}

void SwipeTestSession::EndSwipe() {
    if (!m_running || m_incoming.bytes == 0) {
        return;
    }
    // As long as the line may stay quiet inside a swipe.
    constexpr auto kTailWindow = std::chrono::milliseconds(200);
    if (m_configReadAt && m_incoming.first - *m_configReadAt < kTailWindow &&
        !card::BeginsAsSwipe(m_incoming.text, m_expect)) {
        SkipSwipe();
        return;
    }
    SwipeResult r;
    r.verdict = card::JudgeSwipe(m_incoming.text, m_expect);
    r.firstToLast = m_incoming.last - m_incoming.first;
    r.largestGap = m_incoming.largestGap;
    r.bytes = m_incoming.bytes;
    m_tally.Add(r.verdict);
    m_results.push_back(r);
    if (m_results.size() > kMaxListed) {
        m_results.pop_front();
    }
    m_last = std::move(m_incoming);
    m_incoming = Incoming();
    ++m_counted;
    if (m_limit != 0 && m_counted >= m_limit) {
        m_running = false;
    }
    Changed();
}

void SwipeTestSession::Reset() {
    m_counted = 0;
    m_tally.Reset();
    m_results.clear();
    m_incoming = Incoming();
    m_last = Incoming();
    Changed();
}

std::string SwipeTestSession::Masked() const {
    const card::Masker masker(card::DecodeSwipe(m_last.text, m_expect.affixes), m_last.text,
                              m_reader);
    return masker.Apply(m_last.text);
}

std::string SwipeTestSession::LastSwipeText(bool unmasked) const {
    return unmasked ? m_last.text : Masked();
}

std::vector<SwipeTestSession::ByteView> SwipeTestSession::LastSwipe(bool unmasked) const {
    const std::string& text = m_last.text;
    const std::string masked = unmasked ? text : Masked();
    std::vector<ByteView> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        ByteView b;
        b.offset = m_last.times[i] - m_last.first;
        // Masking replaces bytes one for one: a byte that changed is hidden.
        if (masked[i] != text[i]) {
            b.hex = "**";
            b.text = "*";
        } else {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[i]));
            b.hex = hex;
            b.text = ByteText(static_cast<unsigned char>(text[i]));
        }
        out.push_back(std::move(b));
    }
    return out;
}

std::string SwipeTestSession::ReportCsv() const {
    std::ostringstream out;
    out << "track";
    card::VisitTrackFields(card::TrackTally(), TrackFieldsCsv{out, true});
    out << "\r\n";
    for (int n = 1; n <= 3; ++n) {
        out << n;
        card::VisitTrackFields(m_tally.Track(n), TrackFieldsCsv{out, false});
        out << "\r\n";
    }
    out << "\r\nswipes,good_swipes,ambiguous_swipes,skipped,luhn_failed_swipes\r\n"
        << m_tally.Swipes() << ',' << m_tally.GoodSwipes() << ',' << m_tally.AmbiguousSwipes()
        << ',' << m_tally.Skipped() << ',' << m_tally.LuhnFailedSwipes() << "\r\n";
    out << "\r\nswipe,good,track1,track2,track3,luhn_failed,first_to_last_ms,largest_gap_ms,"
           "bytes\r\n";
    std::uint64_t number = FirstListed();
    for (const SwipeResult& r : m_results) {
        out << number++ << ',' << (r.verdict.Good() ? "yes" : "no");
        for (const card::TrackVerdict& t : r.verdict.tracks) {
            out << ',' << card::TrackVerdictKey(t);
        }
        out << ',' << (r.verdict.LuhnFailed() ? "yes" : "no") << ','
            << Fixed(Milliseconds(r.firstToLast), 3) << ',' << Fixed(Milliseconds(r.largestGap), 3)
            << ',' << r.bytes << "\r\n";
    }
    return out.str();
}

std::string SwipeTestSession::ReportJson() const {
    nlohmann::json tracks = nlohmann::json::array();
    for (int n = 1; n <= 3; ++n) {
        tracks.push_back(TrackJson(n, m_tally.Track(n)));
    }
    nlohmann::json faults = nlohmann::json::object();
    for (card::Fault f : card::kAllFaults) {
        faults[card::FaultKey(f)] = m_tally.Faults(f);
    }
    nlohmann::json swipes = nlohmann::json::array();
    std::uint64_t number = FirstListed();
    for (const SwipeResult& r : m_results) {
        nlohmann::json verdicts = nlohmann::json::array();
        for (const card::TrackVerdict& t : r.verdict.tracks) {
            verdicts.push_back(card::TrackVerdictKey(t));
        }
        swipes.push_back({{"swipe", number++},
                          {"good", r.verdict.Good()},
                          {"tracks", verdicts},
                          {"luhn_failed", r.verdict.LuhnFailed()},
                          {"first_to_last_ms", Milliseconds(r.firstToLast)},
                          {"largest_gap_ms", Milliseconds(r.largestGap)},
                          {"bytes", r.bytes}});
    }
    const nlohmann::json report = {{"swipes", m_tally.Swipes()},
                                   {"good_swipes", m_tally.GoodSwipes()},
                                   {"ambiguous_swipes", m_tally.AmbiguousSwipes()},
                                   {"skipped", m_tally.Skipped()},
                                   {"luhn_failed_swipes", m_tally.LuhnFailedSwipes()},
                                   {"tracks", tracks},
                                   {"faults", faults},
                                   {"swipe_list", swipes}};
    return report.dump(2) + "\n";
}

void SwipeTestSession::Changed() {
    if (onChange) {
        onChange();
    }
}

}  // namespace tarvik
