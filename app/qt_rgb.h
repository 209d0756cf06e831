#pragma once

#include <QColor>

#include "app/readable_colour.h"

namespace tarvik {

// Between Qt's colours and the plain ones the contrast rules work on.
inline Rgb ToRgb(const QColor& c) {
    return Rgb{c.red(), c.green(), c.blue()};
}

inline QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace tarvik
