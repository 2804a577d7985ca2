/*
 * Builds the sample camera's dialog and ties its widgets to the camera logic inherited from
 * TPhotoSetup. A change in a note selector runs NoteChanged, which copies all five choices into
 * nNote, where TakePhoto later reads them, and refreshes the red preview labels. Showing the
 * window runs FormShow and, if that connects, starts tmrLive, whose ticks fetch frames through
 * ShowLiveImage; hiding stops the timer before the camera.
 */
#include "attachments/sample_camera/frm_photosetup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "attachments/sample_camera/imaging_control.h"
#include "link/log.h"
#include "widgets/dialog_keys.h"

TfrmPhotoSetup* frmPhotoSetup = nullptr;

namespace {
QPixmap SampleCupPicture() {
  QPixmap p(150, 110);
  p.fill(QColor(235, 235, 235));
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(90, 90, 95), 3));
  g.setBrush(QColor(190, 190, 180));
  g.drawEllipse(QPoint(75, 55), 36, 36);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(205, 170, 90));
  g.drawEllipse(QPoint(75, 55), 18, 18);
  return p;
}
}  // namespace

// The position in this list is the number stored in nNote, and AnnotatePhoto reads text number k
// from texts[k - 1]: choosing "Sample" stores 2 and stamps texts[1]. Inserting an item in the
// middle would shift the later ones against the texts.
QStringList TfrmPhotoSetup::NoteItems() {
  return {"(none)", "File name", "Sample", "Date and time", "Run and set", "User"};
}

TfrmPhotoSetup::TfrmPhotoSetup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPhotoSetup");
  setWindowTitle("Sample Photo Setup");
  imcLivePhoto = new QLabel(this);
  imcLivePhoto->setObjectName("imcLivePhoto");
  imcLivePhoto->setFixedSize(320, 240);
  imcLivePhoto->setAlignment(Qt::AlignCenter);
  imcLivePhoto->setStyleSheet("background: black; color: #c0c0c0;");
  imcLivePhoto->setText("No camera");

  grpAnnotations = new QGroupBox("Annotations", this);
  grpAnnotations->setObjectName("grpAnnotations");
  auto* preview = new QGridLayout;
  auto* cup = new QLabel(grpAnnotations);
  cup->setPixmap(SampleCupPicture());
  // The cup spans the whole 3 by 3 grid and the labels go into the same cells; being created after
  // it, they are drawn on top.
  preview->addWidget(cup, 0, 0, 3, 3, Qt::AlignCenter);
  // Where each note goes: 1, 2 and 3 on the left (top, below it, bottom), 4 and 5 on the right.
  const int rows[5] = {0, 1, 2, 0, 2};
  const int cols[5] = {0, 0, 0, 2, 2};
  const Qt::Alignment align[5] = {Qt::AlignLeft | Qt::AlignTop, Qt::AlignLeft | Qt::AlignVCenter,
                                  Qt::AlignLeft | Qt::AlignBottom, Qt::AlignRight | Qt::AlignTop,
                                  Qt::AlignRight | Qt::AlignBottom};
  auto* selectors = new QGridLayout;
  for (int i = 0; i < 5; ++i) {
    lblNote[size_t(i)] = new QLabel(grpAnnotations);
    lblNote[size_t(i)]->setObjectName(QString("lblNote%1").arg(i + 1));
    lblNote[size_t(i)]->setStyleSheet("color: red;");
    preview->addWidget(lblNote[size_t(i)], rows[i], cols[i], align[i]);
    auto* cmb = new QComboBox(grpAnnotations);
    cmb->setObjectName(QString("cmbNote%1").arg(i + 1));
    cmbNote[size_t(i)] = cmb;
    selectors->addWidget(new QLabel(QString("Note %1:").arg(i + 1), grpAnnotations), i, 0);
    selectors->addWidget(cmb, i, 1);
  }
  // Filling an empty box moves its index from -1 to 0 and emits currentIndexChanged; the flag
  // makes NoteChanged return while some boxes are still empty.
  bFilling = true;
  for (QComboBox* cmb : cmbNote) {
    cmb->addItems(NoteItems());
    cmb->setCurrentIndex(0);
  }
  bFilling = false;
  for (QComboBox* cmb : cmbNote)
    connect(cmb, &QComboBox::currentIndexChanged, this, [this] { NoteChanged(); });
  auto* annotations = new QHBoxLayout(grpAnnotations);
  annotations->addLayout(preview);
  annotations->addLayout(selectors);

  speGoToPosition = new QSpinBox(this);
  speGoToPosition->setObjectName("speGoToPosition");
  speGoToPosition->setRange(1, 48);
  btnGoToPosition = new QPushButton("Go to position", this);
  btnGoToPosition->setObjectName("btnGoToPosition");
  btnGoToPosition->setEnabled(false);
  connect(btnGoToPosition, &QPushButton::clicked, this, [this] {
    // An exception must not leave a slot, since Qt's event loop does not carry it, so a failed
    // move ends in the log.
    try {
      if (OnGoToPosition) OnGoToPosition(speGoToPosition->value());
    } catch (const std::exception& e) {
      LogError("TfrmPhotoSetup.btnGoToPositionClick", QString::fromUtf8(e.what()));
    }
  });
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  SetDialogKeys(*this, btnOK, btnCancel);

  auto* position = new QHBoxLayout;
  position->addWidget(btnGoToPosition);
  position->addWidget(speGoToPosition);
  position->addStretch(1);
  position->addWidget(btnOK);
  position->addWidget(btnCancel);
  auto* box = new QVBoxLayout(this);
  box->addWidget(imcLivePhoto, 0, Qt::AlignHCenter);
  box->addWidget(grpAnnotations);
  box->addLayout(position);
  tmrLive.OnTimer = [this] { ShowLiveImage(); };
  NoteChanged();
}

// The timer stops first so that no tick asks for a frame during teardown. The base destructor runs
// Shutdown again, which does nothing once the live image is off.
TfrmPhotoSetup::~TfrmPhotoSetup() {
  tmrLive.Stop();
  Shutdown();
}

void TfrmPhotoSetup::SetGoToPositionHandler(std::function<void(int)> handler) {
  OnGoToPosition = std::move(handler);
  btnGoToPosition->setEnabled(bool(OnGoToPosition));
}

// With no selection currentIndex is -1: the label goes blank and nNote keeps -1, which
// AnnotatePhoto skips like 0.
void TfrmPhotoSetup::NoteChanged() {
  if (bFilling) return;
  const QStringList items = NoteItems();
  for (int i = 0; i < 5; ++i) {
    const int k = cmbNote[size_t(i)]->currentIndex();
    nNote[size_t(i)] = k;
    lblNote[size_t(i)]->setText(k > 0 && k < items.size() ? items[k] : QString());
  }
}

void TfrmPhotoSetup::ShowLiveImage() {
  QImage frame;
  if (ImagingControl().ImageActiveBuffer(frame) != 0 || frame.isNull()) return;
  // A 640 by 480 frame fills the 320 by 240 label exactly; 1280 by 720 becomes 320 by 180 between
  // black bars.
  imcLivePhoto->setPixmap(QPixmap::fromImage(
      frame.scaled(imcLivePhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmPhotoSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
  if (bCameraConnected) {
    // Draws one frame at once, as the timer's first tick comes only after its interval.
    ShowLiveImage();
    tmrLive.Start();
  } else {
    imcLivePhoto->setText("No camera");
  }
}

void TfrmPhotoSetup::hideEvent(QHideEvent* event) {
  tmrLive.Stop();
  FormHide();
  QDialog::hideEvent(event);
}
