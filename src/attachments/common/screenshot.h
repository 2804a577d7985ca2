#pragma once
// Writing a picture of a window for the screenshots run.
#include <QString>

class QWidget;

// Shows the window, lets it lay itself out, writes "<index>-<name>.png" into the folder and hides
// it again when it was hidden. False (and a line on standard error) when the file cannot be
// written; the path on standard output when it was.
bool ShootWindow(QWidget& window, const QString& folder, int index, const QString& name);
