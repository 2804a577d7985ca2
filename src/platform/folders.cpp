/*
 * Resolves the machine-wide, program and per-user folders from environment variables, with
 * defaults where a variable is unset. NormalisedFolder judges every folder, and its empty string
 * stands for a refused value. GetFolderPath and ProgramDir hand that empty string on, while their
 * Require counterparts turn it into EFolderError, so the maker paths are built only on an accepted
 * folder. Nothing is cached: a changed variable counts from the next call.
 */
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const char* VarOf(int csidl) {
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: return "HELMDECK_COMMON_APPDATA";
    case CSIDL_PROGRAM_FILES: return "HELMDECK_PROGRAM_FILES";
    default: return nullptr;
  }
}

const char* const kProgramDirVar = "HELMDECK_PROGRAM_DIR";

QString RefusedText(const char* var) {
  return QString("The folder %1 is empty or the filesystem root: set it to a folder").arg(var);
}

// The value of a folder variable, unset variables giving `fallback`.
QString FolderValue(const char* var, const QString& fallback) {
  // A variable that is set but empty does not get the fallback; its empty value goes on to be
  // refused.
  return qEnvironmentVariableIsSet(var) ? qEnvironmentVariable(var) : fallback;
}

}  // namespace

QString NormalisedFolder(const QString& folder) {
  const QString p = folder.trimmed();
  if (p.isEmpty()) return QString();
  // "//", "/./", "/..", "/x/.." and a relative name in "/" all name the root.
  const QString clean = QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p));
  if (clean.isEmpty() || clean == QLatin1String("/")) return QString();
  // A link (or a chain of them) that leads to the root.
  const QFileInfo info(clean);
  // A folder that does not exist yet passes. A link to anywhere but the root is returned under its
  // own name, not its target's.
  if (info.exists() && info.canonicalFilePath() == QLatin1String("/")) return QString();
  return clean;
}

QString GetFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: return NormalisedFolder(FolderValue(VarOf(csidl), "/var/lib/helmdeck"));
    case CSIDL_PROGRAM_FILES: return NormalisedFolder(FolderValue(VarOf(csidl), "/opt/helmdeck"));
    default: return QString();
  }
}

QString RequireFolderPath(int csidl) {
  QString p = GetFolderPath(csidl);
  if (p.isEmpty()) {
    const char* var = VarOf(csidl);
    throw EFolderError(var ? RefusedText(var).toStdString() : "Unknown folder identifier");
  }
  return p;
}

QString MakerFolder() { return RequireFolderPath(CSIDL_COMMON_APPDATA) + "/Velmar"; }
QString MakerFile(const QString& name) { return MakerFolder() + "/" + name; }

QString ProgramDir() {
  if (qEnvironmentVariableIsSet(kProgramDirVar)) return NormalisedFolder(qEnvironmentVariable(kProgramDirVar));
  if (QCoreApplication::instance()) return NormalisedFolder(QCoreApplication::applicationDirPath());
  // Without an application object Qt cannot give the folder, so the link of the running process is
  // read and its last part, the file name, dropped.
  return NormalisedFolder(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2));
}

QString RequireProgramDir() {
  const QString p = ProgramDir();
  if (p.isEmpty()) throw EFolderError(RefusedText(kProgramDirVar).toStdString());
  return p;
}

QString UserDataFolder() {
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // The raw value is tested, because NormalisedFolder would make a relative one absolute.
  if (QDir::isAbsolutePath(data) && !NormalisedFolder(data).isEmpty()) return NormalisedFolder(data) + "/Helmdeck";
  const QString home = NormalisedFolder(qEnvironmentVariable("HOME"));
  if (home.isEmpty() || !QDir::isAbsolutePath(qEnvironmentVariable("HOME"))) return QString();
  return home + "/.local/share/Helmdeck";
}

QString JoinPath(const QString& folder, const QString& name, bool* inside) {
  if (folder.trimmed().isEmpty()) {  // never a name at the root by accident
    if (inside) *inside = false;
    return QString();
  }
  QString base = QDir::cleanPath(folder);
  QString joined = QDir::cleanPath(base + "/" + name);
  if (inside) {
    // Both paths are cleaned, so ".." is already resolved: "/a/b" with "../bc" gives "/a/bc",
    // which lacks the prefix "/a/b/".
    bool ok = !name.isEmpty() && !QDir::isAbsolutePath(name) &&
              (joined.startsWith(base + "/") || (base == "/" && joined.size() > 1));
    *inside = ok;
  }
  return joined;
}
