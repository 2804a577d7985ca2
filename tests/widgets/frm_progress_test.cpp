// The file-progress window is the process-wide progress bar while it lives.
#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>

#include "widgets/frm_progress.h"
#include "model/store/section.h"

TEST(FrmProgress, IsTheProcessWideBarWhileItLives) {
  {
    TfrmProgress form;
    EXPECT_EQ(frmProgress, &form);
    EXPECT_EQ(&FileProgress(), static_cast<TFileProgress*>(&form));
    EXPECT_EQ(form.windowTitle(), "File operation in progress");
    QProgressBar* bar = form.findChild<QProgressBar*>("pgbComplete");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(form.Step(), 2);

    // Reading a file of 100 lines shows the window, moves the bar by 40 % and hides it.
    QTemporaryDir dir;
    QFile f(dir.filePath("a.seq"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[S]\r\n");
    for (int i = 1; i < 100; ++i) f.write("K" + QByteArray::number(i) + "=1\r\n");
    f.close();
    TpxSection s(dir.filePath("a.seq"));
    EXPECT_EQ(bar->value(), 40);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.GetStepSize(10, 0.5f, true), 0);
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_EQ(frmProgress, nullptr);
  // Back to the headless bar.
  EXPECT_EQ(FileProgress().Max(), 100);
}
