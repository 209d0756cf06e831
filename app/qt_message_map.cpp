#include "app/qt_message_map.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>

#include "app/main_window.h"

namespace tarvik {

namespace {

bool Connect(QWidget* control, Notification notification, const std::function<void()>& told) {
    QObject* context = control;
    switch (notification) {
        case Notification::Clicked:
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                return QObject::connect(button, &QAbstractButton::clicked, context, told);
            }
            if (auto* box = qobject_cast<QGroupBox*>(control)) {
                return QObject::connect(box, &QGroupBox::clicked, context, told);
            }
            return false;
        case Notification::Chosen:
            if (auto* combo = qobject_cast<QComboBox*>(control)) {
                return QObject::connect(combo, &QComboBox::activated, context, told);
            }
            return false;
        case Notification::TextChanged:
            if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
                return QObject::connect(edit, &QPlainTextEdit::textChanged, context, told);
            }
            return false;
    }
    return false;
}

}  // namespace

std::vector<int> WireMessageMap(TarvikWindow& window,
                                const std::function<void(int, Notification)>& route) {
    std::vector<int> unwired;
    const auto wire = [&](int id, Notification notification) {
        if (!Connect(window.control(id), notification,
                     [route, id, notification] { route(id, notification); })) {
            unwired.push_back(id);
        }
    };
    for (const MessageMapEntry& entry : kMessageMap) {
        wire(entry.id, entry.notification);
    }
    for (const SettingControls& s : kSettingControls) {
        if (const std::optional<Notification> told = SettingNotification(s.kind)) {
            ForEachId(s.ids, [&](int id) { wire(id, *told); });
        }
    }
    return unwired;
}

}  // namespace tarvik
