#include "app/affix_edit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <algorithm>

#include "app/qt_rgb.h"

namespace tarvik {

namespace {

constexpr int kBytesProperty = QTextFormat::UserProperty + 1;

QTextCharFormat TextFormat() {
    return QTextCharFormat();
}

QTextCharFormat BytesFormat(const QColor& colour) {
    QTextCharFormat format;
    format.setProperty(kBytesProperty, true);
    format.setForeground(colour);
    return format;
}

QColor BytesColourFor(const QPalette& palette) {
    return ToQColor(EscapedBytesColourOn(ToRgb(palette.color(QPalette::Active, QPalette::Base)),
                                         ToRgb(palette.color(QPalette::Active, QPalette::Text))));
}

void Append(QList<AffixEdit::Run>& runs, const QString& text, bool bytes) {
    if (text.isEmpty()) {
        return;
    }
    if (runs.isEmpty() || runs.back().bytes != bytes) {
        runs.push_back({QString(), bytes});
    }
    runs.back().text += text;
}

}  // namespace

AffixEdit::AffixEdit(QWidget* parent)
    : QPlainTextEdit(parent),
      m_count([](const QList<Run>& runs) {
          qsizetype n = 0;
          for (const Run& r : runs) {
              n += r.text.toUtf8().size();
          }
          return n;
      }),
      m_bytesColour(BytesColourFor(palette())) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    connect(document(), &QTextDocument::contentsChange, this, &AffixEdit::noteChange);
    connect(this, &QPlainTextEdit::textChanged, this, &AffixEdit::checkChange);
}

QList<AffixEdit::Run> AffixEdit::runs() const {
    QList<Run> runs;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin()) {
            Append(runs, QStringLiteral("\n"), false);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            Append(runs, text, fragment.charFormat().boolProperty(kBytesProperty));
        }
    }
    return runs;
}

QString AffixEdit::text() const {
    QString text;
    for (const Run& r : runs()) {
        text += r.text;
    }
    return text;
}

void AffixEdit::fill(const QList<Run>& runs) {
    m_settingText = true;
    // The program's text is no step the operator can undo.
    document()->setUndoRedoEnabled(false);
    clear();
    QTextCursor cursor(document());
    for (const Run& r : runs) {
        cursor.insertText(r.text, r.bytes ? BytesFormat(m_bytesColour) : TextFormat());
    }
    document()->setUndoRedoEnabled(true);
    m_settingText = false;
}

void AffixEdit::setRuns(const QList<Run>& runs) {
    fill(runs);
    setTextCursor(QTextCursor(document()));
    m_accepted = this->runs();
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
            cursor.insertText(QStringLiteral("\n"), TextFormat());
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

void AffixEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) {
        return;
    }
    const QColor colour = BytesColourFor(palette());
    if (colour == m_bytesColour) {
        return;
    }
    m_bytesColour = colour;
    const QList<Run> shown = runs();
    if (std::none_of(shown.begin(), shown.end(), [](const Run& r) { return r.bytes; })) {
        return;
    }
    // The same runs again in the new colour, the caret and selection where they were.
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    fill(shown);
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void AffixEdit::noteChange(int position, int /*removed*/, int added) {
    if (m_settingText || m_marking || added <= 0) {
        return;
    }
    m_insertedFrom = m_insertedFrom < 0 ? position : std::min(m_insertedFrom, position);
    m_insertedTo = std::max(m_insertedTo, position + added);
}

void AffixEdit::checkChange() {
    if (m_settingText || m_marking) {
        return;
    }
    // Typed next to bytes, the text would take their format: it is text all the same.
    if (m_insertedFrom >= 0) {
        const int end = std::min(m_insertedTo, document()->characterCount() - 1);
        if (end > m_insertedFrom) {
            QTextCursor cursor(document());
            cursor.setPosition(m_insertedFrom);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            m_marking = true;
            cursor.setCharFormat(TextFormat());
            m_marking = false;
        }
        m_insertedFrom = m_insertedTo = -1;
    }
    const QList<Run> now = runs();
    const qsizetype bytes = m_count(now);
    // Shortening a text the program made too long is always allowed.
    if (bytes >= 0 && (bytes <= m_limit || bytes < m_acceptedBytes)) {
        m_accepted = now;
        m_acceptedBytes = bytes;
        return;
    }
    // Refused: the runs as they were, the caret where the change began.
    qsizetype nowLength = 0;
    qsizetype acceptedLength = 0;
    for (const Run& r : now) {
        nowLength += r.text.size();
    }
    for (const Run& r : m_accepted) {
        acceptedLength += r.text.size();
    }
    const int caret = textCursor().position() - static_cast<int>(nowLength - acceptedLength);
    fill(m_accepted);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(caret, 0, static_cast<int>(acceptedLength)));
    setTextCursor(cursor);
}

}  // namespace tarvik
