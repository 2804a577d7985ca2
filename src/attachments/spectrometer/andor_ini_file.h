#pragma once
// The ini-file accessor of the spectrometer settings, in the manner of the system's profile
// functions: nothing is cached, every read reads the file and every write rewrites it at once.
//
// - Sections "[name]" and keys "name=value" match without regard to letter case; blanks around
//   names and values are dropped on reading, and a value enclosed in a matching pair of double
//   or single quotes loses the pair; lines beginning with ";" are comments; the first matching
//   section and key count.
// - A write changes only its own line; a new key goes after the last key of its section, a new
//   section at the end of the file. Every other byte of the file stays as it was (its line ends
//   included); new lines end in CR LF. Text is Windows-1252.
// - Writes go through the safe writer (temporary file, renamed after a full write, flush and
//   sync); a write that fails raises EAndorIniError and leaves the file as it was.
#include <QString>

#include <stdexcept>

class EAndorIniError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TAndorIniFile {
public:
  explicit TAndorIniFile(const QString& fileName) : sFileName(fileName) {}
  QString FileName() const { return sFileName; }

  // The value, or `def` when the file, the section or the key is missing.
  QString ReadString(const QString& section, const QString& ident, const QString& def) const;
  // Decimal (or "$"/"0x" hexadecimal) integer; `def` when missing or not a number.
  int ReadInteger(const QString& section, const QString& ident, int def) const;
  // A float in the user's locale; `def` when missing or not a number.
  double ReadFloat(const QString& section, const QString& ident, double def) const;
  // Read as an integer: true for any non-zero integer.
  bool ReadBool(const QString& section, const QString& ident, bool def) const;
  bool ValueExists(const QString& section, const QString& ident) const;

  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, int value);
  // The general float form of the user's locale; a single-precision value is passed widened.
  void WriteFloat(const QString& section, const QString& ident, double value);
  // "1" or "0".
  void WriteBool(const QString& section, const QString& ident, bool value);

private:
  bool Find(const QString& section, const QString& ident, QString& value) const;
  QString sFileName;
};
