#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/masking.h"
#include "card/swipe_tally.h"
#include "card/swipe_verdict.h"

namespace tarvik {

// A swipe test: judges each swipe the reader sends against its configuration and
// counts how each track fared, with the timing of the bytes on the link.
//
// It keeps verdicts, counts and timings, never card numbers: only the last swipe's
// bytes are held, for the view, and Reset drops them. Qt-free and fed by its owner
// on the UI thread:
//   - Feed() with each run of card text as it came off the link (the splitter's card
//     text, before any grouping for the display), stamped with its arrival time;
//   - EndSwipe() where the receive routing ends a block of card text (the line went
//     quiet or a frame came).
class SwipeTestSession {
  public:
    using Clock = std::chrono::steady_clock;

    // At most this many swipes are listed in the report; the counts cover them all.
    static constexpr std::size_t kMaxListed = 10000;

    explicit SwipeTestSession(const card::SwipeExpectation& expect = {}) : m_expect(expect) {}

    // How the reader's text reads, so the last swipe is masked as the window shows
    // it; until set, as UTF-8.
    void SetCharReader(card::Masker::CharReader reader) { m_reader = std::move(reader); }

    // The configuration read back from the reader; counts so far stay.
    void SetExpectation(const card::SwipeExpectation& expect) { m_expect = expect; }
    const card::SwipeExpectation& Expectation() const { return m_expect; }

    // Swipes count from here on: `count` of them (0: until Stop). Text fed while
    // stopped is not judged.
    void Start(std::size_t count = 0);
    void Stop();
    bool Running() const { return m_running; }
    // Swipes still to go; 0 without a count.
    std::size_t Remaining() const;

    void Feed(const std::uint8_t* bytes, std::size_t size, Clock::time_point at);
    void EndSwipe();
    // A swipe that was under way when the test started ended: counted as skipped.
    void SkipSwipe();
    // The reader's configuration was read at `at`. A swipe whose first bytes come right
    // after it and that does not begin as a swipe does is the tail of one the reader
    // was sending meanwhile: skipped, not judged.
    void ConfigurationRead(Clock::time_point at) { m_configReadAt = at; }

    // Forgets every count, verdict and the last swipe's bytes; stays running or not.
    void Reset();

    struct SwipeResult {
        card::SwipeVerdict verdict;
        Clock::duration firstToLast{};  // from its first byte's arrival to its last's
        Clock::duration largestGap{};   // the longest wait between two runs of bytes
        std::size_t bytes = 0;
    };
    const card::SwipeTally& Tally() const { return m_tally; }
    // The latest kMaxListed swipes, oldest first; numbered from FirstListed().
    const std::deque<SwipeResult>& Results() const { return m_results; }
    std::uint64_t FirstListed() const { return m_tally.Swipes() - m_results.size() + 1; }

    // One byte of the last swipe as the view shows it.
    struct ByteView {
        Clock::duration offset{};  // since the swipe's first byte
        std::string hex;           // "3B"; "**" for a hidden digit's byte
        std::string text;          // the character, an escape such as "\r", or "*"
    };
    // The last swipe judged, byte by byte; digits of card numbers hidden unless
    // `unmasked`, as in Card details.
    std::vector<ByteView> LastSwipe(bool unmasked) const;
    // Its text in one piece, hidden the same way.
    std::string LastSwipeText(bool unmasked) const;

    // Counts and verdicts, no card data.
    std::string ReportCsv() const;
    std::string ReportJson() const;

    // Called after each swipe judged, and after Reset, Start and Stop.
    std::function<void()> onChange;
    // A window showing the session while it is open: `f` is told of each change after
    // whoever was told before, who is told alone again once the watch ends.
    class Watch {
      public:
        Watch(SwipeTestSession& session, std::function<void()> f);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

      private:
        SwipeTestSession& m_session;
        std::function<void()> m_before;
    };

  private:
    // The swipe coming in.
    struct Incoming {
        std::string text;
        std::vector<Clock::time_point> times;  // one per byte kept
        std::size_t bytes = 0;
        Clock::time_point first{};
        Clock::time_point last{};
        Clock::duration largestGap{};
    };
    std::string Masked() const;
    void Changed();

    card::SwipeExpectation m_expect;
    card::Masker::CharReader m_reader;
    std::optional<Clock::time_point> m_configReadAt;
    bool m_running = false;
    std::size_t m_limit = 0;  // swipes to count since Start; 0: no limit
    std::size_t m_counted = 0;
    card::SwipeTally m_tally;
    std::deque<SwipeResult> m_results;
    Incoming m_incoming;
    Incoming m_last;  // the last swipe judged, for the view
};

}  // namespace tarvik
