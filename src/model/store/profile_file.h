#pragma once
// Read-only access to a profile (ini) file in the manner of the Windows profile functions, for the
// command-definition files "TLQNLL.CMD" and "USERQNLL.CMD". These files are not read through the
// section store: their keys are taken in file order and their values cleaned as the profile
// functions clean them.
//
// Rules:
// - the file is 8-bit ANSI text (Windows-1252), lines end in CR LF or LF; a CR elsewhere is a
//   character of its line (the section store and the ini writer take the same line ends);
// - a line "[name]" starts a section; the name is the text between "[" and the first "]", with
//   blanks around it removed; section names match without regard to letter case; when a section
//   name occurs twice, the first section counts;
// - a line whose first non-blank character is ";" is a comment; blank lines are skipped;
// - a key line is "name=value"; name and value lose their surrounding blanks (and control
//   characters); a value enclosed in a matching pair of double or single quotes loses the pair;
// - key names match without regard to letter case; a key that occurs twice in one section is
//   listed once, at its first place, with the value of its first occurrence;
// - a line without "=" inside a section is not a key and is skipped.
// Sections and keys are indexed by their case-folded names, so a file of many sections or keys
// is read in one pass and every look-up is a hash look-up.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

// The largest profile file read: the command-definition files are the largest of the system (the
// shipped TLQNLL.CMD holds 40 KB, one section of a few lines per operation variant), settings and
// catalogues hold a few hundred keys. A file of more than 4 MB is none of these: it is refused.
constexpr qint64 kMaxProfileFileBytes = 4 << 20;

// How the profile reader takes one line (its bytes without the line end): a section header with
// its name, a key with its name and cleaned value, or a line it passes over (blank, comment, no
// "="). The ini writer finds sections and keys by the same rule.
struct TProfileLine {
  enum TKind { plSkipped, plSection, plKey };
  TKind Kind = plSkipped;
  QString sName;   // as the reader holds it (surrounding blanks and control characters removed)
  QString sValue;  // a key's value, cleaned
};
TProfileLine ParseProfileLine(const char* data, qsizetype size);
// Whether two section or key names are the same name for the reader.
bool SameProfileName(const QString& a, const QString& b);

class TProfileFile {
public:
  // Reads the file at once; a missing or unreadable file gives an empty profile. A file that is
  // not a regular file (a FIFO, a device) or holds more than `maxBytes` is not read: the profile
  // is empty and `ReadError` says why.
  explicit TProfileFile(const QString& fileName, qint64 maxBytes = kMaxProfileFileBytes);
  // The profile of the bytes of a file (as the constructor reads them).
  static TProfileFile FromBytes(const QByteArray& bytes);

  // The file read once per change: later calls give the same parsed profile until the file
  // changes (another size, time stamp or file; a file changed within the time stamps' resolution
  // is compared byte for byte). A missing file gives an empty profile, one that is not read (see
  // the constructor) an empty profile whose `ReadError` says why.
  static std::shared_ptr<const TProfileFile> Shared(const QString& fileName);
  // How many files have been parsed (by any of the above) since the program started.
  static int ParseCount();

  bool Exists() const { return bExists; }
  // Why an existing file was not read (a FIFO, a device, too large, a read error); empty when it
  // was read or does not exist.
  const QString& ReadError() const { return sReadError; }
  bool SectionExists(const QString& section) const;
  // Key names of the section in file order (empty for a missing section).
  QStringList ReadSection(const QString& section) const;
  // The cleaned value of the key, or Default when the section or key is missing.
  QString ReadString(const QString& section, const QString& ident, const QString& Default) const;
  // The value as a decimal integer, Default when missing or not an integer.
  int ReadInteger(const QString& section, const QString& ident, int Default) const;
  // The cleaned values of the section's keys in file order (empty for a missing section).
  QStringList ReadSectionValues(const QString& section) const;

private:
  TProfileFile() = default;
  void Parse(const QByteArray& bytes);
  struct TKey {
    QString sName;
    QString sValue;
  };
  struct TSection {
    QString sName;
    QVector<TKey> Keys;
    QHash<QString, int> Index;  // case-folded key name -> Keys
  };
  const TSection* FindSection(const QString& section) const;
  const TKey* FindKey(const QString& section, const QString& ident) const;

  QVector<TSection> Sections;
  QHash<QString, int> SectionIndex;  // case-folded section name -> Sections
  bool bExists = false;
  QString sReadError;
};
