#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/affix_edit.h"
#include "logic/controls.h"
#include "text/text_codec.h"

class QTimer;

namespace tarvik {

class TarvikWindow;

// The control operations of the dialog logic, carried out on the real widgets.
// Texts cross as bytes: the reader's texts (prefix and suffix edits, card data) in
// the reader's encoding, the program's own in UTF-8; "\r\n" is a line break.
class QtControls : public Controls {
  public:
    explicit QtControls(TarvikWindow& window);
    ~QtControls() override;

    // The reader's text encoding; until set, the locale's.
    void setCodec(std::shared_ptr<TextCodec> codec);
    const TextCodec& codec() const { return *m_codec; }

    // Where timer ticks go (the dialog logic's OnTimer).
    std::function<void(int timerId)> onTimer;

    void SetText(int id, const std::string& text) override;
    void AppendText(int id, const std::string& text) override;
    std::string GetText(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool GetCheck(int id) const override;
    void AddItem(int id, const std::string& text) override;
    void SelectItem(int id, int index) override;
    int GetSelection(int id) const override;
    void LimitText(int id, int maxChars) override;
    void MessageBox(const std::string& text, const std::string& title) override;
    void StartTimer(int timerId, int periodMs) override;
    void StopTimer(int timerId) override;
    void Trace(const std::string& line) override;
    void Pause(int ms) override;
    void EndDialog() override;

    // The "Application Error" box of a failed port call.
    void ShowApplicationError(const std::string& text);
    void ApplicationError(const std::string& text) override { ShowApplicationError(text); }
    bool IsTimerActive(int timerId) const;

  private:
    // The prefix/suffix edits count what they hold in the reader's encoding.
    void CountAffixBytes();
    // What an edit's runs are in the reader's bytes; false when a character has none.
    bool AffixBytes(const QList<AffixEdit::Run>& runs, std::string& bytes) const;
    // Card data for the display; its line breaks as the widget's.
    QString CardText(const std::string& bytes) const;

    TarvikWindow& m_window;
    std::shared_ptr<TextCodec> m_codec;
    std::map<int, QTimer*> m_timers;
};

}  // namespace tarvik
