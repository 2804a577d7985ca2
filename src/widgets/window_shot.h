#pragma once
// The one place where the screenshots run hands over each window it shows: by default the
// window's picture is written as a PNG; a handler installed instead (a test walking every window
// of the run) looks at the window as shown.
#include <QString>

#include <functional>

class QWidget;

using TWindowShotHandler = std::function<bool(QWidget& window, const QString& path)>;
// Installs the handler (an empty one restores writing the PNG).
void SetWindowShotHandler(TWindowShotHandler handler);
// Writes the picture of the shown `window` to `path` (a PNG), or hands both to the installed
// handler. False (and a line on standard error) when it cannot be written; the path on standard
// output when it was.
bool SaveWindowShot(QWidget& window, const QString& path);
