#include "cli/swipe_test.h"
#include "cli/live_keys.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "card/swipe_expectation.h"
#include "card/swipe_tally.h"
#include "card/swipe_verdict.h"
#include "cli/card_output.h"
#include "cli/listen.h"
#include "cli/text_escape.h"
#include "protocol/host_rules.h"
#include "protocol/receiver.h"

namespace tarvik::cli {

using nlohmann::json;

namespace {

// The gate as given, no digit rounded away: 95 reads "95.0", 95.05 "95.05".
std::string GateText(double percent) {
    return json(percent).dump();
}

// A percentage from 0 to 100; NaN and infinity are none.
CLI::Validator Percentage() {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            double value = 0.0;
            if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value) || value < 0.0 ||
                value > 100.0) {
                return "a percentage from 0 to 100 is required, not '" + input + "'";
            }
            return {};
        },
        "PCT");
}

void PrintLine(CommandContext& ctx, const json& j) {
    ctx.out << SafeJson(j.dump()) << "\n";
}

void PrintSwipe(CommandContext& ctx, std::uint64_t number, const card::SwipeVerdict& v) {
    if (ctx.json) {
        json tracks = json::array();
        for (const card::TrackVerdict& t : v.tracks) {
            tracks.push_back(card::TrackVerdictKey(t));
        }
        PrintLine(ctx, {{"swipe", number},
                        {"good", v.Good()},
                        {"tracks", tracks},
                        {"luhn_failed", v.LuhnFailed()}});
        return;
    }
    char head[32];
    std::snprintf(head, sizeof head, "swipe %4.4llu:", static_cast<unsigned long long>(number));
    ctx.out << head;
    for (int n = 1; n <= 3; ++n) {
        ctx.out << " track " << n << " " << card::TrackVerdictKey(v.Track(n)) << (n < 3 ? "," : "");
    }
    ctx.out << (v.LuhnFailed() ? "; card number fails Luhn\n" : "\n");
}

void PrintSkipped(CommandContext& ctx) {
    if (ctx.json) {
        PrintLine(ctx, {{"skipped", "under way at the start"}});
    } else {
        ctx.out << "skipped: a swipe under way at the start\n";
    }
}

// How the test ended: with its count or Ctrl-C (judged), or by another stop (not).
struct Ending {
    bool pass = false;
    bool interrupted = false;
    int status = kExitOk;      // the stop's, when interrupted
    std::uint64_t swipes = 0;  // with a count, how many it was to judge
};

// A stop before the count, or any stop but Ctrl-C of a test without one, leaves the
// test unfinished: never a pass, whatever the rates so far. Without a swipe there is
// no rate to pass on.
Ending EndingOf(const CommandContext& ctx, const SwipeTestOptions& options,
                const card::SwipeTally& tally, bool counted) {
    Ending e;
    e.swipes = static_cast<std::uint64_t>(options.count);
    const bool stopped = ctx.env.stop != nullptr && ctx.env.stop->load() && !counted;
    e.status = StopStatus(ctx.env);
    e.interrupted = stopped && (options.count != 0 || e.status != kExitInterrupted);
    e.pass = !e.interrupted &&
             (!options.minRateGiven || (tally.Swipes() > 0 && tally.RatesAtLeast(options.minRate)));
    return e;
}

json TrackJson(int n, const card::TrackTally& t, bool enabled) {
    json j = {{"track", n}, {"enabled", enabled}};
    card::VisitTrackFields(t, card::TrackFieldsJson<json>{j});
    return j;
}

json SummaryJson(const card::SwipeTally& tally, const card::SwipeExpectation& expect,
                 const SwipeTestOptions& options, const Ending& ending) {
    json tracks = json::array();
    for (int n = 1; n <= 3; ++n) {
        tracks.push_back(
            TrackJson(n, tally.Track(n), expect.enabled[static_cast<std::size_t>(n - 1)]));
    }
    json summary = {{"swipes", tally.Swipes()},
                    {"good_swipes", tally.GoodSwipes()},
                    {"ambiguous_swipes", tally.AmbiguousSwipes()},
                    {"skipped", tally.Skipped()},
                    {"luhn_failed_swipes", tally.LuhnFailedSwipes()},
                    {"tracks", tracks},
                    {"pass", ending.pass},
                    {"interrupted", ending.interrupted}};
    if (options.minRateGiven) {
        summary["min_rate_percent"] = options.minRate;
    }
    return summary;
}

void PrintTrackLine(CommandContext& ctx, int n, const card::TrackTally& t, bool enabled) {
    ctx.out << "track " << n << ": ";
    if (!t.HasRate()) {
        // Before any swipe an enabled track is still expected.
        ctx.out << (enabled ? "expected" : "not expected");
    } else {
        ctx.out << t.good << " of " << t.expected << " read well (" << t.RateText() << " %)";
        for (card::Fault f : card::kAllFaults) {
            if (t.Faults(f) > 0) {
                ctx.out << ", " << card::FaultName(f) << " " << t.Faults(f);
            }
        }
    }
    if (t.unexpected > 0) {
        ctx.out << ", sent although disabled " << t.unexpected;
    }
    // Neither is a read fault: beside the faults, not among them.
    if (t.ambiguous > 0) {
        ctx.out << "; ambiguous " << t.ambiguous;
    }
    if (t.luhnFailed > 0) {
        ctx.out << "; card number fails Luhn " << t.luhnFailed;
    }
    ctx.out << "\n";
}

void PrintHead(CommandContext& ctx, const card::SwipeTally& tally) {
    if (tally.Swipes() == 0) {
        ctx.out << "no swipe came";
    } else {
        ctx.out << tally.Swipes() << " swipes, " << tally.GoodSwipes() << " read well";
    }
    if (tally.AmbiguousSwipes() > 0) {
        ctx.out << ", " << tally.AmbiguousSwipes() << " ambiguous";
    }
    if (tally.Skipped() > 0) {
        ctx.out << ", " << tally.Skipped() << " skipped";
    }
    ctx.out << "\n";
}

void PrintSummary(CommandContext& ctx, const card::SwipeTally& tally,
                  const card::SwipeExpectation& expect, const SwipeTestOptions& options,
                  const Ending& ending) {
    if (ctx.json) {
        PrintLine(ctx, {{"summary", SummaryJson(tally, expect, options, ending)}});
        return;
    }
    PrintHead(ctx, tally);
    for (int n = 1; n <= 3; ++n) {
        PrintTrackLine(ctx, n, tally.Track(n), expect.enabled[static_cast<std::size_t>(n - 1)]);
    }
    const bool none = tally.Swipes() == 0;
    if (ending.interrupted) {
        ctx.out << "interrupted after " << tally.Swipes();
        if (ending.swipes != 0) {
            ctx.out << " of " << ending.swipes;
        }
        ctx.out << (tally.Swipes() == 1 && ending.swipes == 0 ? " swipe" : " swipes")
                << ": no verdict\n";
    } else if (options.minRateGiven) {
        ctx.out << (ending.pass ? "pass" : "FAIL") << ": ";
        if (none) {
            ctx.out << "no swipe came, so no rate reached ";
        } else {
            ctx.out << "every expected track at least ";
        }
        ctx.out << GateText(options.minRate) << " %\n";
    }
}

// The test starts once the configuration is read: a swipe under way then is not
// judged. Its bytes came while the configuration was awaited (or the line was busy
// when the test began); or, when the port opened on its middle, it came right after
// the start and does not begin as a swipe does. Cards held back while the
// configuration was read came before the start too.
class StartGate {
  public:
    StartGate(const Session& session, const card::SwipeExpectation& expect)
        : m_session(session),
          m_expect(expect),
          m_held(session.HeldCards()),
          m_runBefore(session.RunUnderWay()) {}

    bool BegunBefore(bool plainText, const std::string& text) {
        if (m_held > 0) {
            --m_held;
            return true;
        }
        // A framed card is whole in its frame; only the first block of text can be cut.
        if (!plainText || m_judgedText) {
            return false;
        }
        m_judgedText = true;
        if (m_runBefore != 0 && m_session.StrayRun() == m_runBefore) {
            return true;
        }
        return m_session.StrayRunBegan() - m_start < Session::kCardIdleGap &&
               !card::BeginsAsSwipe(text, m_expect);
    }

  private:
    const Session& m_session;
    const card::SwipeExpectation& m_expect;
    std::size_t m_held;
    std::uint64_t m_runBefore;
    Clock::time_point m_start = Clock::now();
    bool m_judgedText = false;
};

}  // namespace

void AddSwipeTestCommand(CLI::App& app, SwipeTestOptions& options) {
    auto* test = app.add_subcommand(
        "test", "judge each swipe against the reader's configuration and count read rates");
    test->add_option("--count", options.count, "stop after N swipes")
        ->check(CLI::Range(1, 1000000));
    test->add_option("--min-rate", options.minRate,
                     "fail unless every expected track reads well in at least PCT % of swipes")
        ->check(Percentage())
        ->each([&options](const std::string&) { options.minRateGiven = true; });
}

int SwipeTest(CommandContext& ctx, const SwipeTestOptions& options) {
    const card::SwipeExpectation expect = card::SwipeExpectationOf(ctx.config);
    card::SwipeTally tally;
    StartGate gate(ctx.session, expect);
    LiveKeys keys(ctx);  // the keyboard interface, where the reader has one
    auto done = [&] {
        return options.count != 0 && tally.Swipes() >= static_cast<std::uint64_t>(options.count);
    };
    auto judge = [&](const std::vector<ReceiveEvent>& events) {
        for (const ReceiveEvent& ev : events) {
            if (done()) {
                break;
            }
            std::string text;
            if (ev.kind == ReceiveEvent::Kind::CardText) {
                text = ev.text;
            } else if (ev.frame.command == CMD_CARD_DATA) {
                text = CardText(ev.frame);
            } else {
                continue;
            }
            if (gate.BegunBefore(ev.kind == ReceiveEvent::Kind::CardText, text)) {
                tally.Skip();
                PrintSkipped(ctx);
                continue;
            }
            const card::SwipeVerdict v = card::JudgeSwipe(text, expect);
            tally.Add(v);
            PrintSwipe(ctx, tally.Swipes(), v);
            keys.Swipe(text);
            ctx.out.flush();  // a rig or a pipe sees each verdict as it comes
        }
        return ctx.out.good();
    };

    Listener listener;
    listener.done = done;
    listener.take = judge;
    listener.droppedMeans = "the verdicts may be wrong";
    const int rc = Listen(ctx, listener);
    if (rc != kExitOk && rc != kExitFailed) {
        return rc;
    }
    const bool lost = rc == kExitFailed;
    const Ending ending = EndingOf(ctx, options, tally, done());
    PrintSummary(ctx, tally, expect, options, ending);
    keys.PrintSummary();
    if (!ctx.out.good()) {
        return kExitUsage;
    }
    if (ending.interrupted) {
        ctx.err << kTool << "interrupted\n";
        return ending.status;
    }
    return ending.pass && !lost ? kExitOk : kExitFailed;
}

}  // namespace tarvik::cli
