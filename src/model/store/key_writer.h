#pragma once
// `TKeyWriter`: what a sequence object's `TFWrite` writes its keys into. The section store
// (`TpxSection`) is one; `TSectionText`, which puts new sections straight into the bytes of the
// file, is the other. Both follow the same text conventions (see section.h).
#include <QAnyStringView>
#include <QString>
#include <cstdint>

class TKeyWriter {
public:
  virtual ~TKeyWriter() = default;
  virtual void WriteString(QAnyStringView Section, QAnyStringView Ident, const QString& Value) = 0;
  virtual void WriteInteger(QAnyStringView Section, QAnyStringView Ident, int Value) = 0;
  virtual void WriteByte(QAnyStringView Section, QAnyStringView Ident, uint8_t Value) = 0;
  virtual void WriteBool(QAnyStringView Section, QAnyStringView Ident, bool Value) = 0;
  // The general float form of the user's locale (up to 15 significant digits). A single-precision
  // field is passed widened: 0.1f is written "0.100000001490116".
  virtual void WriteFloat(QAnyStringView Section, QAnyStringView Ident, double Value) = 0;

protected:
  TKeyWriter() = default;
  TKeyWriter(const TKeyWriter&) = default;
  TKeyWriter& operator=(const TKeyWriter&) = default;
};
