#pragma once
// Folders of the machine, in place of the Windows shell folders.
//
//   machine-wide application data  HELMDECK_COMMON_APPDATA  (default /var/lib/helmdeck)
//   program files                  HELMDECK_PROGRAM_FILES   (default /opt/helmdeck)
//   the program's own folder       HELMDECK_PROGRAM_DIR     (default: the executable's folder)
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

// The folder without a trailing separator; an empty string when it is not known (an unknown
// identifier, or its variable set but empty).
QString GetFolderPath(int csidl);

// The folder, or EFolderError with a message naming the variable when it is empty, so that no
// path is ever built at the filesystem root.
QString RequireFolderPath(int csidl);

// "<appdata>/Velmar" and a file in it ("<appdata>/Velmar/<name>"); EFolderError as above.
QString MakerFolder();
QString MakerFile(const QString& name);

// The program's own folder (where the command-definition files live), without a trailing separator.
QString ProgramDir();

// Joins a folder and a relative name with "/". True in `*inside` (when given) exactly when the
// result stays inside `folder` (no "..", no absolute name).
QString JoinPath(const QString& folder, const QString& name, bool* inside = nullptr);
