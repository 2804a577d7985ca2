#pragma once
// Changes many keys of an ini-style settings file in one pass and keeps every other byte of it
// (other keys, comments, blank lines, order, line ends). The keys are set in memory in the order
// they are given; `Save` writes the whole text once, to a temporary name in the same folder that
// replaces the file only after every write, the flush and the sync succeeded.
//
// Key and section names match without regard to case; the first key of a name in the first
// section of a name is replaced; a missing key is added after the last non-blank line of its
// section; a missing section is appended. The text is Windows-1252. Lines end where the profile
// reader and the section store end them, at LF (a CR before it belongs to the line end); a lone
// CR is a character of its line, and new lines take the file's first line end (CR LF or LF).
#include <QByteArray>
#include <QList>
#include <QString>

class TIniEdit {
public:
  // An edit of `path`; nothing is read yet.
  explicit TIniEdit(const QString& path);

  // Reads the present file (a missing file is an empty one). False with a reason when it exists
  // but cannot be read, is not a regular file or holds more than the profile reader reads.
  bool Load(QString* error = nullptr);
  void Set(const QString& section, const QString& key, const QString& value);
  // Writes the text to the file; false with a reason (the old file unchanged) when that failed.
  bool Save(QString* error = nullptr);
  QByteArray Text() const;
  const QString& Path() const { return sPath; }

private:
  struct TLine {
    QByteArray text;  // without its line end
    QByteArray end;   // "\r\n", "\n" or "" (a last line without an end)
  };
  QString sPath;
  QList<TLine> Lines;
  QByteArray Eol = "\r\n";
};
