#include "app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>

#include "app/about_dialog.h"
#include "app/affix_edit.h"
#include "app/app_icon.h"
#include "app/beside_dialog.h"
#include "app/control_access.h"
#include "app/edit_limit.h"
#include "app/layout.h"
#include "app/qt_rgb.h"
#include "logic/control_ids.h"

namespace tarvik {

namespace {

QColor ColourOf(TextColour colour) {
    switch (colour) {
        case TextColour::Blue:
            return QColor(0, 0, 250);
        case TextColour::Red:
            return QColor(250, 0, 0);
        case TextColour::Default:
            break;
    }
    return QColor();
}

QString CaptionOf(const QWidget* w) {
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    return QString();
}

// Text colour of one control only; disabled controls keep the greyed text.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(group, role, colour);
        }
    }
    widget->setPalette(palette);
}

QString FallbackName(const ControlSpec& spec, std::size_t index) {
    if (spec.caption != nullptr) {
        return QString::fromUtf8(spec.caption);
    }
    return QStringLiteral("control%1").arg(index + 1);
}

// A wheel turned over a list that does not have the focus is no choice of the
// operator's: it changes nothing (the list would otherwise pick an item and report it
// as chosen).
class UnfocusedWheelFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && !widget->hasFocus()) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Tab into a radio group lands on its chosen button, as in other dialogs; the arrow
// keys move on from there.
class ChosenRadioFocus : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            auto* button = qobject_cast<QAbstractButton*>(watched);
            QButtonGroup* group = button != nullptr ? button->group() : nullptr;
            QAbstractButton* chosen = group != nullptr ? group->checkedButton() : nullptr;
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                chosen != nullptr && chosen != button && chosen->isEnabled()) {
                chosen->setFocus(reason);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QLineEdit* MakeDigitsEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new EditLimit(edit, true));
    return edit;
}

QGroupBox* MakeGroupBox(const ControlSpec& spec, const QString& caption, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    if (spec.style & kCentred) {
        box->setAlignment(Qt::AlignHCenter);
    }
    // Group boxes only frame; clicks go to the controls they frame.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

QPushButton* MakePushButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    // No button is ever the default: Enter must not press anything.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* MakeLabel(const ControlSpec& spec, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | (spec.style & kCentred ? Qt::AlignHCenter : Qt::AlignLeft));
    return label;
}

QPlainTextEdit* MakeDisplay(QWidget* parent) {
    auto* display = new QPlainTextEdit(parent);
    display->setReadOnly(true);
    display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    display->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    display->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    display->setUndoRedoEnabled(false);
    // A caret the keyboard moves, so a screen reader can go through the text line by
    // line; the text stays read-only.
    display->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return display;
}

}  // namespace

// What building one control leaves for the next.
struct TarvikWindow::BuildState {
    QButtonGroup* group = nullptr;  // the radio group being filled
    QWidget* previousTabStop = nullptr;
    QObject* wheelFilter = nullptr;
    QObject* radioFocus = nullptr;
    std::vector<QWidget*> groupBoxes;
};

TarvikWindow::TarvikWindow(QWidget* parent) : QDialog(parent), m_units(DialogFont()) {
    setObjectName(QStringLiteral("TarvikWindow"));
    setFont(DialogFont());
    setWindowTitle(QStringLiteral("Tarvik V1.06"));
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    // The controls live on a page that scrolls where the screen is lower than the
    // dialog; where it fits, the page is the whole client area.
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("TarvikPage"));
    m_page->setFixedSize(m_units.x(kMainDialogWidth), m_units.y(kMainDialogHeight));
    buildControls();
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("TarvikScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_page);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_page->size());

    // The window manager's system menu cannot be extended here: the About item
    // lives in the window's context menu and on F1.
    m_aboutAction = new QAction(QStringLiteral("关于 Tarvik(&A)..."), this);
    m_aboutAction->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
    m_aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_aboutAction, &QAction::triggered, this, &TarvikWindow::showAbout);
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TarvikWindow::buildControls() {
    BuildState state;
    state.wheelFilter = new UnfocusedWheelFilter(this);
    state.radioFocus = new ChosenRadioFocus(this);
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        const ControlSpec& spec = kMainDialogControls[i];
        QWidget* widget = makeControl(spec, state);
        widget->setObjectName(spec.name != nullptr ? QString::fromLatin1(spec.name)
                                                   : FallbackName(spec, i));
        widget->setProperty("controlId", spec.id);
        widget->setProperty("templateIndex", static_cast<int>(i + 1));
        placeControl(widget, spec, state);
        m_controls.push_back(widget);
        if (spec.id >= 0) {
            m_byId[spec.id] = widget;
        }
    }

    for (QWidget* box : state.groupBoxes) {
        box->lower();
    }
    // A window opened beside the dialog may cover its data display, never the rest.
    m_controls.front()->setProperty(kCoverableProperty, true);
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        if (kMainDialogControls[i].kind == ControlKind::Static) {
            fitLabel(i);
        }
    }
    describeControls();
    applyPalette();
}

QWidget* TarvikWindow::makeControl(const ControlSpec& spec, BuildState& state) {
    const QString caption = spec.caption != nullptr ? QString::fromUtf8(spec.caption) : QString();
    switch (spec.kind) {
        case ControlKind::GroupBox: {
            QGroupBox* box = MakeGroupBox(spec, caption, m_page);
            state.groupBoxes.push_back(box);
            return box;
        }
        case ControlKind::RadioButton:
            return makeRadioButton(spec, caption, state);
        case ControlKind::CheckBox:
            return new QCheckBox(caption, m_page);
        case ControlKind::PushButton:
            return MakePushButton(caption, m_page);
        case ControlKind::Static:
            return MakeLabel(spec, caption, m_page);
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(m_page);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->installEventFilter(state.wheelFilter);
            return combo;
        }
        case ControlKind::AffixEdit:
            return new AffixEdit(m_page);
        case ControlKind::DigitsEdit:
            return MakeDigitsEdit(m_page);
        case ControlKind::DisplayEdit:
            return MakeDisplay(m_page);
    }
    return new QLabel(m_page);
}

QWidget* TarvikWindow::makeRadioButton(const ControlSpec& spec, const QString& caption,
                                       BuildState& state) {
    auto* radio = new QRadioButton(caption, m_page);
    if (spec.style & kStartsGroup || state.group == nullptr) {
        state.group = new QButtonGroup(this);
        state.group->setExclusive(true);
    }
    state.group->addButton(radio, spec.id);
    radio->installEventFilter(state.radioFocus);
    m_groupOf[spec.id] = state.group;
    return radio;
}

void TarvikWindow::placeControl(QWidget* widget, const ControlSpec& spec, BuildState& state) {
    QRect geometry = m_units.rect(spec.x, spec.y, spec.w, spec.h);
    if (spec.kind == ControlKind::ComboBox) {
        // The template height includes the drop-down list; the closed box
        // is as tall as the style draws it.
        geometry.setHeight(widget->sizeHint().height());
    }
    if (spec.kind == ControlKind::RadioButton || spec.kind == ControlKind::CheckBox) {
        // The indicator here is wider than the template's font was made for:
        // let the caption run on to the right instead of cutting it.
        geometry.setWidth(std::max(geometry.width(), widget->sizeHint().width()));
    }
    widget->setGeometry(geometry);

    // Radio buttons have no tab stop in the template, which leaves them out of reach
    // of the keyboard: here Tab stops once in each radio group and the arrow keys
    // move within it.
    if (spec.style & kTabStop || spec.kind == ControlKind::RadioButton) {
        widget->setFocusPolicy(Qt::StrongFocus);
        if (state.previousTabStop != nullptr) {
            QWidget::setTabOrder(state.previousTabStop, widget);
        }
        state.previousTabStop = widget;
    } else {
        widget->setFocusPolicy(Qt::NoFocus);
    }
}

void TarvikWindow::describeControls() {
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        const ControlSpec& spec = kMainDialogControls[i];
        QWidget* widget = m_controls[i];
        const std::string name = AccessibleName(spec.access, CaptionOf(widget).toStdString());
        if (name.empty()) {
            continue;
        }
        widget->setAccessibleName(QString::fromStdString(name));
        const int labelIndex = LabelIndexOf(i);
        if (labelIndex < 0) {
            continue;
        }
        auto* label = qobject_cast<QLabel*>(m_controls[static_cast<std::size_t>(labelIndex)]);
        if (label == nullptr) {
            continue;
        }
        label->setBuddy(widget);
        const std::string caption = label->text().toStdString();
        label->setText(QString::fromStdString(MarkMnemonic(caption, spec.access.mnemonic)));
    }
    // The notification line is read as what it says; this tells what it is.
    if (QWidget* notify = control(IDC_NOTIFY_TEXT)) {
        notify->setAccessibleDescription(QStringLiteral("Notification"));
    }
}

void TarvikWindow::fitLabel(std::size_t index) {
    auto* label = qobject_cast<QLabel*>(m_controls.at(index));
    if (label == nullptr) {
        return;
    }
    const ControlSpec& spec = kMainDialogControls[index];
    const QRect place = m_units.rect(spec.x, spec.y, spec.w, spec.h);
    const LabelRoom room = LabelRoomOf(index);
    const Span span = FitSpan({place.x(), place.width()}, label->sizeHint().width(),
                              m_units.x(room.left), m_units.x(room.right));
    label->setGeometry(span.left, place.y(), span.width, place.height());
    // A caption the room cuts short, a long notice above all, is whole in its tooltip.
    label->setToolTip(label->sizeHint().width() > span.width
                          ? Qt::convertFromPlainText(label->text(), Qt::WhiteSpaceNormal)
                          : QString());
}

void TarvikWindow::captionChanged(int id) {
    const auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        return;
    }
    QWidget* widget = it->second;
    const std::string name = AccessibleName(id, CaptionOf(widget).toStdString());
    if (!name.empty()) {
        widget->setAccessibleName(QString::fromStdString(name));
    }
    if (qobject_cast<QLabel*>(widget) != nullptr) {
        fitLabel(static_cast<std::size_t>(widget->property("templateIndex").toInt() - 1));
    }
}

void TarvikWindow::applyPalette() {
    const QPalette& own = palette();
    const Rgb window = ToRgb(own.color(QPalette::Active, QPalette::Window));
    const Rgb text = ToRgb(own.color(QPalette::Active, QPalette::WindowText));
    const QColor disabledBase = ToQColor(
        DisabledFieldBackground(ToRgb(own.color(QPalette::Active, QPalette::Base)),
                                ToRgb(own.color(QPalette::Disabled, QPalette::Base)), window));
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const ControlSpec& spec = kMainDialogControls[i];
        QWidget* widget = m_controls[i];
        const QColor colour = ColourOf(spec.colour);
        if (colour.isValid()) {
            SetTextColour(widget, ToQColor(TextColourOn(ToRgb(colour), window, text)));
        }
        if (spec.kind == ControlKind::AffixEdit || spec.kind == ControlKind::DigitsEdit) {
            QPalette p = widget->palette();
            p.setColor(QPalette::Disabled, QPalette::Base, disabledBase);
            widget->setPalette(p);
        }
    }
}

void TarvikWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    }
    QDialog::changeEvent(event);
}

void TarvikWindow::resizeEvent(QResizeEvent* event) {
    m_scroll->setGeometry(rect());
    QDialog::resizeEvent(event);
}

void TarvikWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_watchingScreen && windowHandle() != nullptr) {
        m_watchingScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &TarvikWindow::watchScreen);
        watchScreen(windowHandle()->screen());
    }
    fitToScreen();
}

// A new screen, work area or scale: the dialog fits again, and so do the windows
// beside it.
void TarvikWindow::watchScreen(QScreen* screen) {
    disconnect(m_screenChange);
    disconnect(m_scaleChange);
    if (screen != nullptr) {
        m_screenChange =
            connect(screen, &QScreen::availableGeometryChanged, this, &TarvikWindow::screenChanged);
        m_scaleChange = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                &TarvikWindow::screenChanged);
    }
    screenChanged();
}

void TarvikWindow::screenChanged() {
    if (!isVisible()) {
        return;
    }
    fitToScreen();
    if (onScreenChanged) {
        onScreenChanged();
    }
}

void TarvikWindow::fitToScreen() {
    QScreen* on = screen();
    if (on == nullptr) {
        return;
    }
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QSize frame = outer.size() - inner.size();
    const QSize content = m_page->size() + frame;
    const QRect work = on->availableGeometry();
    const PixelRect work_{work.x(), work.y(), work.width(), work.height()};
    const PixelRect was{outer.x(), outer.y(), outer.width(), outer.height()};
    DialogFit fit = FitDialog(work_, was, {content.width(), content.height()});
    if (fit.scrolls) {
        // Room for the scroll bar beside the page.
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        fit = FitDialog(work_, was, {content.width() + bar, content.height()});
    }
    if (fit.at != was) {
        setFixedSize(fit.at.w - frame.width(), fit.at.h - frame.height());
        move(fit.at.x, fit.at.y);
    }
    setProperty(kPlacedAtProperty, pos());
}

QWidget* TarvikWindow::control(int id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

QButtonGroup* TarvikWindow::radioGroup(int id) const {
    const auto it = m_groupOf.find(id);
    return it == m_groupOf.end() ? nullptr : it->second;
}

void TarvikWindow::reject() {
    if (onCancel) {
        onCancel();
    } else {
        QDialog::reject();
    }
}

void TarvikWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

}  // namespace tarvik
