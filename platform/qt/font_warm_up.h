// Fontconfig's start (reading its configuration files and the system's font list) is the largest
// single cost of the first text a window lays out. The warm-up does it on a thread of its own
// while the application connects to the display and reads its settings and language; the first
// widget then finds fontconfig ready. Where the process has no fontconfig nothing is started.
// Start and Wait on the GUI thread.
#pragma once

namespace plat::qt {

class FontWarmUp {
 public:
  // Starts the warm-up, once; call before the QApplication exists.
  static void Start();
  // Returns when the warm-up is done (at once when none was started). Call before the first
  // widget exists: Qt's own first use of fontconfig would otherwise do the same work again.
  static void Wait();
};

}  // namespace plat::qt
