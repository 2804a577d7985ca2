#include "link/config_record.h"

#include <QFile>
#include <QFileInfo>

#include "platform/folders.h"
#include "platform/safe_file.h"

TConfigRecord Config;

bool TConfigRecord::SetImage(const QByteArray& bytes) {
  if (bytes.size() < kConfigRecordSize) return false;
  std::memcpy(Raw(), bytes.constData(), kConfigRecordSize);
  return true;
}

QString ConfigPath() { return MakerFile(kConfigFileName); }

TConfigLoad LoadConfigRecord(const QString& path, TConfigRecord& record, QString* error) {
  auto fail = [&](TConfigLoad result, const QString& text) {
    if (error) *error = text;
    return result;
  };
  QFileInfo info(path);
  if (!info.exists()) return fail(TConfigLoad::clMissing, QString::fromUtf8(kConfigMissingText));
  QFile file(path);
  if (info.isDir() || !file.open(QIODevice::ReadOnly))
    return fail(TConfigLoad::clUnreadable,
                QString("The configuration file \"%1\" cannot be read: %2")
                    .arg(path, info.isDir() ? QString("it is a folder") : file.errorString()));
  QByteArray bytes = file.read(kConfigRecordSize);
  if (file.error() != QFileDevice::NoError)
    return fail(TConfigLoad::clUnreadable,
                QString("The configuration file \"%1\" cannot be read: %2").arg(path, file.errorString()));
  if (bytes.size() < kConfigRecordSize)
    return fail(TConfigLoad::clShort,
                QString("The configuration file \"%1\" is too short: it holds %2 bytes, a configuration "
                        "record has %3. Run Runwright to create cfg-file.")
                    .arg(path)
                    .arg(bytes.size())
                    .arg(kConfigRecordSize));
  record.SetImage(bytes);
  if (error) error->clear();
  return TConfigLoad::clOk;
}

bool SaveConfigRecord(const QString& path, const TConfigRecord& record, QString* error) {
  QString why;
  if (!WriteFileSafely(path, record.Image(), &why)) {
    if (error)
      *error = QString("The configuration file \"%1\" could not be saved (%2); the file on disk is "
                       "unchanged.").arg(path, why);
    return false;
  }
  if (error) error->clear();
  return true;
}
