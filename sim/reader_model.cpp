#include "sim/reader_model.h"

#include <algorithm>
#include <cstdio>

namespace tarvik::sim {

namespace {

// The host builds frames of at most 153 bytes; anything longer than the
// reader's own longest frame is taken as noise.
constexpr std::size_t kMaxHostLength = ReaderModel::kMaxCardData + wire::kLengthBeyondData;

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// True when text can still grow into "BZ00", "BZ01T" + 4 digits or "AZ01T" + 4 digits.
bool IsAsciiPrefix(const std::string& text) {
    static const char* const kHeads[] = {"BZ00", "BZ01T", "AZ01T"};
    for (const char* head : kHeads) {
        const std::string h(head);
        const std::size_t full = h.size() == 4 ? 4 : 9;
        if (text.size() > full) {
            continue;
        }
        bool ok = true;
        for (std::size_t i = 0; i < text.size() && ok; ++i) {
            ok = i < h.size() ? text[i] == h[i] : IsDigit(static_cast<std::uint8_t>(text[i]));
        }
        if (ok) {
            return true;
        }
    }
    return false;
}

bool IsCompleteAscii(const std::string& text) {
    return text == "BZ00" || (text.size() == 9 && IsAsciiPrefix(text));
}

// The bytes a prefix or suffix field adds to a track; zero bytes are padding.
std::string AffixValue(const ReaderConfig& c, int field) {
    const std::uint8_t* f =
        c.affixes.data() + wire::kAffixFieldSize * static_cast<std::size_t>(field - 1);
    const std::size_t n = std::min<std::size_t>(f[0], wire::kAffixFieldSize - 1);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (f[1 + i] != 0) {
            out.push_back(static_cast<char>(f[1 + i]));
        }
    }
    return out;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// A one-byte setting the reader takes when it knows the value.
bool TakeByte(const std::vector<std::uint8_t>& d, std::uint8_t highest, std::uint8_t& setting) {
    if (d.empty() || d[0] > highest) {
        return false;
    }
    setting = d[0];
    return true;
}

}  // namespace

const std::vector<std::uint8_t>& ReaderModel::GarbageBytes() {
    static const std::vector<std::uint8_t> kGarbage = {0x00, 0x13, 0xAA, 0x55, 0xFF, 0x7E};
    return kGarbage;
}

ReaderModel::ReaderModel() : m_config(Defaults()) {}

ReaderConfig ReaderModel::Defaults() {
    ReaderConfig c;
    c.cardFormat = 0;
    c.buzzer = 1;
    c.tracks = {1, 1, 1};
    c.swipeEnter = 0;
    return c;
}

void ReaderModel::SetSink(Sink sink) {
    m_sink = std::move(sink);
}

void ReaderModel::ClearRecord() {
    m_received.clear();
    m_commands.clear();
}

void ReaderModel::RecordByte(std::uint8_t byte) {
    if (m_received.size() >= kRecordedBytes) {
        m_received.erase(m_received.begin(), m_received.begin() + kRecordedBytes / 2);
    }
    m_received.push_back(byte);
}

void ReaderModel::RecordCommand(HostCommand command) {
    if (m_commands.size() >= kRecordedCommands) {
        m_commands.erase(m_commands.begin(), m_commands.begin() + kRecordedCommands / 2);
    }
    m_commands.push_back(std::move(command));
}

void ReaderModel::Receive(std::string_view bytes) {
    Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void ReaderModel::Receive(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) {
        return;
    }
    if (m_echo && size > 0) {
        Emit(std::vector<std::uint8_t>(bytes, bytes + size));
    }
    for (std::size_t i = 0; i < size; ++i) {
        RecordByte(bytes[i]);
        m_pending.push_back(bytes[i]);
        DrainPending(false);
    }
}

void ReaderModel::ReceiveReport(const std::uint8_t* payload, std::size_t size) {
    if (payload == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        RecordByte(payload[i]);
        m_pending.push_back(payload[i]);
        if (DrainPending(true)) {
            return;  // the rest of the report is left over from earlier writes
        }
    }
}

bool ReaderModel::DrainPending(bool stopAtMessage) {
    while (!m_pending.empty()) {
        const std::uint8_t b = m_pending.front();
        m_pending.pop_front();
        if (Step(b) && stopAtMessage) {
            m_pending.clear();
            return true;
        }
    }
    return false;
}

void ReaderModel::Resync(std::size_t skip) {
    // Look again for a start in what was taken for a message, past its first byte.
    std::vector<std::uint8_t> tail;
    if (!m_frame.empty()) {
        tail.assign(m_frame.begin() + static_cast<std::ptrdiff_t>(std::min(skip, m_frame.size())),
                    m_frame.end());
    } else if (m_ascii.size() > skip) {
        tail.assign(m_ascii.begin() + static_cast<std::ptrdiff_t>(skip), m_ascii.end());
    }
    m_frame.clear();
    m_ascii.clear();
    m_pending.insert(m_pending.begin(), tail.begin(), tail.end());
}

bool ReaderModel::Step(std::uint8_t b) {
    if (m_frame.empty()) {
        if (b == wire::kStart) {
            m_ascii.clear();
            m_frame.push_back(b);
            return false;
        }
        m_ascii.push_back(static_cast<char>(b));
        if (IsCompleteAscii(m_ascii)) {
            const std::string text = m_ascii;
            m_ascii.clear();
            HandleAscii(text);
            return true;
        }
        if (!IsAsciiPrefix(m_ascii)) {
            Resync(1);
        }
        return false;
    }

    m_frame.push_back(b);
    const std::size_t n = m_frame.size();
    if (n == 2) {
        if (b == wire::kStart) {
            m_frame.pop_back();  // a second 0xAA supersedes the first
        } else if (b != wire::kSecond) {
            Resync(1);
        }
        return false;
    }
    if (n == 4) {
        const std::size_t length =
            static_cast<std::size_t>(m_frame[wire::kLengthAt]) << 8 | m_frame[wire::kLengthAt + 1];
        if (length < wire::kLengthBeyondData || length > kMaxHostLength) {
            Resync(1);
        }
        return false;
    }
    if (n < 4) {
        return false;
    }
    const std::size_t length =
        static_cast<std::size_t>(m_frame[wire::kLengthAt]) << 8 | m_frame[wire::kLengthAt + 1];
    if (n < length + 4) {
        return false;
    }
    // Host frames are not escaped: the checksum covers the L - 2 bytes from the address
    // on exactly as they came.
    if (m_frame[length + 2] != wire::Xor(m_frame.data() + wire::kAddressAt, length - 2) ||
        m_frame[length + 3] != wire::kEnd) {
        Resync(1);
        return false;
    }
    std::vector<std::uint8_t> frame;
    frame.swap(m_frame);
    HandleFrame(frame);
    return true;
}

void ReaderModel::HandleAscii(const std::string& text) {
    HostCommand c;
    c.ascii = true;
    c.text = text;
    RecordCommand(std::move(c));
    if (text == "BZ00") {
        m_buzzTime = "off";
    } else if (text[0] == 'B') {
        m_buzzTime = text.substr(5);
    } else {
        m_alarm = text.substr(5);
    }
}

void ReaderModel::HandleFrame(const std::vector<std::uint8_t>& f) {
    const std::size_t length =
        static_cast<std::size_t>(f[wire::kLengthAt]) << 8 | f[wire::kLengthAt + 1];
    HostCommand c;
    c.address = f[wire::kAddressAt];
    c.command = static_cast<std::uint16_t>(f[wire::kCommandAt] << 8 | f[wire::kCommandAt + 1]);
    c.data.assign(f.begin() + wire::kHeadSize, f.begin() + static_cast<std::ptrdiff_t>(length + 2));
    RecordCommand(std::move(c));
    if (f[wire::kCommandAt] != 0) {
        return;
    }
    const std::uint8_t code = f[wire::kCommandAt + 1];
    switch (code) {
        case wire::kReadConfig:
            if (m_silence != Silence::All && m_silence != Silence::ReadConfig) {
                AnswerConfig();
            }
            return;
        case wire::kHeartbeat:
            if (m_silence != Silence::All && m_silence != Silence::Heartbeat) {
                Answer(code, nullptr, 0);
            }
            return;
        case wire::kSetCardFormat:
        case wire::kSetBuzzer:
        case wire::kSetTracks:
        case wire::kSetAffixes:
        case wire::kRestoreDefaults:
        case wire::kSetSwipeEnter:
            HandleSetting(code, m_commands.back().data);
            return;
        default:  // disconnect and unknown codes: no answer
            return;
    }
}

void ReaderModel::AnswerConfig() {
    std::uint8_t data[wire::kConfigSize] = {m_config.cardFormat, m_config.buzzer,
                                            m_config.tracks[0],  m_config.tracks[1],
                                            m_config.tracks[2],  m_config.swipeEnter};
    std::copy(m_config.affixes.begin(), m_config.affixes.end(), data + wire::kConfigAffixes);
    Answer(wire::kReadConfig, data, sizeof data);
}

void ReaderModel::HandleSetting(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    if (m_silence == Silence::All) {
        return;
    }
    if (m_nak) {
        Acknowledge(code, false);
        return;
    }
    Acknowledge(code, ApplySetting(code, data));
}

bool ReaderModel::ApplySetting(std::uint8_t code, const std::vector<std::uint8_t>& d) {
    switch (code) {
        case wire::kSetCardFormat:
            return TakeByte(d, 2, m_config.cardFormat);
        case wire::kSetBuzzer:
            return TakeByte(d, 1, m_config.buzzer);
        case wire::kSetTracks:
            if (d.size() >= 3 && d[0] <= 1 && d[1] <= 1 && d[2] <= 1) {
                std::copy(d.begin(), d.begin() + 3, m_config.tracks.begin());
                return true;
            }
            return false;
        case wire::kSetAffixes:
            if (d.size() >= wire::kAffixBlockSize) {
                std::copy(d.begin(), d.begin() + wire::kAffixBlockSize, m_config.affixes.begin());
                return true;
            }
            return false;
        case wire::kRestoreDefaults:
            if (!m_lyingReset) {
                m_config = Defaults();
            }
            return true;
        case wire::kSetSwipeEnter:
            return TakeByte(d, 1, m_config.swipeEnter);
        default:
            return false;
    }
}

void ReaderModel::Acknowledge(std::uint8_t command, bool ok) {
    const std::uint8_t status = ok ? 0 : 1;
    Answer(command, &status, 1);
}

void ReaderModel::Answer(std::uint8_t command, const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kMaxCardData);
    std::vector<std::uint8_t> out;
    if (m_garbage) {
        out = GarbageBytes();
    }
    const std::vector<std::uint8_t> frame = wire::ReaderFrame(kReaderAddress, command, data, size);
    out.insert(out.end(), frame.begin(), frame.end());
    Emit(out);
}

void ReaderModel::Emit(const std::vector<std::uint8_t>& bytes) {
    if (!m_sink || bytes.empty()) {
        return;
    }
    const std::size_t chunk = m_split == 0 ? bytes.size() : m_split;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        m_sink(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
}

std::array<std::string, 3> ReaderModel::ReadTracks(std::string_view text) const {
    std::array<std::string, 3> tracks;
    int last = 0;
    bool track2Taken = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('?', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        int track = 0;
        switch (piece[0]) {
            case '%':
                track = 1;
                break;
            case '+':
                track = 3;
                break;
            case ';':
                track = track2Taken ? 3 : 2;
                break;
            default:
                track = std::min(last + 1, 3);
                break;
        }
        track2Taken = track2Taken || track == 2;
        last = track;
        tracks[static_cast<std::size_t>(track - 1)].append(piece);
    }

    for (std::size_t t = 0; t < 3; ++t) {
        if (m_config.tracks[t] == 0) {
            tracks[t].clear();
        }
    }
    return tracks;
}

std::string ReaderModel::Assemble(const std::array<std::string, 3>& tracks) const {
    std::string out;
    for (int t = 1; t <= 3; ++t) {
        const std::string& piece = tracks[static_cast<std::size_t>(t - 1)];
        if (piece.empty()) {
            continue;
        }
        out += AffixValue(m_config, 2 * t - 1);
        out += piece;
        out += AffixValue(m_config, 2 * t);
    }
    if (!out.empty() && m_config.swipeEnter != 0) {
        out += "\r\n";
    }
    return out;
}

std::string ReaderModel::FormatSwipe(std::string_view text) const {
    return Assemble(ReadTracks(text));
}

std::string ReaderModel::SpoiledSwipe(std::string_view text) {
    std::array<std::string, 3> tracks = ReadTracks(text);
    m_spoiler.Spoil(tracks);
    return Assemble(tracks);
}

void ReaderModel::Swipe(std::string_view text, bool framed) {
    const std::string bytes = SpoiledSwipe(text);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (framed) {
        Answer(wire::kCardData, p, bytes.size());
    } else {
        Emit(std::vector<std::uint8_t>(p, p + bytes.size()));
    }
}

void ReaderModel::SwipeAnsweringHeartbeat(std::string_view text, std::size_t at) {
    const std::string bytes = SpoiledSwipe(text);
    at = std::min(at, bytes.size());
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    const std::vector<std::uint8_t> answer =
        wire::ReaderFrame(kReaderAddress, wire::kHeartbeat, nullptr, 0);
    out.insert(out.end(), answer.begin(), answer.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    Emit(out);
}

std::string ReaderModel::Describe() const {
    static const char* const kFormats[] = {"ISO", "AAMVA", "CADMV"};
    static const char* const kFields[] = {"track 1 prefix", "track 1 suffix", "track 2 prefix",
                                          "track 2 suffix", "track 3 prefix", "track 3 suffix"};
    auto onOff = [](std::uint8_t v) { return v == 0 ? "off" : "on"; };
    std::string out;
    out += "card format: ";
    out += m_config.cardFormat <= 2 ? std::string(kFormats[m_config.cardFormat])
                                    : std::to_string(m_config.cardFormat);
    out += "\nbuzzer: ";
    out += onOff(m_config.buzzer);
    for (int t = 0; t < 3; ++t) {
        out += "\ntrack " + std::to_string(t + 1) + ": ";
        out += m_config.tracks[static_cast<std::size_t>(t)] == 0 ? "disabled" : "enabled";
    }
    out += "\nswipe-data Enter: ";
    out += onOff(m_config.swipeEnter);
    for (int k = 1; k <= 6; ++k) {
        // The value bytes as the reader sends them after a track; a suffix ending in
        // CR LF shows them as "+ Enter".
        std::string value = AffixValue(m_config, k);
        const bool enter =
            k % 2 == 0 && value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0;
        if (enter) {
            value.resize(value.size() - 2);
        }
        out += "\n";
        out += kFields[k - 1];
        out += ": \"";
        out += Printable(value == "\x02" ? "\\STX" : value == "\x03" ? "\\ETX" : value);
        out += "\"";
        if (enter) {
            out += " + Enter";
        }
    }
    out += "\nbuzzer time: " + (m_buzzTime.empty() ? std::string("-") : m_buzzTime);
    out += "\nalarm: " + (m_alarm.empty() ? std::string("-") : m_alarm);
    out += "\n";
    return out;
}

}  // namespace tarvik::sim
