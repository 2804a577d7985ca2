#include "model/sequence/user_info.h"

#include <QtGlobal>

TUserInfo::TUserInfo() {
  UserName = qEnvironmentVariable("USER");
  if (UserName.isEmpty()) UserName = qEnvironmentVariable("LOGNAME");
}

TUserInfo UserInfo;
