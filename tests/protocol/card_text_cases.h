#pragma once

// Card texts that hold 0xAA, and AA BB, as the reader's own languages put them in its
// prefixes, suffixes and card text: each piece at the start, in the middle and at the
// end of a track, with a heartbeat answer before, inside and after it. Every byte of
// the text must come out as card text, in order, and the answer as a frame.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::test {

struct AaPiece {
    const char* name;
    const char* bytes;
};

inline const std::vector<AaPiece>& AaPieces() {
    static const std::vector<AaPiece> pieces = {
        {"GB18030 yuan (D4 AA)", "\xD4\xAA"},
        {"GB18030 yuan hua (D4 AA BB AA)", "\xD4\xAA\xBB\xAA"},
        {"UTF-8 hard sign (D0 AA)", "\xD0\xAA"},
        {"UTF-8 tav (D7 AA)", "\xD7\xAA"},
        {"UTF-8 teh (D8 AA)", "\xD8\xAA"},
        {"UTF-8 double precedes (E2 AA BB)", "\xE2\xAA\xBB"},
        {"CP1251 Ye and guillemet (AA BB)", "\xAA\xBB"},
        {"CP1251 Ye twice (AA AA)", "\xAA\xAA"},
    };
    return pieces;
}

struct AaCase {
    std::string name;
    std::string text;                 // the card text, as the reader sends it
    std::vector<std::uint8_t> bytes;  // the text with the heartbeat answer put in
};

// The heartbeat answer as the reader sends it.
inline const std::vector<std::uint8_t>& HeartbeatAnswer() {
    static const std::vector<std::uint8_t> answer = {0xAA, 0xBB, 0x00, 0x05, 0x01,
                                                     0x00, 0x06, 0x07, 0xAB};
    return answer;
}

inline std::vector<AaCase> AaCases() {
    const std::string track = ";4111111111111111=2512?";
    std::vector<AaCase> cases;
    for (const AaPiece& p : AaPieces()) {
        const std::string piece = p.bytes;
        const std::string texts[] = {piece + track, track.substr(0, 9) + piece + track.substr(9),
                                     track + piece};
        const char* const where[] = {"start", "middle", "end"};
        for (int w = 0; w < 3; ++w) {
            const std::string& text = texts[w];
            const std::size_t firstAa = text.find('\xAA');
            // Before, right behind the first 0xAA (the answer's own 0xAA follows it),
            // halfway, after.
            const std::size_t at[] = {0, firstAa + 1, text.size() / 2, text.size()};
            const char* const answer[] = {"answer before", "answer behind the 0xAA",
                                          "answer halfway", "answer after"};
            for (int a = 0; a < 4; ++a) {
                AaCase c;
                c.name = std::string(p.name) + ", " + where[w] + ", " + answer[a];
                c.text = text;
                c.bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at[a]));
                c.bytes.insert(c.bytes.end(), HeartbeatAnswer().begin(), HeartbeatAnswer().end());
                c.bytes.insert(c.bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(at[a]),
                               text.end());
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

// One card per piece and place, the heartbeat answer at a spot of its own in each, as a
// test swipes them at a reader one after the other.
struct AaCard {
    std::string text;
    std::size_t answerAt;
};
inline std::vector<AaCard> AaCards() {
    const std::string track = ";4111111111111111=2512?";
    std::vector<AaCard> cards;
    for (const AaPiece& p : AaPieces()) {
        const std::string piece = p.bytes;
        for (const std::string& text :
             {piece + track, track.substr(0, 9) + piece + track.substr(9), track + piece}) {
            const std::size_t at[] = {0, text.find('\xAA') + 1, text.size() / 2, text.size()};
            cards.push_back({text, at[cards.size() % 4]});
        }
    }
    return cards;
}

// The card texts of a log of cards run together, its separator lines left out: how a
// loaded machine groups bytes into cards is its scheduler's, which bytes come is not.
inline std::string LoggedCardText(const std::string& log, const std::string& lineEnd) {
    std::string text;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find(lineEnd, at)) != std::string::npos;
         at = end + lineEnd.size()) {
        const std::string line = log.substr(at, end - at);
        if (line.rfind("<- - - - - ", 0) != 0) {
            text += line;
        }
    }
    return text;
}

// The bytes as a reader puts them into 64-byte reports: `lead` bytes of card text
// ('x') first, so a report boundary falls at every place of the case as `lead` goes
// from 0 to 63; the last report padded with zeros.
inline std::vector<std::vector<std::uint8_t>> InReports(const std::vector<std::uint8_t>& bytes,
                                                        std::size_t lead) {
    std::vector<std::uint8_t> stream(lead, 'x');
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    std::vector<std::vector<std::uint8_t>> reports;
    for (std::size_t at = 0; at < stream.size(); at += 64) {
        std::vector<std::uint8_t> r(64, 0);
        for (std::size_t i = at; i < stream.size() && i < at + 64; ++i) {
            r[i - at] = stream[i];
        }
        reports.push_back(std::move(r));
    }
    return reports;
}

}  // namespace tarvik::test
