#pragma once
// The single-grain windows: the set-up window "Single Grain System Set Up" (the widgets of
// `TXYSetupLogic`) and the measurement display "Single Grain Measurements", with the picture box
// that shows a `TDiscPicture`.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

#include "singlegrain/disc_picture.h"
#include "singlegrain/xy_setup_logic.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class TGGraph;
class TGSpinEdit;
class THeaderBarWidget;

// Shows a disc picture at its own size; tells where the mouse is.
class TDiscPictureBox : public QWidget {
  Q_OBJECT
public:
  explicit TDiscPictureBox(QWidget* parent = nullptr);
  TDiscPicture Picture;
  std::function<void(int x, int y)> OnMouseMove;  // (-1, -1) when the mouse leaves
  std::function<void()> OnResized;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class TfrmXYSetUp : public QDialog {
  Q_OBJECT
public:
  explicit TfrmXYSetUp(QWidget* parent = nullptr);
  ~TfrmXYSetUp() override;
  TXYSetupLogic& Logic() { return logic; }
  // The fields from the logic (programmatic fills do not reach it).
  void Refresh();
  void Redraw();
  void OkClick();
  void CancelClick();
  void SetDefaultsClick();
  void ReadSetupClick();

  // What the runner and the tools ask of the window.
  int NumberOfGrains() const { return logic.NumberOfGrains(); }
  bool GrainPosition(int GrainNumber, int DiscNumber, int& XMicron, int& YMicron) const {
    return logic.GrainPosition(GrainNumber, DiscNumber, XMicron, YMicron);
  }
  void ShowDisc(int DiscNumber, TDiscPictureBox& pbx) const;
  void ShowLaserPosn(int DiscNumber, int XMicron, int YMicron, QChar LightSource, TDiscPictureBox& pbx) const;

  TDiscPictureBox* pbxSample = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TBinding {
    TGSpinEdit* edit;
    std::function<float()> get;
    std::function<void(float)> set;
    bool geometry;
  };
  TGSpinEdit* AddSpin(QWidget* parent, class QFormLayout* form, const char* name, const QString& caption,
                      float lo, float hi, float step, int decimals, std::function<float()> get,
                      std::function<void(float)> set, bool geometry = false);
  void TakeFields();
  TXYSetupLogic logic;
  std::vector<TBinding> bindings;
  QTabWidget* pages = nullptr;
  QLineEdit *edtGridAngle = nullptr, *edtDiscAngle = nullptr;
  TGSpinEdit *spnColumns = nullptr, *spnRows = nullptr, *spnDisc = nullptr, *spnXCentre = nullptr,
             *spnYCentre = nullptr;
  QComboBox* cmbCurveFit = nullptr;
  QLabel *lblDiscNumber = nullptr, *lblX = nullptr, *lblY = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;
  bool bFilling = false;
};

class TfrmSGLLDisplay : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSGLLDisplay(QWidget* parent = nullptr);
  ~TfrmSGLLDisplay() override;
  // Lays the window out as on every resize.
  void LayOut();

  QGroupBox* grpStatus = nullptr;
  QLabel *lblDiscNumber = nullptr, *lblDiscCentre = nullptr, *lblDiscAngle = nullptr,
         *lblCurrentGrain = nullptr, *lblGrainPosition = nullptr;
  QCheckBox* chkChecked = nullptr;
  TDiscPictureBox* pbxDisc = nullptr;
  QGroupBox* grpReflection = nullptr;
  TGGraph* grfReflection = nullptr;
  QStatusBar* stbLostSamples = nullptr;

protected:
  void resizeEvent(QResizeEvent* event) override;
};

extern TfrmXYSetUp* frmXYSetUp;
extern TfrmSGLLDisplay* frmSGLLDisplay;

// Pictures of the single-grain windows with a drawn disc, for the screenshots.
bool ShootSingleGrainWindows(const QString& folder, int& index);
