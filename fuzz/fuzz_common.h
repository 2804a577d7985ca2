#pragma once
// What the fuzz targets share: a prompter that answers every box at once and shows nothing, and
// a file written whole (a failure is a fault of the target, not of the code under test).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdlib>

#include "platform/prompts.h"

class TFuzzSilentPrompter : public TPrompter {
public:
  TModalResult Message(const QString&, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, const QString&) override {
    return mbOK;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
};

inline void FuzzWriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) abort();
}
