/*
 * Takes the user name from USER, or from LOGNAME when that is empty.
 */
#include "model/sequence/user_info.h"

#include <QStandardPaths>
#include <QtGlobal>

TUserInfo::TUserInfo() {
  UserName = qEnvironmentVariable("USER");
  if (UserName.isEmpty()) UserName = qEnvironmentVariable("LOGNAME");
  SeqPath = DataPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

TUserInfo UserInfo;
