#pragma once

#include <QFont>
#include <QRect>

namespace tarvik {

// Dialog units of a dialog font: x units are a quarter of the font's average
// character width, y units an eighth of its height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }
    int x(int units) const;
    int y(int units) const;
    // Position and size are converted each on its own, as a dialog template's are.
    QRect rect(int x, int y, int w, int h) const;

  private:
    int m_baseX;
    int m_baseY;
};

// The font of both dialogs: the platform's default UI font at 9 points.
QFont DialogFont();

}  // namespace tarvik
