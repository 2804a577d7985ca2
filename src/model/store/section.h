#pragma once
// `TpxSection`: the in-memory store of an ini-style text file (sequence files).
//
// A store lives for one file operation: created for a file (which reads it at once), queried or
// filled, written in one piece, freed. It never touches the file between `ReadFile` and
// `WriteFile`.
//
// Conventions of the files written through it (every sequence object's keys follow them):
//   - a section is a line "[" + name + "]", a key a line ident + "=" + value; nothing around
//     the "=" is added or trimmed; no blank lines and no comments are written;
//   - on reading, blank lines and lines beginning with ";" are skipped (comments do not survive
//     a read and write); lines before the first header belong to the section with the empty name;
//     a line without "=" is an empty ident with the whole line as value;
//   - integers and bytes as decimal text, booleans as "1" and "0" (only exactly these are
//     recognised on reading); floats in the general form of the user's locale (`WriteFloat`);
//   - CR LF line ends (LF alone is accepted on reading), Windows-1252 text.
// Sections stand in the order in which they were first named (by a read or a write), idents in
// the order of their last write: rewriting a key, even with the same value, moves it to the end of
// its section. Section names and idents match without regard to letter case; a section keeps the
// case with which it was first named, an ident the case of its last write.
//
// Reading a key names its section: a section that was asked for but absent then exists, empty, and
// `WriteFile` writes its header alone.
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

// The value of one ident.
struct TpxIDVal {
  QString IDVal;
};

class TpxSection {
public:
  // An empty store for `FileName`, which is read at once (a missing file leaves it empty).
  // EInOutError when the file exists but cannot be read.
  explicit TpxSection(const QString& FileName);
  ~TpxSection();
  TpxSection(const TpxSection&) = delete;
  TpxSection& operator=(const TpxSection&) = delete;

  // Adds the contents of the file to the store. A missing file changes nothing; a file that cannot
  // be read raises EInOutError. Shows the file-progress bar and fills 40 % of it.
  void ReadFile();
  // Writes the whole store to the file, replacing its previous contents. The text goes to a
  // temporary file in the same folder that is renamed over the old one, so a failed write
  // (EInOutError) leaves the old file as it was.
  void WriteFile();

  void WriteString(const QString& Section, const QString& Ident, const QString& Value);
  void WriteInteger(const QString& Section, const QString& Ident, int Value);
  void WriteByte(const QString& Section, const QString& Ident, uint8_t Value);
  void WriteBool(const QString& Section, const QString& Ident, bool Value);
  // The general float form of the user's locale (up to 15 significant digits). A single-precision
  // field is passed widened: 0.1f is written "0.100000001490116".
  void WriteFloat(const QString& Section, const QString& Ident, double Value);

  // The value, or Default when the ident is absent.
  QString ReadString(const QString& Section, const QString& Ident, const QString& Default);
  // Default when absent or not an integer. A value that is there but is no whole number is also
  // noted in `NotWholeNumbers`.
  int ReadInteger(const QString& Section, const QString& Ident, int Default);
  // As ReadInteger; a number outside 0..255 raises ERangeError.
  uint8_t ReadByte(const QString& Section, const QString& Ident, uint8_t Default);
  // True for exactly "1", false for exactly "0", Default for anything else or when absent.
  bool ReadBool(const QString& Section, const QString& Ident, bool Default);
  // The value read with the user's locale's rules; Default when absent or not a number.
  double ReadFloat(const QString& Section, const QString& Ident, double Default);

  // Removes a section with all its idents; nothing happens when there is none. A later write
  // names it anew, at the end of the store.
  void EraseSection(const QString& Section);
  // Removes every section whose name `which` accepts, in one pass; gives how many went.
  int EraseSections(const std::function<bool(const QString&)>& which);

  // Looking without naming: these never add a section.
  int Count() const { return int(Sections.size()); }  // number of sections
  QString SectionName(int index) const;              // as first named
  QStringList SectionNames() const;
  bool SectionExists(const QString& Section) const;
  bool ValueExists(const QString& Section, const QString& Ident) const;
  QStringList Idents(const QString& Section) const;  // in their order; empty when no section
  const QString& FileName() const { return sFileName; }

  // Every integer read (ReadInteger, ReadByte) that found its ident with a value that is no whole
  // number and gave the default instead, in the order of the reads: "[Cell(4,1)] NPoints
  // \"110<0x02>Rate=5\" is not a whole number" (control characters shown by their code).
  QStringList NotWholeNumbers;

private:
  struct TIdent {
    QString sIdent;
    std::unique_ptr<TpxIDVal> Value;
  };
  using TIdentList = std::list<TIdent>;
  struct TSectionEntry {
    QString sName;
    TIdentList Idents;
    QHash<QString, TIdentList::iterator> Index;  // by case-folded ident
  };

  // The index of the section; a new empty section is appended when there is none.
  int IndexOfSection(const QString& Section);
  const TSectionEntry* FindSection(const QString& Section) const;
  QByteArray Text() const;
  void NoteNotWholeNumber(const QString& Section, const QString& Ident, const QString& text);

  QString sFileName;
  std::vector<std::unique_ptr<TSectionEntry>> Sections;
  QHash<QString, int> SectionIndex;  // by case-folded name
};
