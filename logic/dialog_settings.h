#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logic/controls.h"
#include "logic/setting_controls.h"
#include "protocol/affix.h"
#include "protocol/frames.h"
#include "protocol/reader_config.h"
#include "protocol/reader_settings.h"

namespace tarvik {

// The reader's settings as the dialog shows and sends them: the configuration as last
// read, what was sent for each setting and not answered yet, the requests still open,
// and the affix fields as received and shown. Goes through the settings table
// (logic/setting_controls.h) for every control.
class DialogSettings {
  public:
    struct Hooks {
        // Sends a frame over the open link.
        std::function<void(const std::uint8_t*, std::size_t)> send;
        // A framed command goes out: its answer is parsed as a frame, not card text.
        std::function<void()> framedCommand;
        // The reader now holds this configuration, as far as its answers tell.
        std::function<void(const ReaderConfig&)> configChanged;
    };

    // What waits for the reader's answer. A restore's re-read ends with its link.
    struct PendingRequests {
        bool reset = false;    // a restore's configuration re-read is still to come
        bool requery = false;  // that re-read is still to be asked for
        // The state a setting's check box asked for last, for its answer.
        std::array<bool, kSettingCount> asked{};

        bool& Asked(Setting s) { return asked[static_cast<std::size_t>(s)]; }
        bool Asked(Setting s) const { return asked[static_cast<std::size_t>(s)]; }
    };

    DialogSettings(Controls& controls, Hooks hooks);

    // Where characters start in a text of the reader's encoding (see EncodeAffixField).
    // Without one every byte is a start.
    using CharacterStartsFn = std::function<std::vector<bool>(std::string_view)>;
    void SetCharacterStarts(CharacterStartsFn fn) { m_characterStarts = std::move(fn); }

    // Fills the track lists and limits the edits.
    void InitControls();
    void EnableControls(bool enabled);
    // No link: the controls show no value, and the affixes shown stand for nothing.
    void Disconnected();

    void OnSettingControl(int id);
    // `linkOpen`: a link carries the request, so its re-read will come.
    void OnRestoreDefaults(bool linkOpen);
    void OnAffixSetUp();

    // The configuration read: shown. False for a restore's re-read, true for the
    // answer that completes a connection.
    bool ConfigurationRead(const ReaderConfig& config);
    void RestoreAnswered(bool ok);
    // A setting's answer.
    void Answered(const SettingRow& s, bool ok);
    // The link that would carry the answers to requests still open has ended.
    void LinkEnded();
    // The restore's re-read has been asked for.
    void RequerySent();

    const PendingRequests& Pending() const { return m_pending; }
    const TrackFrame& Tracks() const { return m_trackFrame; }

  private:
    template <typename Frame>
    void Send(const Frame& frame) {
        m_hooks.send(frame.data(), frame.size);
    }
    void SendTrackFrame(int track, int comboId);
    void ClearControls();
    void ShowSetting(const SettingControls& s, const ReaderConfig& config);
    void ShowAffixes(const SettingControls& s, const AffixBlock& affixes);
    void SettingAnswered(const SettingControls& s, bool ok);
    void SettingTaken(const SettingRow& s, bool ok);
    void SentSetting(Setting setting, std::vector<std::uint8_t> bytes);
    void Notify(const std::string& text);

    // Tests set up a state directly where replaying its history would hide the point.
    friend struct DialogTestAccess;

    PendingRequests m_pending;
    TrackFrame m_trackFrame;
    // The prefix/suffix fields as the reader last reported them, and what the edits and
    // Enter boxes showed for them then. "Set Up" sends a field the operator has not
    // changed as these bytes, whatever they are.
    bool m_affixesShown = false;
    AffixBlock m_receivedAffixes{};
    std::array<std::string, kAffixFieldCount> m_shownAffixTexts;
    std::array<bool, kAffixFieldCount> m_shownAffixEnter{};
    // The configuration as the reader holds it, as far as its answers tell, and what was
    // last sent for each setting and not answered yet.
    ReaderConfig m_readerConfig{};
    std::array<std::vector<std::uint8_t>, kSettingCount> m_sentSettings;
    CharacterStartsFn m_characterStarts;

    Controls& m_controls;
    Hooks m_hooks;
};

}  // namespace tarvik
