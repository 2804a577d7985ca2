#include "link/passwords.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

namespace {

const char* const kPrivilegedDefault = "KORVEDT";
const char* const kServiceDefault = "qorvintu";

QString& PrivilegedOverride() {
  static QString s;
  return s;
}
QString& ServiceOverride() {
  static QString s;
  return s;
}

QString FromSetting(const QString& override, const char* variable, const char* def) {
  if (!override.isNull()) return override;
  if (qEnvironmentVariableIsSet(variable)) return qEnvironmentVariable(variable);
  return QString::fromLatin1(def);
}

}  // namespace

QString PrivilegedModePassword() {
  return FromSetting(PrivilegedOverride(), "HELMDECK_PRIVILEGED_PASSWORD", kPrivilegedDefault);
}

QString ServicePassword() {
  return FromSetting(ServiceOverride(), "HELMDECK_SERVICE_PASSWORD", kServiceDefault);
}

void SetPrivilegedModePassword(const QString& password) { PrivilegedOverride() = password; }
void SetServicePassword(const QString& password) { ServiceOverride() = password; }

bool PasswordsEqual(const QString& typed, const QString& setting) {
  const qsizetype n = std::max(typed.size(), setting.size());
  unsigned diff = unsigned(typed.size() != setting.size());
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned a = i < typed.size() ? typed.at(i).unicode() : 0u;
    const unsigned b = i < setting.size() ? setting.at(i).unicode() : 0u;
    diff |= a ^ b;
  }
  return diff == 0;
}
