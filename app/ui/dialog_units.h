// Dialog templates are laid out in dialog units of their font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
  public:
    // Thread: UI.
    explicit DialogUnits(const QFont& font);
    // Thread: UI.
    QRect toPixels(int x, int y, int width, int height) const;
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

  private:
    int baseX_ = 1;
    int baseY_ = 1;
};

// The templates' face, "ＭＳ Ｐゴシック" at 9 points (a substitute face stands in
// for it where it is missing). Thread: UI.
QFont DialogTemplateFont();
