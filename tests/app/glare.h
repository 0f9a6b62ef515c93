// The night's measure of glare: a pixel whose green or blue is above 140, or a grey brighter than
// 70 (green and blue both above 70, red less than 40 above the lower of them). The night's red
// texts, its dark panels and their anti-aliased edges pass; white, grey, green and blue do not.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <string>

namespace app_test {

inline bool IsGlaring(QRgb pixel) {
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  if (g > 140 || b > 140) return true;
  return g > 70 && b > 70 && r < std::min(g, b) + 40;
}

struct GlareCount {
  int pixels = 0;
  QPoint first{-1, -1};  // the first glaring pixel, row by row, to name in a failure
  QRgb firstColour = 0;
};

// Counts the glaring pixels of an opaque picture (a grab of the window or of a page).
inline GlareCount CountGlare(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  GlareCount count;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (!IsGlaring(line[x])) continue;
      if (count.pixels++ == 0) {
        count.first = QPoint(x, y);
        count.firstColour = line[x];
      }
    }
  }
  return count;
}

inline std::string DescribeGlare(const GlareCount& count) {
  if (count.pixels == 0) return "no glaring pixel";
  return std::to_string(count.pixels) + " glaring pixels, the first at (" + std::to_string(count.first.x()) + ", " +
         std::to_string(count.first.y()) + "): " + QColor(count.firstColour).name().toStdString();
}

}  // namespace app_test
