// The sample camera: notes placed in the picture, the snapshot's sequence, its files and failures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/sample_camera/photo_setup.h"
#include "attachments/sample_camera/sample_camera_error.h"
#include "attachments/sample_camera/sample_camera_windows.h"
#include "attachments/sample_camera/sim_sample_camera.h"
#include "support/test_support.h"

namespace {

// The box of pixels where `b` differs from `a`; empty when none does.
QRect Changed(const QImage& a, const QImage& b) {
  // Grows by one pixel at a time; uniting with an empty rectangle gives the other one, so the
  // first difference sets the box. Both pictures must have the same size, as the loops follow the
  // size of `a`.
  QRect r;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) r |= QRect(x, y, 1, 1);
  return r;
}

// Width and height from a JPEG's start-of-frame segment, read by hand.
QSize JpegSize(const QByteArray& j) {
  // The file must begin with the start marker FF D8 and end with FF D9, so a photograph cut short
  // gives an empty size.
  if (j.size() < 4 || uint8_t(j[0]) != 0xFF || uint8_t(j[1]) != 0xD8) return {};
  if (uint8_t(j[j.size() - 2]) != 0xFF || uint8_t(j[j.size() - 1]) != 0xD9) return {};
  qsizetype i = 2;
  // Steps from segment to segment, starting behind the start marker. The bound keeps the furthest
  // byte read, i + 8, inside the data.
  while (i + 9 < j.size()) {
    if (uint8_t(j[i]) != 0xFF) return {};
    const int marker = uint8_t(j[i + 1]);
    const int len = uint8_t(j[i + 2]) << 8 | uint8_t(j[i + 3]);
    // Baseline, extended and progressive frames. Behind the length comes one byte of sample
    // precision, then the height and only then the width, each with the high byte first.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      const int h = uint8_t(j[i + 5]) << 8 | uint8_t(j[i + 6]);
      const int w = uint8_t(j[i + 7]) << 8 | uint8_t(j[i + 8]);
      return {w, h};
    }
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 puts
    // the next one at 2 + 2 + 16 = 20.
    i += 2 + len;
  }
  return {};
}

// Width and height from a bitmap file's header, read by hand.
QSize BmpSize(const QByteArray& b) {
  // 26 bytes reach just to the end of the height field, which takes bytes 22 to 25.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return {};
  const auto le32 = [&](int at) {
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                   uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
  };
  // The height is negative in a bitmap stored from the top row down, hence the absolute value.
  return {le32(18), std::abs(le32(22))};
}

// A note's selector counts these texts from 1, so selector 2 writes "Sample 1"; 0 leaves the note
// out.
const QStringList kTexts{"/d/Q/Q_030201", "Sample 1", "05.01.2026 09:00:00", "Run= 3, Set= 2", "lab"};

// The positions follow s, a thirtieth of the picture height, which is also the font size. The tops
// lie at s / 2, 2 s and the height less 1.5 s: at 480 rows s is 16, which gives 8, 32 and 456.
// Notes 1 to 3 stand on the left, 4 and 5 on the right in the rows of 1 and 3.
TEST(PhotoNotes, EachNoteSitsWhereThePictureHeightPutsIt) {
  struct Case {
    int w, h;
    int points;
    int top[5];  // top of note 1 .. 5
  } cases[] = {
      // s = 16: 8, 32, 480 - 24.
      {640, 480, 16, {8, 32, 456, 8, 456}},
      // s = 17: 8.5 rounds to 8, 25.5 to 26 (halves to the even neighbour).
      {600, 510, 17, {8, 34, 484, 8, 484}},
      {320, 240, 8, {4, 16, 228, 4, 228}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(PhotoFontSize(c.h), c.points);
    const QImage original = TSimSampleCamera::TestPicture(c.w, c.h);
    for (int note = 0; note < 5; ++note) {
      SCOPED_TRACE(note + 1);
      QImage picture = original;
      std::array<int, 5> selectors{0, 0, 0, 0, 0};
      // One note at a time, so the changed box belongs to that note alone.
      selectors[size_t(note)] = note + 1;
      AnnotatePhoto(picture, selectors, kTexts);
      const QRect box = Changed(original, picture);
      ASSERT_FALSE(box.isEmpty());
      EXPECT_EQ(box.top(), c.top[note]);
      // QRect::right() is the last column inside the box. In a picture 640 wide it is 624, which
      // leaves columns 625 to 639 free.
      if (note < 3)
        EXPECT_EQ(box.left(), 15);
      else
        EXPECT_EQ(box.right(), c.w - 16);  // 15 pixels free on the right
      // White behind dark text.
      EXPECT_EQ(picture.pixel(box.topLeft()), qRgb(255, 255, 255));
      // Searches the box until the first dark pixel; without one, the white ground would have been
      // drawn but no text.
      bool dark = false;
      for (int y = box.top(); y <= box.bottom() && !dark; ++y)
        for (int x = box.left(); x <= box.right() && !dark; ++x) dark = qGray(picture.pixel(x, y)) < 60;
      EXPECT_TRUE(dark);
    }
  }
}

TEST(PhotoNotes, NoSelectorOrAMissingTextWritesNothing) {
  const QImage original = TSimSampleCamera::TestPicture(640, 480);
  QImage picture = original;
  AnnotatePhoto(picture, {0, 0, 0, 0, 0}, kTexts);
  EXPECT_TRUE(Changed(original, picture).isEmpty());
  // QComboBox gives -1 when nothing is chosen, so a negative selector has to count as no note.
  AnnotatePhoto(picture, {-1, -1, -1, -1, -1}, kTexts);
  EXPECT_TRUE(Changed(original, picture).isEmpty());
  // Note 1 chooses text 6 of 5: left out; note 2 is written all the same.
  AnnotatePhoto(picture, {6, 2, 0, 0, 0}, kTexts);
  // The picture was still unchanged before this call, so a top of 32, the row of note 2, shows
  // that note 1 left no trace at 8.
  EXPECT_EQ(Changed(original, picture).top(), 32);
}

// Installs a simulated camera and a test clock, so the wait before a snap costs no real time.
// TPhotoSetup objects in the test bodies go before the camera does.
class PhotoSetup : public testing::Test {
protected:
  PhotoSetup() : clock(0), scoped(&clock) { SetImagingControl(&camera); }
  ~PhotoSetup() override { SetImagingControl(nullptr); }
  TTempMachine machine;
  TTestClock clock;
  TScopedClock scoped;
  TSimSampleCamera camera;
};

TEST_F(PhotoSetup, TakePhotoSnapsAnnotatesAndSavesThePhotograph) {
  TPhotoSetup ps;
  ps.FormShow();
  ASSERT_TRUE(ps.bCameraConnected);
  // Hiding stops the live image but keeps the camera connected. The photograph therefore has to
  // start the live image itself and stop it again.
  ps.FormHide();
  EXPECT_FALSE(camera.LiveVideoRunning());
  // Calls and times are cleared together, because the checks below use the same index for both.
  camera.Calls.clear();
  camera.CallTimes.clear();
  ps.nNote = {1, 2, 3, 4, 5};
  QDir().mkpath(machine.Path("data/Q"));
  const QString base = machine.Path("data/Q/Q_030201");
  ps.TakePhoto(base, kTexts);
  const QString last = machine.AppData() + "/LastPhoto.bmp";
  EXPECT_EQ(camera.Calls, (QStringList{"LiveStart()", "MemorySnapImage()", "ImageActiveBuffer()",
                                       "MemorySaveImage(" + last + ")", "LiveStop()"}));
  // Five seconds for the camera to settle before the snap.
  EXPECT_EQ(camera.CallTimes[1] - camera.CallTimes[0], 5000);
  EXPECT_FALSE(camera.LiveVideoRunning());
  // The photograph: 640 x 480, notes on the snapped frame.
  const QByteArray jpeg = TTempMachine::ReadFile(base + ".jpg");
  EXPECT_EQ(JpegSize(jpeg), QSize(640, 480));
  EXPECT_EQ(ps.Picture.size(), QSize(640, 480));
  // The kept picture must differ from the bare test picture from row 8 on, the top of the
  // uppermost notes.
  EXPECT_EQ(Changed(TSimSampleCamera::TestPicture(640, 480), ps.Picture).top(), 8);
  // The side copy, not in the maker folder.
  EXPECT_EQ(BmpSize(TTempMachine::ReadFile(last)), QSize(640, 480));
  EXPECT_FALSE(QFile::exists(machine.Maker() + "/LastPhoto.bmp"));
  // The folder of the data holds the JPEG and nothing else, so no temporary or side file stays
  // there.
  EXPECT_EQ(QDir(machine.Path("data/Q")).entryList(QDir::Files), QStringList{"Q_030201.jpg"});
}

TEST_F(PhotoSetup, FailedSideCopyNeverStampsTheEarlierPhotograph) {
  TPhotoSetup ps;
  ps.FormShow();
  ps.nNote = {2, 0, 0, 0, 0};
  ps.TakePhoto(machine.Path("first"), kTexts);
  // Kept to show later that the failed copy left the earlier file as it was.
  const QByteArray firstCopy = TTempMachine::ReadFile(machine.AppData() + "/LastPhoto.bmp");
  // The next sample looks different; its side copy cannot be written.
  QImage second = TSimSampleCamera::TestPicture(640, 480);
  second.fill(qRgb(10, 120, 30));
  camera.Picture = second;
  camera.Fail("MemorySaveImage", -9);
  // Must not raise: the side copy is an extra, and the photograph is made from the frame in
  // memory. Selector 2 still finds its text, as the list has two entries.
  ps.TakePhoto(machine.Path("second"), {"x", "Sample 2"});
  EXPECT_EQ(ps.Picture.pixel(320, 240), qRgb(10, 120, 30));
  EXPECT_EQ(JpegSize(TTempMachine::ReadFile(machine.Path("second.jpg"))), QSize(640, 480));
  EXPECT_EQ(TTempMachine::ReadFile(machine.AppData() + "/LastPhoto.bmp"), firstCopy);
  // The decoded photograph shows the second sample's green, not the first one's picture.
  const QImage decoded = QImage::fromData(TTempMachine::ReadFile(machine.Path("second.jpg")));
  // JPEG is lossy, so the colour may be off by a few steps. The centre is clear of the one note,
  // which sits at the top left.
  EXPECT_LT(std::abs(qGreen(decoded.pixel(320, 240)) - 120), 8);
  EXPECT_LT(std::abs(qRed(decoded.pixel(320, 240)) - 10), 8);
}

TEST_F(PhotoSetup, CameraFailuresRaiseAndStopTheLiveImage) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {{"LiveStart", "LiveStart: -4"}, {"MemorySnapImage", "MemorySnapImage: -4"},
               {"ImageActiveBuffer", "ImageActiveBuffer: -4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Declared before the TPhotoSetup, so that it is destroyed after it.
    TSimSampleCamera cam;
    SetImagingControl(&cam);
    TPhotoSetup ps;
    ps.FormShow();
    ps.FormHide();
    // Set only after showing and hiding, so that connecting succeeds and the failure falls into
    // the photograph.
    cam.Fail(c.call, -4);
    try {
      ps.TakePhoto(machine.Path("failed"), kTexts);
      ADD_FAILURE() << "no error";
    } catch (const ESampleCameraError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Holds for a failure at any of the three steps: the live image must not run on after the
    // error has left TakePhoto.
    EXPECT_FALSE(cam.LiveVideoRunning());
    EXPECT_FALSE(QFile::exists(machine.Path("failed.jpg")));
  }
  // A photograph that cannot be written.
  SetImagingControl(&camera);
  TPhotoSetup ps;
  ps.FormShow();
  ps.FormHide();
  // The snap itself succeeds here; writing the JPEG into a folder that does not exist is what
  // raises, and the live image must be off all the same.
  EXPECT_THROW(ps.TakePhoto(machine.Path("no/folder/x"), kTexts), ESampleCameraError);
  EXPECT_FALSE(camera.LiveVideoRunning());
}

TEST_F(PhotoSetup, ShowingTheWindowConnectsTheCamera) {
  {
    TSimSampleCamera none;
    none.bCameraPresent = false;
    SetImagingControl(&none);
    TfrmPhotoSetup w;
    w.show();
    EXPECT_FALSE(w.bCameraConnected);
    // Hidden and destroyed while its camera still exists, since the window is declared after it.
    w.hide();
  }
  SetImagingControl(&camera);
  std::unique_ptr<TfrmPhotoSetup> w(CreatePhotoSetupWindow());
  EXPECT_EQ(frmPhotoSetup, w.get());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Sample Photo Setup");
  EXPECT_FALSE(w->bCameraConnected);
  w->show();
  EXPECT_TRUE(w->bCameraConnected);
  EXPECT_TRUE(camera.LiveVideoRunning());
  EXPECT_FALSE(w->imcLivePhoto->pixmap().isNull());
  w->hide();
  EXPECT_FALSE(camera.LiveVideoRunning());
  EXPECT_TRUE(w->bCameraConnected);
  // The selectors choose the notes and the preview names them.
  auto* cmb = w->findChild<QComboBox*>("cmbNote4");
  ASSERT_NE(cmb, nullptr);
  // The fourth selector lands in nNote[3], and index 3 names the third text, the date and time.
  // The window is hidden at this point, so the choice does not depend on a live image.
  cmb->setCurrentIndex(3);
  EXPECT_EQ(w->nNote, (std::array<int, 5>{0, 0, 0, 3, 0}));
  EXPECT_EQ(w->findChild<QLabel*>("lblNote4")->text(), "Date and time");
  // Cleared while `w` still owns the window; the window goes at the end of the test, before the
  // camera of the fixture.
  frmPhotoSetup = nullptr;
}

TEST_F(PhotoSetup, ScreenshotsWriteTheWindowAndAPhotograph) {
  QTemporaryDir out;
  // The 30 is the number of the first picture, and the second takes 31.
  ASSERT_TRUE(TakeSampleCameraScreenshots(out.path(), 30));
  EXPECT_EQ(&ImagingControl(), &camera);
  EXPECT_TRUE(camera.Calls.isEmpty());
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
            (QStringList{"30-sample-photo-setup.png", "31-sample-photo.png"}));
  EXPECT_EQ(QImage(out.path() + "/31-sample-photo.png").size(), QSize(640, 480));
  // The run takes a photograph too, but must not leave its side copy among the user's data.
  EXPECT_FALSE(QFile::exists(machine.AppData() + "/LastPhoto.bmp"));
}

}  // namespace
