#pragma once
// Helpers for the cell-kind tests: a section store over a temporary file, and the user's locale
// switched for the length of a test.
#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <memory>

#include "model/store/section.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

// A store read from `text` (a sequence-file fragment) in a temporary folder.
class TStoreFile {
public:
  explicit TStoreFile(const QByteArray& text = QByteArray()) {
    if (!text.isEmpty()) {
      QFile f(Path());
      f.open(QIODevice::WriteOnly);
      f.write(text);
    }
    Store = std::make_unique<TpxSection>(Path());
  }
  QString Path() const { return Dir.filePath("cells.seq"); }
  // Writes the store and gives the file's bytes.
  QByteArray Written() {
    Store->WriteFile();
    QFile f(Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A fresh store that reads what this one wrote.
  std::unique_ptr<TpxSection> Reread() {
    Store->WriteFile();
    return std::make_unique<TpxSection>(Path());
  }
  TpxSection& operator*() { return *Store; }
  TpxSection* operator->() { return Store.get(); }

  QTemporaryDir Dir;
  std::unique_ptr<TpxSection> Store;
};


// The keys of a section in their written order, each "ident=value".
inline QStringList KeyLines(TpxSection& store, const QString& sec) {
  QStringList out;
  for (const QString& ident : store.Idents(sec)) out << ident + "=" + store.ReadString(sec, ident, "");
  return out;
}
