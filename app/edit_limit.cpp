#include "app/edit_limit.h"

#include <QLineEdit>

namespace tarvik {

EditLimit::EditLimit(QLineEdit* edit, bool digitsOnly)
    : QValidator(edit), m_digitsOnly(digitsOnly) {
    // The edit already holds the candidate text while it asks us, so the length
    // before the edit is tracked here.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_currentSize = text.size(); });
}

QValidator::State EditLimit::validate(QString& input, int& /*pos*/) const {
    if (input.size() < m_currentSize) {
        return Acceptable;  // deleting is always allowed
    }
    if (m_digitsOnly) {
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return Invalid;
            }
        }
    }
    return input.size() <= m_limit ? Acceptable : Invalid;
}

}  // namespace tarvik
