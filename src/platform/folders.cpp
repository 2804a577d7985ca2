#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString FromEnv(const char* name, const QString& fallback, bool* set) {
  *set = qEnvironmentVariableIsSet(name);
  if (*set) return qEnvironmentVariable(name);
  return fallback;
}

QString Trimmed(QString p) {
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  return p;
}

const char* VarOf(int csidl) {
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: return "HELMDECK_COMMON_APPDATA";
    case CSIDL_PROGRAM_FILES: return "HELMDECK_PROGRAM_FILES";
    default: return nullptr;
  }
}
}  // namespace

QString GetFolderPath(int csidl) {
  bool set = false;
  QString p;
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: p = FromEnv("HELMDECK_COMMON_APPDATA", "/var/lib/helmdeck", &set); break;
    case CSIDL_PROGRAM_FILES: p = FromEnv("HELMDECK_PROGRAM_FILES", "/opt/helmdeck", &set); break;
    default: return QString();
  }
  p = p.trimmed();
  if (p.isEmpty() || p == "/") return QString();
  return Trimmed(p);
}

QString RequireFolderPath(int csidl) {
  QString p = GetFolderPath(csidl);
  if (p.isEmpty()) {
    const char* var = VarOf(csidl);
    throw EFolderError(var ? QString("The folder %1 is empty or the filesystem root: set it to a folder")
                                 .arg(var).toStdString()
                           : "Unknown folder identifier");
  }
  return p;
}

QString MakerFolder() { return RequireFolderPath(CSIDL_COMMON_APPDATA) + "/Velmar"; }
QString MakerFile(const QString& name) { return MakerFolder() + "/" + name; }

QString ProgramDir() {
  QString p = qEnvironmentVariable("HELMDECK_PROGRAM_DIR").trimmed();
  if (!p.isEmpty()) return Trimmed(p);
  if (QCoreApplication::instance()) return Trimmed(QCoreApplication::applicationDirPath());
  return Trimmed(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2));
}

QString JoinPath(const QString& folder, const QString& name, bool* inside) {
  QString base = QDir::cleanPath(folder);
  QString joined = QDir::cleanPath(base + "/" + name);
  if (inside) {
    bool ok = !name.isEmpty() && !QDir::isAbsolutePath(name) &&
              (joined.startsWith(base + "/") || (base == "/" && joined.size() > 1));
    *inside = ok;
  }
  return joined;
}
