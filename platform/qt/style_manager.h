// The style manager: the day style is Qt's Fusion style as it comes; the night style is one style
// sheet compiled into the program as a resource, applied to the whole application in this one
// place. Every change of style, and every change of language, is announced with
// StyleChangedMessage on the default message bus. GUI thread only.
#pragma once

#include <QString>

namespace plat::qt {

// Sent after the style sheet changed and after the language changed (texts may have new widths).
struct StyleChangedMessage {};

class StyleManager {
 public:
  // Fusion for every widget; called once when the application starts. The style stays for the
  // whole run: day and night differ only in the style sheet (and what the style does under it).
  static void InitDayStyle();
  // Applies the style sheet of resource path (":/..."), or the day style for an empty path, then
  // sends StyleChangedMessage. False when the resource cannot be read (the style stays).
  static bool SetStyleResource(const QString& path);
  // The resource in force; empty for the day style.
  static QString CurrentResource();
  // How many times a style sheet was loaded from a resource since start (tests).
  static int LoadCount();
};

}  // namespace plat::qt
