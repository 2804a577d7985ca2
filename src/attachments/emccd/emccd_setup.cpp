/*
 * Holds the logic behind the EMCCD set-up window, with the state of its controls in `C`. FormShow
 * copies the shared settings into `C`; OKClick checks `C`, writes it back to the shared settings
 * and saves them; CancelClick loads them from the file again. ReadSetupClick replaces the settings
 * file by a chosen one and then refills the controls. The remaining handlers edit the focus grid,
 * try out the focus table, drive the live view through Live and open or close the shared
 * controller link. Live may be null, and its handlers then do nothing.
 */
#include "attachments/emccd/emccd_setup.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/emccd_live.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/log.h"
#include "link/shared_link.h"
#include "model/catalogue/datadefs.h"
#include "model/store/profile_file.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

// The settings store the position in this list, so changing the order would change the meaning of
// files already saved.
const std::array<const char*, 7> CLEARING_MODE = {
    "CLEAR_NEVER",         "CLEAR_PRE_EXPOSURE",      "CLEAR_PRE_SEQUENCE",         "CLEAR_POST_SEQUENCE",
    "CLEAR_PRE_POST_SEQUENCE", "CLEAR_PRE_EXPOSURE_POST_SEQ", "MAX_CLEAR_MODE"};

const std::array<const char*, 3> TEMCCDSetupLogic::GridHeaders = {"Wavelength(nm)", "@min. height", "@max. height)"};
// The position is stored as it is: 1 means "5 Mhz".
const QStringList TEMCCDSetupLogic::ReadOutSpeedItems = {QStringLiteral("10 Mhz"), QStringLiteral("5 Mhz")};
// Gain and binning are stored as position plus one, so the first entry of either list stands for
// 1.
const QStringList TEMCCDSetupLogic::GainIndexItems = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
const QStringList TEMCCDSetupLogic::BinningItems = {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x"),
                                                    QStringLiteral("4x")};

namespace {

QString SetupTag(const char* m) { return QStringLiteral("TfrmEMCCDsetup.") + QLatin1String(m); }

// The list index of a light-source code in the measurement list (the last one), -1 when none.
int LSToIdx(int code) {
  int found = -1;
  for (size_t i = 0; i < TLLightSourceCodes.size(); ++i)
    if (TLLightSourceCodes[i] == code) found = int(i);
  return found;
}

// Canonical paths resolve links, so two spellings of one file compare equal. Qt returns an empty
// canonical path for a file that does not exist, such as a settings file not yet written; the
// absolute paths are compared then.
bool SamePath(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

TEMCCDSetupLogic::TEMCCDSetupLogic(QObject* parent) : QObject(parent) { FormCreate(); }

// Sets starting selections without touching the shared settings, so that creating the window loads
// no file. FormShow overwrites them with the real values.
void TEMCCDSetupLogic::FormCreate() {
  C.GainIndex = 0;
  C.EMCCDBinning = 0;
  C.ReadOutSpeed = 0;
  C.cClearingMode = 0;
  C.coolControl = true;
  C.QuantView = true;
  C.cboIllumLightSource = 1;  // the light-source list's first choice
}

// The leading :: reaches the free function, which this method's name would otherwise hide. It
// works on the shared settings, so grid edits count only after OKClick has applied them. The first
// use may load the file and throw; FocusTestClick catches that.
bool TEMCCDSetupLogic::FocusPositionWarning(int WL, int& FocPos, float Height) {
  return ::FocusPositionWarning(EMCCDSettings(), WL, FocPos, Height);
}

// Makes stored values fit the controls. Numbers out of range are clamped, while list choices out
// of range become -1, no selection. OKClick refuses -1 for readout speed, gain, binning and
// clearing mode, so the user has to choose.
void TEMCCDSetupLogic::FillFrom(const TEMCCDInfo& s) {
  // Hundredths of a degree become whole degrees: -8000 gives -80, and -4000 gives -40, which is
  // clamped to -50.
  C.SetEMCCDTemp = std::clamp(int(Round(s.SetTemperature / 100.0)), -80, -50);
  C.coolControl = s.CoolControl;
  C.ReadOutSpeed = s.ReadOutSpeed >= 0 && s.ReadOutSpeed < ReadOutSpeedItems.size() ? s.ReadOutSpeed : -1;
  C.GainIndex = s.GainIndex >= 1 && s.GainIndex <= GainIndexItems.size() ? s.GainIndex - 1 : -1;
  C.EMMode = s.EMMode;
  C.EMGainVisible = s.EMMode;
  C.EMGain = std::clamp(s.EMGain, 0, 1000);
  C.EMCCDBinning = s.Binning >= 1 && s.Binning <= BinningItems.size() ? s.Binning - 1 : -1;
  C.cClearingMode = s.ClearingMode >= 0 && s.ClearingMode < int(CLEARING_MODE.size()) ? s.ClearingMode : -1;
  C.QuantView = s.QuantView;
  C.Flt1Items.clear();
  C.Flt2Items.clear();
  for (int i = 1; i <= 4; ++i) {
    // The names are indexed from 1, so list entry 0 is filter position 1.
    C.Flt1Items << QString(Config.sFlt1Name[i]);
    C.Flt2Items << QString(Config.sFlt2Name[i]);
  }
  // Position 0, not set, shows as no selection. OKClick adds the 1 again, so -1 goes back to 0.
  C.cboFlt1Illum = s.IllumFltComb[1] >= 1 && s.IllumFltComb[1] <= 4 ? s.IllumFltComb[1] - 1 : -1;
  C.cboFlt2Illum = s.IllumFltComb[2] >= 1 && s.IllumFltComb[2] <= 4 ? s.IllumFltComb[2] - 1 : -1;
  C.cboIllumLightSource = LSToIdx(s.IllumLS);
  // The finite test comes first because clamping does not remove a NaN.
  C.spnIllumPower = std::isfinite(s.IllumPower) ? std::clamp(double(s.IllumPower), 0.1, 100.0) : 1.0;
  C.CaptureTime = std::clamp(s.CaptureTime, 5, 1000);
  C.edtMaxFocPos = QString::number(s.MaxFocPos);
  // One decimal is shown and OKClick reads this text back, so a stored 2.54 becomes 2.5 after OK.
  C.edtMinSheight = Format(QStringLiteral("%.1f"), {double(s.MinSheight)});
  C.edtMaxSheight = Format(QStringLiteral("%.1f"), {double(s.MaxSheight)});
  // Rows past the height in use are shown blank, whatever the table still holds there, and OKClick
  // skips blank rows.
  const int n = std::clamp(s.FocTableHeight, 0, kGridRows);
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < 3; ++c)
      C.Grid[size_t(r)][size_t(c)] = r < n ? QString::number(s.FocTable[size_t(r)][size_t(c)]) : QString();
}

void TEMCCDSetupLogic::FormShow() {
  LogDebug(SetupTag("FormShow"), QStringLiteral("called"));
  try {
    FillFrom(EMCCDSettings());
  } catch (const std::exception& e) {
    // The defaults only fill the controls here. They do not become the shared settings unless
    // OKClick finds that nothing can be loaded.
    ShowError(QString::fromUtf8(e.what()) + QStringLiteral("\nThe default EMCCD settings are shown."));
    QString path;
    try {
      // With no known folder the path stays empty; Defaults reads no file, so the window can still
      // be filled. The load error has already been shown, so this one is not.
      path = EMCCDSetupPath();
    } catch (const std::exception&) {
    }
    FillFrom(*TEMCCDInfo::Defaults(path));
  }
  emit Changed();
}

// Returns true only when the settings have been checked, applied and saved. Each refusal shows its
// reason and returns false.
bool TEMCCDSetupLogic::OKClick() {
  LogDebug(SetupTag("OKClick"), QStringLiteral("called"));
  // Every control is checked first; nothing is applied while one is wrong.
  const auto refuse = [](const QString& text) {
    ShowError(text);
    return false;
  };
  if (C.SetEMCCDTemp < -80 || C.SetEMCCDTemp > -50)
    return refuse(QStringLiteral("The set temperature must lie in -80..-50 \u00B0C."));
  if (C.ReadOutSpeed < 0 || C.ReadOutSpeed >= ReadOutSpeedItems.size()) return refuse(QStringLiteral("Choose a readout speed."));
  if (C.GainIndex < 0 || C.GainIndex >= GainIndexItems.size()) return refuse(QStringLiteral("Choose a gain index."));
  if (C.EMGain < 0 || C.EMGain > 1000) return refuse(QStringLiteral("The EM gain must lie in 0..1000."));
  if (C.EMCCDBinning < 0 || C.EMCCDBinning >= BinningItems.size()) return refuse(QStringLiteral("Choose a binning."));
  if (C.cClearingMode < 0 || C.cClearingMode >= int(CLEARING_MODE.size())) return refuse(QStringLiteral("Choose a clearing mode."));
  // Comparisons with NaN are false, so the range test alone would let one through.
  if (!std::isfinite(C.spnIllumPower) || C.spnIllumPower < 0.1 || C.spnIllumPower > 100)
    return refuse(QStringLiteral("The optical power must lie in 0.1..100 %."));
  if (C.CaptureTime < 5 || C.CaptureTime > 1000) return refuse(QStringLiteral("The capture time must lie in 5..1000 ms."));
  // Numbers that cannot be read count as 0; a grid row is taken only when its first cell is a
  // whole number (the wavelength), and the rows taken close up in their order.
  int maxFocPos = 0;
  if (!TryStrToInt(C.edtMaxFocPos.trimmed(), maxFocPos)) maxFocPos = 0;
  double minH = 0, maxH = 0;
  // Heights are read with the user's locale, so the decimal sign must be the one set there.
  if (!TryStrToFloat(C.edtMinSheight, minH, UserLocale()) || !std::isfinite(minH)) minH = 0;
  if (!TryStrToFloat(C.edtMaxSheight, maxH, UserLocale()) || !std::isfinite(maxH)) maxH = 0;
  std::array<std::array<int, 3>, kFocTableRows> table{};
  int rows = 0;
  // With wavelength cells "488", "" and "640" the table gets 488 and 640 in its first two rows,
  // and `rows` ends at 2.
  for (int r = 0; r < kGridRows && rows < kFocTableRows; ++r) {
    const auto& g = C.Grid[size_t(r)];
    int wl = 0;
    if (!TryStrToInt(g[0].trimmed(), wl)) continue;
    std::array<int, 3> row{wl, 0, 0};
    for (int c = 1; c < 3; ++c)
      if (!TryStrToInt(g[size_t(c)].trimmed(), row[size_t(c)])) row[size_t(c)] = 0;
    table[size_t(rows++)] = row;
  }

  // Apply.
  if (!EMCCDSettingsLoaded()) {
    // When the file cannot be loaded, defaults become the shared instance, so that OK can still
    // store the values entered. Only when that fails too is the OK refused.
    try {
      EMCCDSettings();
    } catch (const std::exception&) {
      try {
        SetEMCCDSettings(TEMCCDInfo::Defaults(EMCCDSetupPath()));
      } catch (const std::exception& e) {
        return refuse(QString::fromUtf8(e.what()));
      }
    }
  }
  // Refers to the shared object itself. A reload replaces that object, so such a reference must
  // not be kept beyond this method.
  TEMCCDInfo& s = EMCCDSettings();
  s.SetTemperature = C.SetEMCCDTemp * 100;
  s.CoolControl = C.coolControl;
  s.ReadOutSpeed = C.ReadOutSpeed;
  // Reverses the shift made in FillFrom: list position 2 is stored as gain index 3.
  s.GainIndex = C.GainIndex + 1;
  s.EMMode = C.EMMode;
  s.EMGain = C.EMGain;
  s.Binning = C.EMCCDBinning + 1;
  s.ClearingMode = C.cClearingMode;
  s.QuantView = C.QuantView;
  s.IllumFltComb[1] = uint8_t(std::clamp(C.cboFlt1Illum + 1, 0, 4));
  s.IllumFltComb[2] = uint8_t(std::clamp(C.cboFlt2Illum + 1, 0, 4));
  // A light source that the list lacks stays as it is.
  if (C.cboIllumLightSource >= 0 && C.cboIllumLightSource < int(TLLightSourceCodes.size()))
    s.IllumLS = uint8_t(TLLightSourceCodes[size_t(C.cboIllumLightSource)]);
  s.IllumPower = float(C.spnIllumPower);
  s.CaptureTime = C.CaptureTime;
  s.MaxFocPos = maxFocPos;
  s.MinSheight = float(minH);
  s.MaxSheight = float(maxH);
  // `table` started zeroed, so rows beyond `rows` hold zeros and nothing of the earlier table
  // remains.
  s.FocTable = table;
  s.FocTableHeight = rows;
  try {
    s.Save();
  } catch (const std::exception& e) {
    return refuse(QString::fromUtf8(e.what()));
  }
  return true;
}

// Replaces the shared settings by what the file holds. If that load fails, they stay as they were
// and the error is shown.
void TEMCCDSetupLogic::CancelClick() {
  LogDebug(SetupTag("CancelClick"), QStringLiteral("called"));
  try {
    ReloadEMCCDSettings();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

// Nothing is changed until the chosen file has been confirmed, read and test-loaded. Every way out
// before the write leaves both the settings file and the shared settings as they were.
void TEMCCDSetupLogic::ReadSetupClick() {
  LogDebug(SetupTag("ReadSetupClick"), QStringLiteral("called"));
  QString target;
  try {
    target = EMCCDSetupPath();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  TFileDialogRequest req;
  req.sTitle = QStringLiteral("Open EMCCD set-up");
  req.sInitialDir = QFileInfo(target).absolutePath();
  req.sFilter = QStringLiteral("EMCCD setup (SGSETUP.INI) (EMCCDSETUP.INI);;All INI Files (*.INI);;All Files (*.*)");
  req.sDefaultExt = QStringLiteral("INI");
  // Without a prompter the empty name counts as a cancelled dialog.
  const QString chosen = Prompter() ? Prompter()->FileDialog(req) : QString();
  if (chosen.isEmpty()) return;
  if (!QFileInfo(chosen).isFile()) {
    ShowError(QStringLiteral("%1 does not exist.").arg(chosen));
    return;
  }
  if (SamePath(chosen, target)) {
    ShowMessage(QStringLiteral("%1 is the present EMCCD setup file.").arg(chosen));
    return;
  }
  if (MessageDlg(QStringLiteral(" Do you want to overwrite present EMCCD setup file %1 with %2?").arg(target, chosen),
                 TMsgDlgType::mtConfirmation, mbYesNo, mbYes) != mbYes)
    return;
  // The chosen file must load before it replaces the present one.
  QByteArray bytes;
  QString why;
  // The size limit applies before the content is used, and the bytes are kept for the write below.
  if (ReadFileBounded(chosen, kMaxProfileFileBytes, &bytes, &why) != TReadFile::rfOk) {
    ShowError(QStringLiteral("%1 cannot be read: %2").arg(chosen, why));
    return;
  }
  try {
    // The constructor performs a complete load and throws on a bad focus table or value. The
    // object itself is discarded.
    TEMCCDInfo probe(chosen);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()) + QStringLiteral("\nThe present EMCCD settings are kept."));
    return;
  }
  QString error;
  // The bytes are copied unchanged, so keys that TEMCCDInfo does not know come along too.
  if (!WriteFileSafely(target, bytes, &error)) {
    ShowError(QStringLiteral("%1 cannot be written: %2\nThe present EMCCD settings are kept.").arg(target, error));
    return;
  }
  try {
    // Loads from `target`, not `chosen`, so the shared settings belong to the file in the maker
    // folder.
    ReloadEMCCDSettings(target);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  FormShow();
}

// Hiding the gain does not clear it: OKClick still checks and stores C.EMGain.
void TEMCCDSetupLogic::EMModeClick(bool checked) {
  C.EMMode = checked;
  C.EMGainVisible = checked;
  emit Changed();
}

// `row` counts from 1, the array from 0. Deleting row 3 moves row 4 into its place and so on, and
// the last row becomes blank. A row outside the grid is ignored.
void TEMCCDSetupLogic::GridDeleteRow(int row) {
  if (row < 1 || row > kGridRows) return;
  for (int r = row - 1; r < kGridRows - 1; ++r) C.Grid[size_t(r)] = C.Grid[size_t(r + 1)];
  C.Grid[size_t(kGridRows - 1)] = {};
  emit Changed();
}

void TEMCCDSetupLogic::GridInsertRow(int row) {
  if (row < 1 || row > kGridRows) return;
  // Runs from the bottom up so that each row is copied before it is overwritten. Inserting at row
  // 2 moves the old row 2 to row 3; the content of the last row is lost.
  for (int r = kGridRows - 1; r > row - 1; --r) C.Grid[size_t(r)] = C.Grid[size_t(r - 1)];
  C.Grid[size_t(row - 1)] = {};
  emit Changed();
}

// Tries the focus table on typed values. Input that cannot be read leaves the earlier result on
// show.
void TEMCCDSetupLogic::FocusTestClick(const QString& wavelength, const QString& height) {
  int wl = 0;
  double h = 0;
  if (!TryStrToInt(wavelength.trimmed(), wl) || !TryStrToFloat(height, h, UserLocale())) {
    ShowError(QStringLiteral("Enter a whole wavelength and a sample height."));
    return;
  }
  try {
    int pos = 0;
    const bool warn = FocusPositionWarning(wl, pos, float(h));
    sFocusResult = warn ? QStringLiteral("Warning") : QStringLiteral("OK");
    sFocusPosition = QString::number(pos);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  emit Changed();
}

// ---- Hidden groups -------------------------------------------------------------------------------

void TEMCCDSetupLogic::CamConnectClick() {
  if (!Live) return;
  // ConnectEMCCD has already shown its message, and the buttons keep offering the connect.
  if (!Live->ConnectEMCCD()) return;
  Cam.ConnectVisible = false;
  Cam.DisconnectVisible = true;
  Cam.StartLiveVisible = true;
  emit ShowLiveView();
  emit Changed();
}

void TEMCCDSetupLogic::CamDisconnectClick() {
  if (!Live) return;
  Cam.ConnectVisible = true;
  Cam.DisconnectVisible = false;
  Cam.StartLiveVisible = false;
  Cam.StopLiveVisible = false;
  Live->DisconnectEMCCD();
  emit Changed();
}

void TEMCCDSetupLogic::StartLiveClick() {
  if (!Live) return;
  Cam.StopLiveVisible = true;
  Cam.StartLiveVisible = false;
  emit ShowLiveView();
  // These values must be set before the start: InitCaptureEMCCD reads bEM and startContEMCCD reads
  // nIntegrationTime.
  Live->bEM = Cam.CameraMode == 1;
  Live->bConventional = !Live->bEM;
  Live->nIntegrationTime = std::clamp(Cam.IntegrationTime, 0, 1000);
  // A refused step ends the start with its message.
  bool ok = Live->InitCaptureEMCCD() && Live->startContEMCCD();
  if (ok) {
    // Gives the acquisition at least 100 ms on the program clock before the first status request.
    const qint64 start = Clock().NowMs();
    while (Clock().NowMs() - start < 100) Clock().Tick(50);
    Live->StartUpdates();
  } else {
    Cam.StopLiveVisible = false;
    Cam.StartLiveVisible = true;
  }
  emit Changed();
}

void TEMCCDSetupLogic::StopLiveClick() {
  if (!Live) return;
  Live->tmrUpdate.Stop();
  // A refused stop leaves the buttons alone, so Stop can be pressed again and EndContVideo carries
  // on from the step that failed.
  if (!Live->EndContVideo()) return;
  Cam.StopLiveVisible = false;
  Cam.StartLiveVisible = true;
  emit Changed();
}

void TEMCCDSetupLogic::CtrConnectClick() {
  TIn_Ctr* link = SharedLink();
  // A link that is already open is used as it is; a missing link counts as a failed connection.
  const bool ok = link && (link->bConnected || link->Connect());
  if (!ok) {
    ShowError(QStringLiteral("Cannot connect to controller"));
    return;
  }
  CtrConnected = true;
  emit Changed();
}

void TEMCCDSetupLogic::CtrDisconnectClick() {
  TIn_Ctr* link = SharedLink();
  // This closes the link shared with other users of SharedLink, not a connection of this window's
  // own. A link already closed counts as success.
  const bool ok = link && (!link->bConnected || link->Disconnect());
  if (!ok) {
    ShowError(QStringLiteral("Cannot disconnect from controller"));
    return;
  }
  CtrConnected = false;
  emit Changed();
}
