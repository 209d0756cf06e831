#pragma once

#include <QValidator>

class QLineEdit;

namespace tarvik {

// Limits what the operator can type or paste into a line edit, the way an edit
// control's text limit does: texts the program sets are taken whole, and an
// over-long text can still be shortened. The limit counts bytes in the local
// 8-bit encoding, as the reader gets them. Optionally digits only.
class EditLimit : public QValidator {
    Q_OBJECT
  public:
    EditLimit(QLineEdit* edit, bool digitsOnly);

    void setLimit(int maxChars) { m_limit = maxChars; }
    int limit() const { return m_limit; }

    State validate(QString& input, int& pos) const override;

  private:
    bool m_digitsOnly;
    qsizetype m_currentBytes = 0;  // size of the text the edit holds
    int m_limit = 32767;
};

}  // namespace tarvik
