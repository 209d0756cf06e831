#include "cli/listen.h"

#include <chrono>
#include <ostream>

#include "cli/environment.h"
#include "cli/text_escape.h"
#include "protocol/frames.h"
#include "protocol/host_rules.h"

namespace tarvik::cli {

namespace {

constexpr std::chrono::milliseconds kHeartbeatPeriod{kHeartbeatPeriodMs};
constexpr std::chrono::milliseconds kSlice{100};

void Gone(CommandContext& ctx, const char* how) {
    // A write the reader refused is not the reader going away.
    if (const std::string problem = ctx.session.Link().TakeError(); !problem.empty()) {
        ctx.err << kTool << ToPrintable(problem) << "\n";
        return;
    }
    ctx.err << kTool << "the reader at " << ToPrintable(ctx.session.Link().Path()) << " " << how
            << "\n";
}

bool ReportDropped(CommandContext& ctx, const Listener& listener) {
    const std::size_t dropped = ctx.session.Link().TakeDropped();
    if (dropped > 0) {
        ctx.err << kTool << dropped
                << " bytes from the reader were dropped: " << listener.droppedMeans << "\n";
    }
    return dropped > 0;
}

}  // namespace

int Listen(CommandContext& ctx, const Listener& listener) {
    int misses = 0;
    bool lost = false;
    Clock::time_point lastHeartbeat = Clock::now();
    auto stopped = [&] { return ctx.env.stop != nullptr && ctx.env.stop->load(); };
    while (!listener.done() && !stopped()) {
        std::vector<ReceiveEvent> events;
        const Outcome o = ctx.session.Pump(Clock::now() + kSlice, events);
        if (o == Outcome::Stopped) {
            break;  // the way these commands are meant to end
        }
        if (o == Outcome::Gone) {
            Gone(ctx, "is gone");
            return kExitNoReader;
        }
        if (o == Outcome::Ok) {
            misses = 0;
        }
        lost = ReportDropped(ctx, listener) || lost;
        if (!listener.take(events)) {
            return kExitUsage;  // the caller says why
        }
        if (Clock::now() - lastHeartbeat >= kHeartbeatPeriod) {
            if (HeartbeatMissesEndLink(misses)) {
                Gone(ctx, "stopped answering");
                return kExitNoReader;
            }
            const DeviceFrame hb = HeartbeatFrame();
            if (const Outcome sent = ctx.session.Send(hb.data(), hb.size);
                sent == Outcome::Stopped) {
                break;
            } else if (sent != Outcome::Ok) {
                Gone(ctx, "is gone");
                return kExitNoReader;
            }
            ++misses;
            lastHeartbeat = Clock::now();
        }
    }
    // A card swiped right before the stop has not had its quiet time yet: it is taken.
    std::vector<ReceiveEvent> rest;
    ctx.session.TakeRest(rest);
    if (!listener.take(rest)) {
        return kExitUsage;
    }
    lost = ReportDropped(ctx, listener) || lost;
    return lost ? kExitFailed : kExitOk;
}

}  // namespace tarvik::cli
