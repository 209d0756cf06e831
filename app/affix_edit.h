#pragma once

#include <QPlainTextEdit>
#include <functional>

namespace tarvik {

// A prefix or suffix edit: multi-line, but one line tall with no scroll bars; the text
// scrolls sideways as the caret moves. Enter belongs to the dialog (which does nothing
// with it); Ctrl+Enter types a line break. Like an edit control's text limit, the limit
// holds for what the operator types or pastes only, and counts the bytes the reader gets.
class AffixEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    // Bytes the reader gets for a text; negative when a character has no form there.
    using ByteCount = std::function<qsizetype(const QString&)>;

    explicit AffixEdit(QWidget* parent = nullptr);

    // The text as shown, with '\n' between lines.
    QString text() const;
    // A text the program sets is taken whole, even beyond the limit.
    void setText(const QString& text);

    void setLimit(int bytes) { m_limit = bytes; }
    int limit() const { return m_limit; }
    void setByteCount(ByteCount count);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Takes the operator's change, or puts the last accepted text back.
    void checkChange();

    ByteCount m_count;
    int m_limit = 32767;
    QString m_accepted;
    qsizetype m_acceptedBytes = 0;
    bool m_settingText = false;
};

}  // namespace tarvik
