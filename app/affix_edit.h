#pragma once

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <functional>

namespace tarvik {

// A prefix or suffix edit: multi-line, but one line tall with no scroll bars; the text
// scrolls sideways as the caret moves. Enter belongs to the dialog (which does nothing
// with it); Ctrl+Enter types a line break. Like an edit control's text limit, the limit
// holds for what the operator types or pastes only, and counts the bytes the reader gets.
//
// The text is held as runs: text, and bytes that are no text of the reader's encoding,
// shown as \xHH in a grey kept readable on the field. What the operator types is always
// text, whatever it looks like.
class AffixEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    struct Run {
        QString text;  // '\n' between lines
        bool bytes = false;
    };
    // Bytes the reader gets for the runs; negative when a character has no form there.
    using ByteCount = std::function<qsizetype(const QList<Run>&)>;

    explicit AffixEdit(QWidget* parent = nullptr);

    QList<Run> runs() const;
    // Runs the program sets are taken whole, even beyond the limit.
    void setRuns(const QList<Run>& runs);
    // The text as shown, runs joined.
    QString text() const;

    void setLimit(int bytes) { m_limit = bytes; }
    int limit() const { return m_limit; }
    void setByteCount(ByteCount count);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void noteChange(int position, int removed, int added);
    // Makes what the operator put in text, then takes the change or puts the last
    // accepted runs back.
    void checkChange();
    void fill(const QList<Run>& runs);

    ByteCount m_count;
    QColor m_bytesColour;
    int m_limit = 32767;
    QList<Run> m_accepted;
    qsizetype m_acceptedBytes = 0;
    bool m_settingText = false;
    bool m_marking = false;
    int m_insertedFrom = -1;  // range the operator's last change put in
    int m_insertedTo = -1;
};

}  // namespace tarvik
