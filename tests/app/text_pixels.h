#pragma once
// Telling text on the screen from an empty list: the lines are drawn in near black, and neither
// the lists' light backgrounds nor the highlight of a chosen line come near it.

#include <QImage>
#include <QRect>

namespace tovrik::test {

inline int TextPixels(const QImage& image, QRect area) {
  constexpr int kNearBlack = 96;  // a grey level; the highlight's is above 110
  area &= image.rect();
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      dark += qGray(image.pixel(x, y)) < kNearBlack ? 1 : 0;
    }
  }
  return dark;
}

inline int TextPixels(const QImage& image) { return TextPixels(image, image.rect()); }

}  // namespace tovrik::test
