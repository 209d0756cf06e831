#include "app/qt_controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/affix_edit.h"
#include "app/edit_limit.h"
#include "app/main_window.h"

namespace tarvik {

namespace {

// Windows line breaks in the logic's texts, plain '\n' in the widgets.
QString ToWidgetText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

std::string FromWidgetText(QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::shared_ptr<TextCodec> LocaleCodec() {
    std::string error;
    std::shared_ptr<TextCodec> codec = TextCodec::Open("", "UTF-8", error);
    if (!codec) {
        codec = TextCodec::Open("UTF-8", "UTF-8", error);
    }
    return codec;
}

}  // namespace

QtControls::QtControls(TarvikWindow& window) : m_window(window), m_codec(LocaleCodec()) {
    CountAffixBytes();
}

void QtControls::setCodec(std::shared_ptr<TextCodec> codec) {
    m_codec = std::move(codec);
    CountAffixBytes();
}

void QtControls::CountAffixBytes() {
    for (QWidget* w : m_window.controls()) {
        if (auto* edit = qobject_cast<AffixEdit*>(w)) {
            edit->setByteCount([this](const QList<AffixEdit::Run>& runs) -> qsizetype {
                std::string bytes;
                return AffixBytes(runs, bytes) ? static_cast<qsizetype>(bytes.size()) : -1;
            });
        }
    }
}

bool QtControls::AffixBytes(const QList<AffixEdit::Run>& runs, std::string& bytes) const {
    bytes.clear();
    for (const AffixEdit::Run& run : runs) {
        std::string part;
        std::string problem;
        // Only the bytes runs hold escapes: typed text is taken as it stands.
        if (!m_codec->FromDisplay(Utf8(run.text), ControlForm::LineBreaks, part, problem,
                                  run.bytes)) {
            return false;
        }
        bytes += part;
    }
    return true;
}

QString QtControls::CardText(const std::string& bytes) const {
    QString s = FromUtf8(m_codec->ToDisplay(bytes, ControlForm::Terminal));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QtControls::~QtControls() {
    for (auto& entry : m_timers) {
        delete entry.second;
    }
}

void QtControls::SetText(int id, const std::string& text) {
    QWidget* w = m_window.control(id);
    const QString s = ToWidgetText(text);
    if (auto* affix = qobject_cast<AffixEdit*>(w)) {
        QList<AffixEdit::Run> runs;
        for (const TextCodec::Piece& piece : m_codec->ToPieces(text, ControlForm::LineBreaks)) {
            runs.push_back({FromUtf8(piece.text), piece.escaped});
        }
        affix->setRuns(runs);
    } else if (auto* display = qobject_cast<QPlainTextEdit*>(w)) {
        display->setPlainText(CardText(text));
        display->moveCursor(QTextCursor::End);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(s);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(s);
        m_window.captionChanged(id);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() == s) {
            // The label tells listeners of a new text only; the same notice again is
            // news all the same (a second "fail" after another try).
            QAccessibleEvent event(label, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        label->setText(s);
        m_window.captionChanged(id);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        box->setTitle(s);
    }
}

void QtControls::AppendText(int id, const std::string& text) {
    QWidget* w = m_window.control(id);
    const QString s = ToWidgetText(text);
    if (qobject_cast<AffixEdit*>(w) != nullptr) {
        return;  // the logic appends to the card-data display only
    }
    if (auto* display = qobject_cast<QPlainTextEdit*>(w)) {
        // In at the caret, replacing the selection; the caret then sits behind
        // what was inserted.
        QTextCursor cursor = display->textCursor();
        cursor.insertText(CardText(text));
        display->setTextCursor(cursor);
        display->ensureCursorVisible();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->insert(s);
    }
}

std::string QtControls::GetText(int id) const {
    QWidget* w = m_window.control(id);
    std::string bytes;
    std::string problem;
    if (auto* affix = qobject_cast<AffixEdit*>(w)) {
        // The edit takes no character the reader's encoding lacks.
        AffixBytes(affix->runs(), bytes);
        return bytes;
    }
    if (auto* display = qobject_cast<QPlainTextEdit*>(w)) {
        QString text = display->toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        m_codec->FromDisplay(Utf8(text), ControlForm::Terminal, bytes, problem);
        return bytes;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return FromWidgetText(edit->text());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return FromWidgetText(button->text());
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return FromWidgetText(label->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        return FromWidgetText(combo->currentText());
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        return FromWidgetText(box->title());
    }
    return std::string();
}

void QtControls::Enable(int id, bool enabled) {
    if (QWidget* w = m_window.control(id)) {
        w->setEnabled(enabled);
    }
}

bool QtControls::IsEnabled(int id) const {
    QWidget* w = m_window.control(id);
    return w != nullptr && w->isEnabled();
}

void QtControls::SetCheck(int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(m_window.control(id));
    if (button == nullptr) {
        return;
    }
    QButtonGroup* group = m_window.radioGroup(id);
    if (!checked && group != nullptr && group->exclusive()) {
        // An exclusive group refuses to uncheck its checked button.
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

bool QtControls::GetCheck(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(m_window.control(id));
    return button != nullptr && button->isChecked();
}

void QtControls::AddItem(int id, const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(m_window.control(id));
    if (combo == nullptr) {
        return;
    }
    // The track lists are sorted lists: insert in place, ignoring case. Adding an
    // item selects nothing.
    const QString item = ToWidgetText(text);
    int at = 0;
    while (at < combo->count() &&
           QString::compare(combo->itemText(at), item, Qt::CaseInsensitive) <= 0) {
        ++at;
    }
    const int selected = combo->currentIndex();
    combo->insertItem(at, item);
    combo->setCurrentIndex(selected < 0 ? -1 : (selected >= at ? selected + 1 : selected));
}

void QtControls::SelectItem(int id, int index) {
    if (auto* combo = qobject_cast<QComboBox*>(m_window.control(id))) {
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

int QtControls::GetSelection(int id) const {
    auto* combo = qobject_cast<QComboBox*>(m_window.control(id));
    return combo == nullptr ? -1 : combo->currentIndex();
}

void QtControls::LimitText(int id, int maxChars) {
    if (auto* affix = qobject_cast<AffixEdit*>(m_window.control(id))) {
        affix->setLimit(maxChars);
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(m_window.control(id));
    if (edit == nullptr) {
        return;
    }
    if (auto* limit = qobject_cast<EditLimit*>(const_cast<QValidator*>(edit->validator()))) {
        limit->setLimit(maxChars);
    }
}

void QtControls::MessageBox(const std::string& text, const std::string& title) {
    QMessageBox box(&m_window);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(ToWidgetText(title));
    box.setText(ToWidgetText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void QtControls::ShowApplicationError(const std::string& text) {
    QMessageBox box(&m_window);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(QStringLiteral("Application Error"));
    box.setText(ToWidgetText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void QtControls::StartTimer(int timerId, int periodMs) {
    QTimer*& timer = m_timers[timerId];
    if (timer == nullptr) {
        timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this, timerId] {
            if (onTimer) {
                onTimer(timerId);
            }
        });
    }
    timer->start(periodMs);  // restarts the period of a running timer
}

void QtControls::StopTimer(int timerId) {
    const auto it = m_timers.find(timerId);
    if (it != m_timers.end()) {
        it->second->stop();
    }
}

bool QtControls::IsTimerActive(int timerId) const {
    const auto it = m_timers.find(timerId);
    return it != m_timers.end() && it->second->isActive();
}

void QtControls::Trace(const std::string& line) {
#ifndef NDEBUG
    std::fprintf(stderr, "tarvik: %s\n", line.c_str());
#else
    (void)line;
#endif
}

void QtControls::Pause(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void QtControls::EndDialog() {
    for (auto& entry : m_timers) {
        entry.second->stop();
    }
    m_window.done(QDialog::Rejected);
}

}  // namespace tarvik
