#pragma once
// Pictures of the sequence and command dialogs, each filled from a small sample sequence, for
// the screenshots run (console/screenshots.h). Uses the dialogs start-up created.
#include <QString>

// Writes "<index>-<dialog>.png" files into folder, starting at firstIndex; false when a picture
// cannot be written. The configuration record is as it was afterwards.
bool TakeDialogScreenshots(const QString& folder, int firstIndex);
