/*
 * Saves a window's picture as PNG unless a handler is set, whose result is then returned
 * unchanged.
 */
#include "widgets/window_shot.h"

#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace {
// A function's static is built on first use, so setting it early works.
TWindowShotHandler& ShotHandler() {
  static TWindowShotHandler handler;
  return handler;
}
}  // namespace

void SetWindowShotHandler(TWindowShotHandler handler) { ShotHandler() = std::move(handler); }

bool SaveWindowShot(QWidget& window, const QString& path) {
  if (ShotHandler()) return ShotHandler()(window, path);
  if (!window.grab().save(path, "PNG")) {
    std::fprintf(stderr, "screenshots: %s cannot be written\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}
