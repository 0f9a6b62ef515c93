// The night's measure of glare: a pixel whose green or blue is above 140, or a grey brighter than
// 70 (green and blue both above 70, red less than 40 above the lower of them). The night's red
// texts, its dark panels and their anti-aliased edges pass; white, grey, green and blue do not.
// Also the checks that what a glare case judges is drawn at all: its red (RedPixels), its band
// (NightBandMissing).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

// Pixels of a picture in the night's brighter reds (text, icons, the cursor) within an area.
inline int RedPixels(const QImage& picture, const QRect& within) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  const QRect area = within.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) >= 150 && !IsGlaring(p)) ++count;
    }
  return count;
}

// What a glare check judges must be there to be judged: a band that is not drawn holds no glare.
//
// The fill of a band (the error band, a toast, the footer's message line, a selection, the frame
// of a field at fault): the colour that covers most of the band's area, and the rows of the
// picture in which it covers at least half the band's width (the text on it takes the rest).
struct BandFill {
  QRgb colour = 0;
  std::vector<int> rows;
};

inline BandFill FillOf(const QImage& picture, const QRect& band) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRect area = band.intersected(image.rect());
  BandFill fill;
  if (area.isEmpty()) return fill;
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) & RGB_MASK];
  fill.colour = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int covered = 0;
    for (int x = area.left(); x <= area.right(); ++x) covered += (image.pixel(x, y) & RGB_MASK) == fill.colour;
    if (2 * covered >= area.width()) fill.rows.push_back(y);
  }
  return fill;
}

// The night's fills are dark reds: red at least twice the green and twice the blue, never the
// greys of the night's panels.
inline bool IsNightFill(QRgb colour) {
  const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
  return r >= 16 && r >= 2 * g && r >= 2 * b;
}

// Whether the night picture draws the band that the day picture draws at the same place: a red
// fill in every row where the day's fill covers the band. Empty when it does, else what is amiss.
inline std::string NightBandMissing(const QImage& day, const QImage& night, const QRect& band) {
  const BandFill byDay = FillOf(day, band), byNight = FillOf(night, band);
  if (byDay.rows.empty()) return "the day picture shows no band to compare with";
  const std::string colour = QColor(byNight.colour).name().toStdString();
  if (!IsNightFill(byNight.colour)) return "the band at night is filled with " + colour + ", not the night's red";
  for (int y : byDay.rows)
    if (!std::binary_search(byNight.rows.begin(), byNight.rows.end(), y))
      return "row " + std::to_string(y) + " holds the band by day, not at night (" + colour + ")";
  return {};
}

}  // namespace app_test
