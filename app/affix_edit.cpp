#include "app/affix_edit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace tarvik {

AffixEdit::AffixEdit(QWidget* parent)
    : QPlainTextEdit(parent), m_count([](const QString& s) { return s.toUtf8().size(); }) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    connect(this, &QPlainTextEdit::textChanged, this, &AffixEdit::checkChange);
}

QString AffixEdit::text() const {
    // The raw text: toPlainText would turn a no-break space into a plain one.
    QString s = document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

void AffixEdit::setText(const QString& text) {
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    m_accepted = this->text();
    m_acceptedBytes = std::max<qsizetype>(m_count(m_accepted), 0);
}

void AffixEdit::setByteCount(ByteCount count) {
    m_count = std::move(count);
    m_acceptedBytes = std::max<qsizetype>(m_count(m_accepted), 0);
}

void AffixEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ControlModifier) {
            QTextCursor cursor = textCursor();
            cursor.insertText(QStringLiteral("\n"));
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AffixEdit::checkChange() {
    if (m_settingText) {
        return;
    }
    const QString now = text();
    const qsizetype bytes = m_count(now);
    // Shortening a text the program made too long is always allowed.
    if (bytes >= 0 && (bytes <= m_limit || bytes < m_acceptedBytes)) {
        m_accepted = now;
        m_acceptedBytes = bytes;
        return;
    }
    // Refused: the text as it was, the caret where the change began.
    const int caret = textCursor().position() - static_cast<int>(now.size() - m_accepted.size());
    m_settingText = true;
    setPlainText(m_accepted);
    m_settingText = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(caret, 0, static_cast<int>(m_accepted.size())));
    setTextCursor(cursor);
}

}  // namespace tarvik
