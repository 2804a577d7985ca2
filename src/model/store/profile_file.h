#pragma once
// Read-only access to a profile (ini) file in the manner of the Windows profile functions, for the
// command-definition files "TLQNLL.CMD" and "USERQNLL.CMD". These files are not read through the
// section store: their keys are taken in file order and their values cleaned as the profile
// functions clean them.
//
// Rules:
// - the file is 8-bit ANSI text (Windows-1252), lines end in CR LF or LF;
// - a line "[name]" starts a section; the name is the text between "[" and the first "]", with
//   blanks around it removed; section names match without regard to letter case; when a section
//   name occurs twice, the first section counts;
// - a line whose first non-blank character is ";" is a comment; blank lines are skipped;
// - a key line is "name=value"; name and value lose their surrounding blanks (and control
//   characters); a value enclosed in a matching pair of double or single quotes loses the pair;
// - key names match without regard to letter case; a key that occurs twice in one section is
//   listed once, at its first place, with the value of its first occurrence;
// - a line without "=" inside a section is not a key and is skipped.
#include <QString>
#include <QStringList>
#include <QVector>

class TProfileFile {
public:
  // Reads the file at once; a missing or unreadable file gives an empty profile.
  explicit TProfileFile(const QString& fileName);

  bool Exists() const { return bExists; }
  bool SectionExists(const QString& section) const;
  // Key names of the section in file order (empty for a missing section).
  QStringList ReadSection(const QString& section) const;
  // The cleaned value of the key, or Default when the section or key is missing.
  QString ReadString(const QString& section, const QString& ident, const QString& Default) const;
  // The value as a decimal integer, Default when missing or not an integer.
  int ReadInteger(const QString& section, const QString& ident, int Default) const;

private:
  struct TKey {
    QString sName;
    QString sValue;
  };
  struct TSection {
    QString sName;
    QVector<TKey> Keys;
  };
  const TSection* FindSection(const QString& section) const;

  QVector<TSection> Sections;
  bool bExists = false;
};
