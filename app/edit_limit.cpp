#include "app/edit_limit.h"

#include <QLineEdit>

namespace tarvik {

EditLimit::EditLimit(QLineEdit* edit, bool digitsOnly)
    : QValidator(edit), m_digitsOnly(digitsOnly) {
    // The edit already holds the candidate text while it asks us, so the size
    // before the edit is tracked here.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_currentBytes = text.toLocal8Bit().size(); });
}

QValidator::State EditLimit::validate(QString& input, int& /*pos*/) const {
    if (m_digitsOnly) {
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return Invalid;
            }
        }
    }
    const qsizetype bytes = input.toLocal8Bit().size();
    // Shortening a text the program made too long is always allowed.
    return bytes <= m_limit || bytes < m_currentBytes ? Acceptable : Invalid;
}

}  // namespace tarvik
