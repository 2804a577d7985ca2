/*
 * Takes a picture of a window into a numbered PNG and restores its visibility; index 3 and name
 * "main" give "03-main.png".
 */
#include "attachments/common/screenshot.h"

#include "widgets/window_shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

bool ShootWindow(QWidget& window, const QString& folder, int index, const QString& name) {
  const bool wasVisible = window.isVisible();
  window.show();
  // Pending show and layout events must run before the picture.
  QCoreApplication::processEvents();
  const QString path =
      QDir(folder).filePath(QString("%1-%2.png").arg(index, 2, 10, QChar('0')).arg(name));
  const bool ok = SaveWindowShot(window, path);
  if (!wasVisible) window.hide();
  return ok;
}
