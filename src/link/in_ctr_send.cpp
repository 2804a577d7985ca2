// The command sender: one line of a cell's command list goes to the owner of its host action
// ("#") or attachment action ("%") (link/pseudo_lines.h) or, with its timing and parser state set
// up, to the controller.
#include "link/in_ctr.h"
#include "link/in_ctr_env.h"
#include "link/pri_graph.h"
#include "link/sample_positions.h"
#include "platform/clock.h"
#include "platform/numfmt.h"

namespace env = in_ctr_env;

namespace {

// The token is taken off the line even when it is missing or not a number, so the fields after it
// keep their places and this one falls back to `def`.
int IntToken(QString& line, int def) {
  int v;
  return TryStrToInt(TIn_Ctr::NextToken(line), v) ? v : def;
}

// Lines for the controller carry "." as the decimal separator; the user's locale's form is
// accepted too.
double FloatToken(QString& line, double def) {
  const QString t = TIn_Ctr::NextToken(line);
  double v;
  // The controller's form is tried first, so a text that both locales accept is read with "." as
  // its decimal separator.
  if (TryStrToFloat(t, v, CtrLocale()) || TryStrToFloat(t, v, UserLocale())) return v;
  return def;
}

bool BoolToken(QString& line, bool def) {
  const QString t = TIn_Ctr::NextToken(line).trimmed();
  if (t == QLatin1String("1") || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t == QLatin1String("0") || t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  return def;
}

// The comparison is exact and case-sensitive, so callers upper-case the word before asking.
bool OneOf(const QString& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (word == QLatin1String(w)) return true;
  return false;
}

}  // namespace

// Cuts the first word off `line` and leaves the remainder there, so repeated calls walk through
// the arguments. Only the one space after the word goes with it: "RD  1 400" gives "RD" and leaves
// " 1 400", whose leading space the next call skips. At the end of the line the token is empty,
// which is what makes the callers use their defaults.
QString TIn_Ctr::NextToken(QString& line) {
  qsizetype i = 0;
  while (i < line.size() && line[i] == QLatin1Char(' ')) ++i;
  qsizetype j = line.indexOf(QLatin1Char(' '), i);
  QString token;
  if (j < 0) {
    token = line.mid(i);
    line.clear();
  } else {
    token = line.mid(i, j - i);
    line = line.mid(j + 1);
  }
  return token;
}

// The result is true on every path except #DATA, #DATB and #DATC, which pass on what Download
// returns. True therefore does not mean that the line was carried out: a missing owner, a lost
// sample or a break also gives true.
bool TIn_Ctr::Send(QString line) {
  env::Debug("TIn_Ctr.Send", QStringLiteral("called with: ") + MaskSecrets(line));
  if (bBreak) return true;
  TPseudoOwners& o = Owners;
  // The owner of the line, or a minor error naming the line when none is registered.
  auto owner = [this](auto* p, const QString& word) {
    if (!p) RecordMinorError(QStringLiteral("No owner for %1 registered: line ignored").arg(word));
    return p;
  };

  if (line.startsWith(QLatin1Char('#'))) {
    QString rest = line;
    // Only the command word is upper-cased. Arguments keep their case, so "UN", "BK" and "HD"
    // below match in capitals only.
    const QString word = NextToken(rest).toUpper();
    if (OneOf(word, {"#DATA", "#DATB", "#DATC"})) {
      const int curve = word == QLatin1String("#DATA") ? 1 : word == QLatin1String("#DATB") ? 2 : 3;
      if (auto* h = owner(o.RunData, word)) return h->Download(*this, curve);
      return true;
    }
    if (word == QLatin1String("#SAVE")) {
      const QString kind = NextToken(rest);
      if (kind == QLatin1String("UN") || kind == QLatin1String("BK")) {
        // `bSaveRD` governs only the UN and BK records, stored as curves 1 and 2. A record of
        // another kind goes out as curve 0 whatever the setting, and HD sets the flag passed to
        // AddRecord.
        if (RunSettings.bSaveRD) {
          Position.coCurveNo = kind == QLatin1String("UN") ? 1 : 2;
          if (auto* h = owner(o.RunData, word)) h->AddRecord(*this, false);
        }
      } else {
        Position.coCurveNo = 0;
        if (auto* h = owner(o.RunData, word)) h->AddRecord(*this, kind == QLatin1String("HD"));
      }
    } else if (word == QLatin1String("#APPEND")) {
      if (auto* h = owner(o.RunData, word)) h->AppendRecords(*this);
    } else if (word == QLatin1String("#WRITE")) {
      if (auto* h = owner(o.RunData, word)) h->WriteDataFile(*this);
    } else if (OneOf(word, {"#SUB_AB", "#SUB_BA", "#SWAP", "#SWAP_AC", "#SWAP_BC", "#CONCAT"})) {
      const TCurveOp op = word == QLatin1String("#SUB_AB")    ? TCurveOp::SubAB
                          : word == QLatin1String("#SUB_BA")  ? TCurveOp::SubBA
                          : word == QLatin1String("#SWAP")    ? TCurveOp::SwapAB
                          : word == QLatin1String("#SWAP_AC") ? TCurveOp::SwapAC
                          : word == QLatin1String("#SWAP_BC") ? TCurveOp::SwapBC
                                                              : TCurveOp::ConCat;
      if (auto* h = owner(o.RunData, word)) h->CurveArithmetic(*this, op);
    } else if (word == QLatin1String("#WLT")) {
      if (auto* h = owner(o.Waits, word)) h->WaitForTemp(*this, 1, RunSettings.nRaiseLiftTemp);
    } else if (word == QLatin1String("#RT")) {
      const int index = IntToken(rest, 1);
      const int limit = IntToken(rest, 100);
      if (auto* h = owner(o.Waits, word)) h->WaitForTemp(*this, index, limit);
    } else if (word == QLatin1String("#TF")) {
      if (auto* h = owner(o.Waits, word)) h->Thermal(*this);
    } else if (word == QLatin1String("#RS")) {
      // Needs no owner: the sender itself polls RS 3 and returns when the controller reports
      // completion or a break comes.
      WaitToComplete();
    } else if (word == QLatin1String("#RB") || word == QLatin1String("#CB")) {
      const int byte = IntToken(rest, 3);
      const int bit = IntToken(rest, 6);
      // Only the number 1 selects true. A bare "#RB" means byte 3, bit 6, state false.
      const bool state = IntToken(rest, 0) == 1;
      if (auto* h = owner(o.Waits, word)) {
        if (word == QLatin1String("#RB")) h->WaitForRS(*this, byte, bit, state);
        else h->CheckRS(*this, byte, bit, state);
      }
    } else if (word == QLatin1String("#FD")) {
      const QString light = NextToken(rest);
      const int disc = IntToken(rest, 1);
      // An empty light name has no first character to index, so a null QChar is passed instead.
      if (auto* h = owner(o.SingleGrain, word)) h->FindDisc(*this, light.isEmpty() ? QChar() : light[0], disc);
    } else if (word == QLatin1String("#SG") || word == QLatin1String("#SGLM")) {
      // The range test must come first because the position indexes `bLostSample`. For a lost
      // sample nothing is sent, and the zero point count keeps the previous measurement's count
      // from being taken for this one.
      if (Position.coPosition >= 1 && Position.coPosition <= kSamplePositions &&
          RunSettings.bLostSample[size_t(Position.coPosition)]) {
        Measurement.nCrtData = 0;
        return true;
      }
      auto* h = owner(o.SingleGrain, word);
      if (!h) return true;
      // Tokens must be taken in this order, grain and then light, because what is left in `rest`
      // becomes the tail of the controller command built below.
      Position.coGrain = IntToken(rest, 1);
      const QString light = NextToken(rest);
      const bool ramped = word == QLatin1String("#SGLM");
      if (!h->MoveToGrain(*this, light, ramped)) {
        Measurement.nCrtData = 0;
        return true;
      }
      // The rewritten line no longer starts with "#", so it passes the "%" block and reaches
      // ControllerCommand at the end. "#SG 5 G 1.5 100" becomes "PO G 1.5 100", and "#SGLM 5 G 1.5
      // 100" becomes "OS GR 1.5 100".
      line = ramped ? QStringLiteral("OS ") + light + QStringLiteral("R ") + rest
                    : QStringLiteral("PO ") + light + QLatin1Char(' ') + rest;
    } else if (word == QLatin1String("#INITGRAPH")) {
      const int points = IntToken(rest, 250);
      if (auto* h = owner(o.RunGraphs, word)) h->InitGraph(*this, points);
    } else if (word == QLatin1String("#ENDGRAPH")) {
      if (auto* h = owner(o.RunGraphs, word)) {
        if (LivePlotOn) h->endGraph(*this);
        else h->GraphArea(*this, 1);
      }
    } else if (word == QLatin1String("#GRAPH")) {
      if (auto* h = owner(o.RunGraphs, word)) h->GraphArea(*this, 1);
    } else if (word == QLatin1String("#ILLUM_IMAGE")) {
      if (auto* h = owner(o.EMCCD, word)) h->IllumImage(*this);
    }
    // "#LF" and any other word: nothing.
  }

  if (line.startsWith(QLatin1Char('%'))) {
    QString rest = line;
    const QString word = NextToken(rest).toUpper();
    if (word == QLatin1String("%XSPEC")) {
      // The arguments are positional and must be read in this order. "%XSPEC 10" alone gives a
      // time of 10, one point, zero voltage and current, no saving and gain 1.
      const double acqTime = FloatToken(rest, 1);
      const int points = IntToken(rest, 1);
      const double highVoltage = FloatToken(rest, 0);
      const double current = FloatToken(rest, 0);
      const bool save = BoolToken(rest, false);
      const int gain = IntToken(rest, 1);
      if (auto* h = owner(o.XRF, word)) h->XSpec(*this, acqTime, points, highVoltage, current, save, gain);
    } else if (word == QLatin1String("%CAM")) {
      if (auto* h = owner(o.SampleCamera, word)) h->Cam(*this);
    } else if (word == QLatin1String("%EMCCD")) {
      const QString sub = NextToken(rest);
      if (auto* h = owner(o.EMCCD, word)) h->EMCCD(*this, sub, rest);
    } else if (word == QLatin1String("%SPECT")) {
      const QString sub = NextToken(rest);
      if (auto* h = owner(o.Spectrometer, word)) h->Spect(*this, sub, rest);
    }
  }

  // `line` is tested again, not `word`, because #SG and #SGLM may have replaced it. An unknown "#"
  // or "%" word stops here and does not reach the controller.
  if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1Char('%'))) ControllerCommand(line);
  return true;
}

void TIn_Ctr::ControllerCommand(QString line) {
  // An empty line (an empty key of a command-definition file) sends nothing.
  if (line.trimmed().isEmpty()) return;
  // The status reads inside ReadQNError leave the parser in psIdle, so the state the caller had
  // set is put back afterwards.
  const int state = nCrtState;
  ReadQNError();
  nCrtState = state;

  QString rest = line;
  const QString mnemonic = NextToken(rest).toUpper();
  // Commands that return no points keep this zero; otherwise the count of the measurement before
  // would remain.
  Measurement.nCrtData = 0;
  if (OneOf(mnemonic, {"OS", "PO", "OP", "PU"})) {
    // The first argument, the light, plays no part in the timing; it is dropped so that the time
    // and the point count come next.
    NextToken(rest);
    const double t = FloatToken(rest, 0);
    const int n = IntToken(rest, 0);
    Measurement.nCrtData = n;
    if (n != 0) {
      Measurement.TPC = float(t / n);
      // The time-out follows the time of one point, not of the whole measurement: "OS B 100 10"
      // gives 10 per channel and a time-out of 40. Without points there is nothing to divide by,
      // so 1 and 30 are used.
      nTimeOut = int(Round(t / n)) + 30;
    } else {
      Measurement.TPC = 1.0f;
      nTimeOut = 30;
    }
  } else if (OneOf(mnemonic, {"TL", "TO"})) {
    const double a = FloatToken(rest, 0);
    const double r = FloatToken(rest, 0);
    const int n = IntToken(rest, 0);
    Measurement.nCrtData = n;
    // A rate of 0 has no duration: the channel time is unknown, as without points.
    if (n != 0 && r != 0) {
      // The duration is the first argument divided by the rate: "TL 500 5 250" lasts 100, which
      // gives 0.4 per channel and a time-out of 30.
      const double duration = a / r;
      Measurement.TPC = float(duration / n);
      nTimeOut = int(Round(duration / n)) + 30;
    } else {
      Measurement.TPC = 1.0f;
      nTimeOut = 30;
    }
  } else if (mnemonic == QLatin1String("RD")) {
    const int a = IntToken(rest, 0);
    const int b = IntToken(rest, 0);
    // Both ends count, so "RD 1 250" expects 250 values.
    Measurement.nCrtData = b - a + 1;
    nTimeOut = 60;
    nCrtState = psData;
  } else if (mnemonic == QLatin1String("DU")) {
    Measurement.DetNo = IntToken(rest, 1);
  }
  // The time is taken after the status reads, close to the actual sending. The data state must be
  // set before SendInt, so that the parser is already expecting points when the first one arrives.
  if (OneOf(mnemonic, {"OS", "PO", "OP", "TL", "TO", "PU"})) {
    Measurement.coMeasurementDateTime = Clock().Now();
    nCrtState = psData;
  }
  // These commands are stamped with their start time but return no points, so the parser state
  // stays as it was.
  if (OneOf(mnemonic, {"AI", "BI", "XI"})) Measurement.coMeasurementDateTime = Clock().Now();
  if (!bSilent) Log(QStringLiteral("  ") + line);
  SendInt(line);
}
