#include "console/app/screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

#include "console/app/dialog_screenshots.h"
#include "console/main_window/frm_helmdeck.h"
#include "platform/prompts.h"
#include "widgets/widget_prompter.h"
#include "widgets/window_shot.h"

namespace {

QString FileStem(int index, const QString& objectName) {
  QString name = objectName;
  if (name.startsWith("tab")) name = name.mid(3);
  return QString("%1-%2").arg(index, 2, 10, QChar('0')).arg(name.toLower());
}

}  // namespace

QString ScreenshotFolder() { return qEnvironmentVariable("HELMDECK_SCREENSHOTS"); }

bool TakeScreenshots(TfrmHelmdeck& w, const QString& folder) {
  // Nobody sees these windows: every box goes to standard error and changes nothing.
  TWidgetPrompter prompter;
  prompter.bUnseen = true;
  TPrompter* old = Prompter();
  SetPrompter(&prompter);
  bool ok = QDir().mkpath(folder);
  const auto shoot = [&](const QString& stem) {
    QCoreApplication::processEvents();
    const QString path =
        QDir(folder).filePath(qEnvironmentVariable("HELMDECK_SCREENSHOTS_PREFIX") + stem + ".png");
    if (!SaveWindowShot(w, path)) ok = false;
  };
  if (ok) {
    shoot("00-connection-offline");
    w.Logic().LoginClick();
    if (!w.Logic().bOnline) std::fprintf(stderr, "screenshots: not connected\n");
    w.Logic().ReadStatus();
    // The basic calibration tab as the service password shows it.
    w.Logic().View.TabVisible[size_t(THelmdeckTabId::BasicCalibration)] = true;
    w.Logic().NotifyChanged();
    for (int i = 0; i < w.pctFunctions->count(); ++i) {
      if (!w.pctFunctions->isTabVisible(i)) continue;
      w.pctFunctions->setCurrentIndex(i);
      if (w.pctFunctions->currentIndex() != i) continue;
      // Tabs that show data only after a button: the coefficients read, the estimate of the
      // last dead-time measurement (its file) with the corrected counts.
      if (i == int(THelmdeckTabId::Linearisation)) w.Linearisation().ReadClick();
      if (i == int(THelmdeckTabId::DeadTime)) w.DeadTime().ShowEstimate();
      shoot(FileStem(i + 1, w.pctFunctions->widget(i)->objectName()));
    }
    // The sequence and command dialogs, after the tabs.
    if (qEnvironmentVariable("HELMDECK_SCREENSHOTS_PREFIX").isEmpty() &&
        !TakeDialogScreenshots(folder, 50))
      ok = false;
  }
  w.close();
  SetPrompter(old);
  return ok;
}
