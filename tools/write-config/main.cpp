/*
 * Hands the arguments after the program name to Run, prints its texts in the local encoding and
 * returns its exit code.
 */
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "write-config/config_writer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString out, err;
  int rc = configwriter::Run(args, out, err);
  if (!out.isEmpty()) std::fputs(out.toLocal8Bit().constData(), stdout);
  if (!err.isEmpty()) std::fputs(err.toLocal8Bit().constData(), stderr);
  return rc;
}
