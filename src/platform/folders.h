#pragma once
// Folders of the machine, in place of the Windows shell folders.
//
//   machine-wide application data  HELMDECK_COMMON_APPDATA  (default /var/lib/helmdeck)
//   program files                  HELMDECK_PROGRAM_FILES   (default /opt/helmdeck)
//   the program's own folder       HELMDECK_PROGRAM_DIR     (default: the executable's folder)
//
// A variable set to an empty value, or to the filesystem root in any spelling, is refused: no file
// is ever placed at the root.
//
// The maker folder "Velmar" lies in the application-data folder; the configuration record is
// <appdata>/Velmar/Tovix.cfg.
#include <QString>
#include <stdexcept>

constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_PROGRAM_FILES = 0x26;

class EFolderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A folder variable's value made absolute (relative to the current folder) and cleaned ("a//b/./c/"
// is "a/b/c"); an empty string when it is empty or names the filesystem root in any spelling
// ("/", "//", "/./", "/..", a link to "/").
QString NormalisedFolder(const QString& folder);

// The folder, normalised, without a trailing separator; an empty string when it is not known (an
// unknown identifier) or refused (its variable empty or the filesystem root).
QString GetFolderPath(int csidl);

// The folder, or EFolderError with a message naming the variable when it is empty, so that no
// path is ever built at the filesystem root.
QString RequireFolderPath(int csidl);

// "<appdata>/Velmar" and a file in it ("<appdata>/Velmar/<name>"); EFolderError as above.
QString MakerFolder();
QString MakerFile(const QString& name);

// The program's own folder (where the command-definition files live), normalised, without a
// trailing separator; an empty string when HELMDECK_PROGRAM_DIR is set but empty or the root (or
// the program lies in the root).
QString ProgramDir();
// ProgramDir, or EFolderError naming the variable when it is refused.
QString RequireProgramDir();

// The user's own data folder for the program's files ($XDG_DATA_HOME/Helmdeck, or
// ~/.local/share/Helmdeck when that variable is unset or not absolute); empty when the user has no
// home. Not made here.
QString UserDataFolder();

// Joins a folder and a relative name with "/". True in `*inside` (when given) exactly when the
// result stays inside `folder` (no "..", no absolute name). An empty folder gives an empty path
// (never a name at the filesystem root).
QString JoinPath(const QString& folder, const QString& name, bool* inside = nullptr);
