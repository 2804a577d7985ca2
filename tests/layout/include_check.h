#pragma once
// The layer rule of the source tree, checked on the files themselves: every `#include "..."`
// under src/ names a file of its own layer or of a layer before it (in the order of
// HELMDECK_LAYERS), never one of tools/; every include under tools/ names a file of the tool
// itself or of src/platform. Each breach is reported as "file:line: text" with the reason.
#include <QString>
#include <QStringList>

struct TIncludeBreach {
  QString sFile;  // relative to the root
  int nLine = 0;
  QString sInclude;
  QString sReason;
  QString Text() const;
};

// Checks the tree at `root` (which holds src/ and possibly tools/) against `layers`, lowest first.
QList<TIncludeBreach> CheckIncludes(const QString& root, const QStringList& layers);
