#include "cli/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik::cli {
namespace {

// A serial reader that never stops talking: every wait returns at once with bytes that
// are no answer. Past a grace period it gives up, so a wait that ignores its deadline
// shows up as Gone instead of hanging the test.
class ChattyTransport : public Transport {
  public:
    explicit ChattyTransport(std::vector<std::uint8_t> noise) : m_noise(std::move(noise)) {}
    bool IsUsb() const override { return false; }
    const std::string& Path() const override { return m_path; }
    bool Send(const std::uint8_t*, std::size_t) override { return true; }
    ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point deadline) override {
        if (Clock::now() > deadline + std::chrono::seconds(2)) {
            return ReceiveStatus::Gone;
        }
        out.insert(out.end(), m_noise.begin(), m_noise.end());
        return ReceiveStatus::Data;
    }

  private:
    std::string m_path = "/dev/chatty";
    std::vector<std::uint8_t> m_noise;
};

TEST(SessionTest, RequestTimesOutWhileTheReaderKeepsSendingSomethingElse) {
    std::vector<std::uint8_t> heartbeatReply(kFrameOverhead, 0);
    SealFrame(heartbeatReply.data(), 0, 0x01, CMD_HEARTBEAT);
    const std::vector<std::vector<std::uint8_t>> streams = {
        {0x00, 0x13, 0x55},  // line noise
        heartbeatReply,      // answers, but not to this request
    };
    for (const auto& noise : streams) {
        Session session(std::make_unique<ChattyTransport>(noise), std::chrono::milliseconds(50));
        Response answer;
        EXPECT_EQ(session.Request(ReadConfigFrame(), answer), Outcome::Timeout);
    }
}

// Gives what it was scripted with, one piece per wait, then nothing.
class ScriptedTransport : public Transport {
  public:
    explicit ScriptedTransport(std::vector<std::vector<std::uint8_t>> pieces)
        : m_pieces(std::move(pieces)) {}
    bool IsUsb() const override { return false; }
    const std::string& Path() const override { return m_path; }
    bool Send(const std::uint8_t*, std::size_t) override { return true; }
    ReceiveStatus Receive(std::vector<std::uint8_t>& out, Clock::time_point) override {
        if (m_next == m_pieces.size()) {
            return ReceiveStatus::Timeout;
        }
        const auto& p = m_pieces[m_next++];
        out.insert(out.end(), p.begin(), p.end());
        return ReceiveStatus::Data;
    }

  private:
    std::string m_path = "/dev/scripted";
    std::vector<std::vector<std::uint8_t>> m_pieces;
    std::size_t m_next = 0;
};

// Cards swiped right behind the answer arrive with it: they wait for the next pump
// instead of being lost.
TEST(SessionTest, CardsThatComeWithAnAnswerAreKeptForTheNextPump) {
    std::vector<std::uint8_t> answer(kFrameOverhead + 150, 0);
    SealFrame(answer.data(), 150, 0x01, CMD_READ_CONFIG);
    const std::string text = "%B4111^CARD?";
    std::vector<std::uint8_t> card(kFrameOverhead + 3, 0);
    card[7] = '4';
    card[8] = '2';
    card[9] = '?';
    SealFrame(card.data(), 3, 0x01, CMD_CARD_DATA);
    std::vector<std::uint8_t> all = answer;
    all.insert(all.end(), text.begin(), text.end());
    all.insert(all.end(), card.begin(), card.end());
    Session session(
        std::make_unique<ScriptedTransport>(std::vector<std::vector<std::uint8_t>>{all}),
        std::chrono::milliseconds(50));
    Response got;
    ASSERT_EQ(session.Request(ReadConfigFrame(), got), Outcome::Ok);
    std::vector<ReceiveEvent> events;
    ASSERT_EQ(session.Pump(Clock::now() + std::chrono::milliseconds(50), events), Outcome::Ok);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ReceiveEvent::Kind::CardText);
    EXPECT_EQ(events[0].text, text);
    EXPECT_EQ(events[1].frame.command, CMD_CARD_DATA);
    EXPECT_EQ(CardText(events[1].frame), "42?");
}

// A session that ends (a stop) hands out what still waits: card text before its quiet
// time, and a frame begun inside it, as the text it then is.
TEST(SessionTest, WhatStillWaitsIsHandedOutWhenTheSessionEnds) {
    std::vector<std::uint8_t> answer(kFrameOverhead + 150, 0);
    SealFrame(answer.data(), 150, 0x01, CMD_READ_CONFIG);
    const std::string text = "%B4111^CARD?\xAA\xBB";
    Session session(std::make_unique<ScriptedTransport>(std::vector<std::vector<std::uint8_t>>{
                        answer, std::vector<std::uint8_t>(text.begin(), text.end())}),
                    std::chrono::milliseconds(50));
    Response got;
    ASSERT_EQ(session.Request(ReadConfigFrame(), got), Outcome::Ok);
    std::vector<ReceiveEvent> events;
    ASSERT_EQ(session.Pump(Clock::now() + std::chrono::seconds(5), events), Outcome::Ok);
    EXPECT_TRUE(events.empty());  // still within its quiet time
    session.TakeRest(events);
    std::string shown;
    for (const ReceiveEvent& ev : events) {
        ASSERT_EQ(ev.kind, ReceiveEvent::Kind::CardText);
        shown += ev.text;
    }
    EXPECT_EQ(shown, text);
}

}  // namespace
}  // namespace tarvik::cli
