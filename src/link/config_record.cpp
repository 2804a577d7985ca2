/*
 * Moves the configuration record between disk and memory as a raw byte image, with no
 * field-by-field conversion. Loading fetches at most one record's worth of bytes, checks the count
 * and only then overwrites the target, while saving passes the whole image to the safe file
 * writer. Field values are not range-checked here, so users of the record must do that.
 */
#include "link/config_record.h"

#include <QFileInfo>

#include "platform/bounded_read.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

// All bytes are zero until a load succeeds.
TConfigRecord Config;

bool TConfigRecord::SetImage(const QByteArray& bytes) {
  // Longer input is accepted and its tail ignored.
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
  // The record and nothing behind it, from a regular file only: a FIFO or a device in the
  // record's place is refused at once.
  QByteArray bytes;
  QString why;
  switch (ReadFileHead(path, kConfigRecordSize, &bytes, &why)) {
    case TReadFile::rfOk: break;
    // The file can vanish after the exists() test, so this gives the same answer as above.
    case TReadFile::rfMissing: return fail(TConfigLoad::clMissing, QString::fromUtf8(kConfigMissingText));
    default:
      return fail(TConfigLoad::clUnreadable, QString("The configuration file \"%1\" cannot be read: %2").arg(path, why));
  }
  if (bytes.size() < kConfigRecordSize)
    return fail(TConfigLoad::clShort,
                QString("The configuration file \"%1\" is too short: it holds %2 bytes, a configuration "
                        "record has %3. Run Runwright to create cfg-file.")
                    .arg(path)
                    .arg(bytes.size())
                    .arg(kConfigRecordSize));
  // Cannot fail after the size check, and is the only write to the record.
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
