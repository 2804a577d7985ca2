/*
 * Carries out the single-grain steps of a run: locating a disc, and moving to a grain before it is
 * measured. FindDisc resets the display, has the disc confirmed and passes the outcome to
 * DiscFound, which updates the run's averages and location list, or to DiscLost, which marks the
 * sample lost. MoveToGrain takes disc and grain from the link's current position and answers
 * whether the measurement may be sent. Refusals are logged and recorded as minor errors, while
 * exceptions caught by Guarded become the link's fatal error. Both steps also work without a
 * display window.
 */
#include "runner/sg_commands.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

#include <stdexcept>

#include "link/in_ctr.h"
#include "link/sample_positions.h"
#include "model/errors.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "runner/run_data.h"
#include "runner/run_state.h"
#include "singlegrain/disc_locator.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sysinfo.h"

namespace {

constexpr int kFirstDisc = 1;
constexpr int kLastDisc = kSamplePositions;  // a disc on every position

// Both ends count as valid. The check comes before a disc number is used as an index into
// bLostSample.
bool ValidDisc(int disc) { return disc >= kFirstDisc && disc <= kLastDisc; }

// Keeps the link's silent and error-trapping flags as the caller had them.
class TFlagsKeeper {
public:
  explicit TFlagsKeeper(TIn_Ctr& l) : l(l), silent(l.bSilent), trap(l.bTrapErrors) {}
  // Runs on every way out of the scope, so an exception in the middle of a step cannot leave the
  // link silent.
  ~TFlagsKeeper() { Restore(); }
  void Restore() {
    l.bSilent = silent;
    l.bTrapErrors = trap;
  }

private:
  TIn_Ctr& l;
  bool silent, trap;
};

void SetFatal(TIn_Ctr& ctr, const QString& text) { ctr.Stop.SetFatal(text); }

// Runs `body`; whatever it throws becomes the fatal error. False after an exception.
template <class F>
bool Guarded(TIn_Ctr& ctr, const QString& what, F&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    // The exception's own message becomes the fatal text; `what` serves only for exceptions that
    // carry none.
    SetFatal(ctr, QString::fromUtf8(e.what()));
  } catch (...) {
    SetFatal(ctr, what + QStringLiteral(" failed"));
  }
  return false;
}

void Redraw(TDiscPictureBox* pbx) {
  if (pbx) pbx->update();
}

}  // namespace

TSingleGrainCommands::TSingleGrainCommands(TIn_Ctr& ctr, TRunContext& context)
    : Ctr(ctr), Ctx(context) {
  // The link finds this object through the TSingleGrainLines base until the destructor unregisters
  // it, so the link must outlive the object.
  Ctr.Owners.Register(static_cast<TSingleGrainLines&>(*this));
}

TSingleGrainCommands::~TSingleGrainCommands() {
  Ctr.Owners.Unregister(static_cast<TSingleGrainLines&>(*this));
}

// The display set on this object goes before the program's own window. The result may be null,
// which callers have to test.
TfrmSGLLDisplay* TSingleGrainCommands::Shown() const { return Display ? Display : frmSGLLDisplay; }

QString TSingleGrainCommands::LostSamplesText(const TIn_Ctr& ctr) {
  QString text = QStringLiteral("Lost Sample:");
  // With discs 3 and 7 lost the text is "Lost Sample: 3 7"; with none lost the heading stands
  // alone.
  for (int p = kFirstDisc; p <= kLastDisc; ++p)
    if (ctr.RunSettings.bLostSample[size_t(p)]) text += QLatin1Char(' ') + QString::number(p);
  return text;
}

// ---- "#FD" ---------------------------------------------------------------------------------------

bool TSingleGrainCommands::DiscPositionConfirmed(TIn_Ctr& ctr, int disc, QChar light,
                                                 TGGraph* graph, QStatusBar* status) {
  // Throws where FindDisc would record a minor error; a throw from here during FindDisc is turned
  // into the fatal error by Guarded.
  if (!ValidDisc(disc))
    throw ERangeError(QStringLiteral("Disc number %1 outside 1..48").arg(disc).toStdString());
  if (!SysInfo) throw std::runtime_error("The single-grain settings are not loaded");
  TDiscLocator locator(&ctr);
  locator.ScanGraph = graph;
  locator.OnStatus = [status](const QString& s) {
    if (status) status->showMessage(s);
  };
  // The leading :: picks the free function; without it the name would resolve to this class's
  // member.
  return ::DiscPositionConfirmed(locator, disc, light);
}

void TSingleGrainCommands::FindDisc(TIn_Ctr& ctr, QChar lightSource, int disc) {
  TFlagsKeeper keep(ctr);
  // Tested outside Guarded and ended with a return: a wrong disc number is a minor error, not a
  // fatal one.
  if (!ValidDisc(disc)) {
    const QString text =
        QStringLiteral("Single grain disc number %1 outside 1..48: disc not located").arg(disc);
    ctr.Log(text);
    ctr.RecordMinorError(text);
    return;
  }
  Guarded(ctr, QStringLiteral("Single grain disc location"), [&] {
    ctr.Log(QStringLiteral("Waiting for Quenta to find single grain disc..."));
    TfrmSGLLDisplay* d = Shown();
    QString header;
    if (d) {
      d->chkChecked->setChecked(false);
      d->lblDiscAngle->setText(QStringLiteral("-"));
      d->lblDiscCentre->setText(QStringLiteral("-"));
      d->lblDiscNumber->setText(QString::number(disc));
      d->lblCurrentGrain->setText(QStringLiteral("-"));
      // The location writes its progress to the same status bar, so the message is kept here and
      // put back when the disc is found or the run stopped. A lost disc gets the new list of lost
      // samples instead.
      header = d->stbLostSamples->currentMessage();
    }
    TGGraph* graph = d ? d->grfReflection : nullptr;
    QStatusBar* status = d ? d->stbLostSamples : nullptr;
    // The disc-location window object confirms discs when it drives this link (the console);
    // without it (a run outside the console) the same steps run here.
    const bool found =
        ConfirmDisc ? ConfirmDisc(ctr, disc, lightSource, graph, status)
        : dlgCheckDiscLocation && dlgCheckDiscLocation->Logic().Link() == &ctr
            ? dlgCheckDiscLocation->DiscPositionConfirmed(disc, lightSource, graph, status)
            : DiscPositionConfirmed(ctr, disc, lightSource, graph, status);
    if (found) {
      if (d) d->stbLostSamples->showMessage(header);
      DiscFound(ctr, disc);
    } else if (ctr.bBreak) {
      // A stop during the location: the run ends, the disc is not reported lost.
      if (d) d->stbLostSamples->showMessage(header);
    } else {
      DiscLost(ctr, disc);
    }
  });
}

void TSingleGrainCommands::DiscFound(TIn_Ctr& ctr, int disc) {
  // The results are read from the disc table, so the location must have recorded the disc there
  // before this is called.
  const int x = GetDiscXCentreDistance(disc);
  const int y = GetDiscYCentreDistance(disc);
  const float angle = GetDiscScannerAngle(disc);
  if (TfrmSGLLDisplay* d = Shown()) {
    d->chkChecked->setChecked(true);
    // Caught here rather than in Guarded, so that a failed picture neither becomes fatal nor skips
    // the averages below.
    try {
      Geometry.ShowDisc(disc, d->pbxDisc->Picture);
    } catch (const ERangeError&) {
      // A disc whose picture cannot be computed is not drawn.
    }
    Redraw(d->pbxDisc);
    d->lblDiscCentre->setText(Format(QStringLiteral("(%5d, %5d)"), {x, y}));
    d->lblDiscAngle->setText(Format(QStringLiteral("%3.1f°"), {double(angle)}));
  }
  // Running means, with k the number of earlier finds: after two finds averaging 100, a third at
  // 130 gives (130 + 2 * 100) / 3 = 110. At the first find k is 0, so whatever the averages held
  // before drops out.
  const float k = float(Ctx.Vars.NumberOfFinds);
  Ctx.Vars.AvXCentre = (float(x) + k * Ctx.Vars.AvXCentre) / (k + 1);
  Ctx.Vars.AvYCentre = (float(y) + k * Ctx.Vars.AvYCentre) / (k + 1);
  Ctx.Vars.AvAngle = (angle + k * Ctx.Vars.AvAngle) / (k + 1);
  // The distortions come from the current working values, not from the disc's table entry, so they
  // must still be those of this location.
  Ctx.Vars.AvXDistortion = (k * Ctx.Vars.AvXDistortion + CurrentXCorrection) / (k + 1);
  Ctx.Vars.AvYDistortion = (k * Ctx.Vars.AvYDistortion + CurrentYCorrection) / (k + 1);
  Ctx.Vars.AvDDistortion = (k * Ctx.Vars.AvDDistortion + CurrentDiagDistortion) / (k + 1);
  Ctx.Vars.strsSGDiscLocation.append(
      TIn_Ctr::DateTimeText(Clock().Now(), ctr.FormatSettings) +
      Format(QStringLiteral("  Run:%d Set:%d Disc:%d Centre (%5d, %5d) Angle: %3.1f"),
             {Ctx.Vars.coRun, Ctx.Vars.coSet, disc, x, y, double(angle)}));
  ++Ctx.Vars.NumberOfFinds;
}

void TSingleGrainCommands::DiscLost(TIn_Ctr& ctr, int disc) {
  ctr.Log(QStringLiteral("Unable to find single grain disc"));
  ctr.RecordMinorError(QStringLiteral("Unable to find single grain disc: ") + QString::number(disc));
  // Set before the status message is made, because LostSamplesText builds its list from these
  // flags.
  ctr.RunSettings.bLostSample[size_t(disc)] = true;
  if (TfrmSGLLDisplay* d = Shown()) {
    d->chkChecked->setChecked(false);
    d->pbxDisc->Picture.Resize(d->pbxDisc->Picture.Size());  // the button face alone
    Redraw(d->pbxDisc);
    d->stbLostSamples->showMessage(LostSamplesText(ctr));
  }
}

// ---- "#SG" and "#SGLM" ---------------------------------------------------------------------------

bool TSingleGrainCommands::MoveToGrain(TIn_Ctr& ctr, const QString& lightToken, bool ramped) {
  (void)ramped;  // the sender writes the pulsed or ramped command
  TFlagsKeeper keep(ctr);
  // Stays false when Grain throws, so nothing is sent for a grain whose preparation failed.
  bool send = false;
  Guarded(ctr, QStringLiteral("Single grain measurement"), [&] { send = Grain(ctr, lightToken); });
  return send;
}

bool TSingleGrainCommands::Grain(TIn_Ctr& ctr, const QString& lightToken) {
  const int disc = ctr.Position.coPosition;
  const int grain = ctr.Position.coGrain;
  auto refuse = [&](const QString& text) {
    ctr.Log(text);
    ctr.RecordMinorError(text);
    return false;
  };
  if (!ValidDisc(disc))
    return refuse(QStringLiteral("Single grain disc number %1 outside 1..48: grain %2 not measured")
                      .arg(disc)
                      .arg(grain));
  int x = 0, y = 0;
  bool known = false;
  // An unknown grain may show as false or as a range error. Both end in the same refusal, which
  // keeps the range error from reaching Guarded and becoming fatal.
  try {
    known = Geometry.GrainPosition(grain, disc, x, y);
  } catch (const ERangeError&) {
    known = false;
  }
  if (!known)
    return refuse(QStringLiteral("No stage position for grain %1 of disc %2: grain not measured")
                      .arg(grain)
                      .arg(disc));
  // Stored before the move: these are the coordinates aimed at, whether or not the stage reaches
  // them.
  Ctx.Vars.nXCoordinate = x;
  Ctx.Vars.nYCoordinate = y;
  const QString where = Format(QStringLiteral("(%5d, %5d)"), {x, y});
  TfrmSGLLDisplay* d = Shown();
  if (d) {
    d->lblCurrentGrain->setText(QString::number(grain));
    d->lblGrainPosition->setText(where);
  }
  ctr.Log(QStringLiteral("Measuring grain ") + QString::number(grain) + QStringLiteral(" at ") + where);

  // The link is silent for the move alone. If the move throws, the restore below is skipped and
  // the keeper in MoveToGrain puts the flag back.
  const bool silent = ctr.bSilent;
  ctr.bSilent = true;
  bool moved = false;
  if (MoveStage) {
    moved = MoveStage(ctr, x, y);
  } else {
    TDiscLocator locator(&ctr);
    moved = locator.MoveXYTo(x, y);
  }
  ctr.bSilent = silent;
  // A stop during the move: nothing more is sent.
  if (ctr.bBreak) return false;
  // A missed target is recorded as a minor error, but the result is still true and the measurement
  // goes ahead.
  if (!moved) ctr.RecordMinorError(QString::asprintf("Beam did not go to ( %d, %d)", x, y));

  if (d) {
    // Only the first character of the token names the light; an empty token gives a null character
    // instead of an index outside the string.
    const QChar light = lightToken.isEmpty() ? QChar() : lightToken[0];
    Geometry.ShowLaserPosn(disc, x, y, light, d->pbxDisc->Picture);
    Redraw(d->pbxDisc);
  }
  return true;
}
