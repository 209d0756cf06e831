#include "app/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace tarvik {

namespace {
int Scale(int units, int base, int divisor) {
    // Rounded to the nearest pixel, halves away from zero.
    const long long n = static_cast<long long>(units) * base;
    return static_cast<int>(n >= 0 ? (2 * n + divisor) / (2 * divisor)
                                   : -((-2 * n + divisor) / (2 * divisor)));
}
}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // Average width over the 52 Latin letters, rounded.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int DialogUnits::x(int units) const {
    return Scale(units, m_baseX, 4);
}
int DialogUnits::y(int units) const {
    return Scale(units, m_baseY, 8);
}

QRect DialogUnits::rect(int x, int y, int w, int h) const {
    return QRect(this->x(x), this->y(y), this->x(w), this->y(h));
}

QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(9);
    return font;
}

}  // namespace tarvik
