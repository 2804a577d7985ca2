#include "model/sequence/seq_class.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstring>
#include <exception>

#include "model/cells/basic.h"
#include "model/cells/cell_keys.h"
#include "model/cells/co_factory.h"
#include "model/cells/command.h"
#include "model/errors.h"
#include "model/store/file_progress.h"
#include "model/store/file_stamp.h"
#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/store/section.h"
#include "model/store/section_text.h"
#include "model/sequence/seq_setup.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {

const QString kSequence = QStringLiteral("Sequence");
const QString kSetContents = QStringLiteral("Set Contents");
const QString kCellContents = QStringLiteral("Cell Contents");
const QString kNumberOfCells = QStringLiteral("Number of Cells");

// The decimal text of a number as a view onto digits of its own: the list entries of a sequence
// are looked up by their numbers without making a string of each.
// The decimal digits of `n` at `at`; gives their end. (Mostly a small number: its digits at once.)
char* PutDigits(char* at, int n) {
  if (unsigned(n) < 10u) {
    *at = char('0' + n);
    return at + 1;
  }
  if (unsigned(n) < 100u) {
    at[0] = char('0' + n / 10);
    at[1] = char('0' + n % 10);
    return at + 2;
  }
  return std::to_chars(at, at + 11, n).ptr;
}

class TNumber {
public:
  explicit TNumber(int n) : nLength(int(PutDigits(sDigits, n) - sDigits)) {}
  operator QAnyStringView() const { return QLatin1String(sDigits, nLength); }

private:
  char sDigits[12];
  int nLength;
};

QString SetSection(int set) { return QStringLiteral("Set") + QString::number(set); }
// CellSection into `out`, which keeps its room when no one else holds its text.
void SetCellSection(QString& out, int run, int set) {
  // (Mostly runs and sets below 100: their digits put at once, as units.)
  if (unsigned(run) - 1u < 99u && unsigned(set) - 1u < 99u) {
    const qsizetype n = 9 + (run >= 10) + (set >= 10);
    if (out.size() != n) out.resize(n);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const auto digits = [&](char16_t* at, int v) {
      if (v >= 10) *at++ = char16_t(u'0' + v / 10);
      *at++ = char16_t(u'0' + v % 10);
      return at;
    };
    d[0] = u'C';
    d[1] = u'e';
    d[2] = u'l';
    d[3] = u'l';
    d[4] = u'(';
    char16_t* at = digits(d + 5, run);
    *at++ = u',';
    at = digits(at, set);
    *at = u')';
    return;
  }
  char text[32];
  std::memcpy(text, "Cell(", 5);
  char* at = std::to_chars(text + 5, text + 16, run).ptr;
  *at++ = ',';
  at = std::to_chars(at, text + 28, set).ptr;
  *at++ = ')';
  const qsizetype n = at - text;
  if (out.size() != n) out.resize(n);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  for (qsizetype i = 0; i < n; ++i) d[i] = char16_t(static_cast<unsigned char>(text[i]));
}
QString CellSection(int run, int set) {
  char text[32] = "Cell(";
  char* at = std::to_chars(text + 5, text + 16, run).ptr;
  *at++ = ',';
  at = std::to_chars(at, text + 28, set).ptr;
  *at++ = ')';
  QString out(at - text, Qt::Uninitialized);
  QChar* d = out.data();
  for (const char* c = text; c < at; ++c) *d++ = QLatin1Char(*c);
  return out;
}

const QRegularExpression& SetName() {
  static const QRegularExpression re(QStringLiteral("^Set(\\d{1,3})$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}
const QRegularExpression& CellName() {
  static const QRegularExpression re(QStringLiteral("^Cell\\((\\d{1,3}),(\\d{1,3})\\)$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}
// Any name that looks like one of the sequence's own set or cell sections, in or out of range.
const QRegularExpression& OwnSection() {
  static const QRegularExpression re(QStringLiteral("^(Set\\d+|Cell\\(\\d+,\\d+\\))$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

bool IsAscii(QStringView s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The decimal digits at `at` of `s` (at least one, at most `most`; 0 for no limit) as a number,
// `at` moved past them; -1 when there are none or too many.
int Digits(QStringView s, qsizetype& at, int most) {
  const qsizetype from = at;
  long long n = 0;
  while (at < s.size() && s[at] >= u'0' && s[at] <= u'9') {
    if (n < 1000000000) n = n * 10 + (s[at].unicode() - u'0');
    ++at;
  }
  const qsizetype count = at - from;
  if (count == 0 || (most > 0 && count > most)) return -1;
  return int(std::min<long long>(n, 1000000000));
}

// The set number of a name "Set" + 1 to `most` digits (letter case ignored), else -1; a name with
// other than ASCII characters goes through the pattern.
int SetNumber(QStringView name, int most) {
  if (!IsAscii(name)) return -2;
  if (name.size() < 4 || (name[0].unicode() | 0x20) != u's' || (name[1].unicode() | 0x20) != u'e' ||
      (name[2].unicode() | 0x20) != u't')
    return -1;
  qsizetype at = 3;
  const int j = Digits(name, at, most);
  return at == name.size() ? j : -1;
}

// Run and set of a name "Cell(" + r + "," + s + ")", each 1 to `most` digits; false otherwise.
bool CellNumbers(QStringView name, int most, int& r, int& s) {
  // (ASCII letters alone match their other case with bit 0x20 set.)
  if (name.size() < 9 || (name[0].unicode() | 0x20) != u'c' || (name[1].unicode() | 0x20) != u'e' ||
      (name[2].unicode() | 0x20) != u'l' || (name[3].unicode() | 0x20) != u'l' || name[4] != u'(')
    return false;
  qsizetype at = 5;
  r = Digits(name, at, most);
  if (r < 0 || at >= name.size() || name[at] != u',') return false;
  ++at;
  s = Digits(name, at, most);
  return s >= 0 && at + 1 == name.size() && name[at] == u')';
}

// A set or cell section name of the sequence, with its numbers (each 1 to 3 digits).
bool MatchSetName(const QString& name, int& j) {
  if (IsAscii(name)) {
    j = SetNumber(name, 3);
    return j >= 0;
  }
  const auto match = SetName().match(name);
  j = match.hasMatch() ? match.captured(1).toInt() : 0;
  return match.hasMatch();
}

bool MatchCellName(const QString& name, int& r, int& s) {
  if (IsAscii(name)) return CellNumbers(name, 3, r, s);
  const auto match = CellName().match(name);
  r = match.hasMatch() ? match.captured(1).toInt() : 0;
  s = match.hasMatch() ? match.captured(2).toInt() : 0;
  return match.hasMatch();
}

// The sections a sequence write replaces, by their case-folded names: the lists, and any name
// that looks like one of its set or cell sections.
bool OwnFoldedSection(QStringView folded) {
  const qsizetype n = folded.size();
  if (n == 0) return false;
  if (!IsAscii(folded)) return OwnSection().match(folded.toString()).hasMatch();
  // (Folded: the letters are small.)
  const char16_t* const c = reinterpret_cast<const char16_t*>(folded.utf16());
  const auto digits = [&](qsizetype& i) {
    const qsizetype from = i;
    while (i < n && unsigned(c[i]) - u'0' <= 9u) ++i;
    return i > from;
  };
  qsizetype i = 0;
  if (c[0] == u's') {
    if (n == 12 && folded == QStringView(u"set contents", 12)) return true;
    if (n < 4 || c[1] != u'e' || c[2] != u't') return false;
    i = 3;
    return digits(i) && i == n;
  }
  if (c[0] != u'c') return false;
  if (n == 13 && folded == QStringView(u"cell contents", 13)) return true;
  if (n < 9 || c[1] != u'e' || c[2] != u'l' || c[3] != u'l' || c[4] != u'(') return false;
  i = 5;
  if (!digits(i) || i >= n || c[i] != u',') return false;
  ++i;
  return digits(i) && i + 1 == n && c[i] == u')';
}

// The header lines of a sequence file's text that have no closing "]" ("line 7: ..."), and
// whether a [Sequence] section header is among its lines.
QStringList MangledHeaders(const QByteArray& text, bool* hasSequence) {
  QStringList out;
  if (hasSequence) *hasSequence = false;
  int number = 0;
  for (QByteArray line : text.split('\n')) {
    ++number;
    if (line.endsWith('\r')) line.chop(1);
    if (!line.startsWith('[')) continue;
    const qsizetype close = line.indexOf(']');
    if (close < 0) {
      out << QStringLiteral("line %1: the section header \"%2\" has no closing \"]\"")
                 .arg(number)
                 .arg(QString::fromLatin1(line.left(60)));
      continue;
    }
    if (hasSequence && QString::fromLatin1(line.mid(1, close - 1)).compare(kSequence, Qt::CaseInsensitive) == 0)
      *hasSequence = true;
  }
  return out;
}

// Why a file whose [Sequence] "Version" is `version` (0: none) is no sequence file this reader
// reads.
QString WhyNotASequence(const QByteArray& text, int version) {
  if (text.trimmed().isEmpty()) return QStringLiteral("the file is empty");
  if (text.contains('\0')) return QStringLiteral("it is not a sequence file (it holds binary data, not text)");
  bool hasSequence = false;
  const QStringList mangled = MangledHeaders(text, &hasSequence);
  if (!hasSequence) {
    if (!mangled.isEmpty()) return mangled.first();
    return QStringLiteral("it is not a sequence file (it has no [Sequence] section)");
  }
  if (version == 0) return QStringLiteral("its [Sequence] section has no Version");
  return QStringLiteral("its version %1 cannot be read (only versions 2 and 3)").arg(version);
}

bool KindIn(const TpxCO* co, std::initializer_list<int> kinds) {
  return co && std::find(kinds.begin(), kinds.end(), co->ID) != kinds.end();
}

// The light source of a measurement command or an illumination; -1 for other cells.
int LightSourceOf(const TpxCO* co) {
  if (auto* c = dynamic_cast<const TpxCommand*>(co)) return c->LightSource;
  if (auto* i = dynamic_cast<const TpxIllum*>(co)) return i->LightSource;
  return -1;
}

// A raw-lines cell, or a user-defined command whose section of the user's command file, holds
// an attachment line ("%...").
bool HasAttachmentLine(const TpxCO* co) {
  QStringList lines;
  if (auto* b = dynamic_cast<const TpxBasic*>(co)) lines = b->lstBasics;
  else if (auto* u = dynamic_cast<const TpxUserDef*>(co))
    TpxCO::Derive(lines, UserCommandFilePath(), "UserDef" + QString::number(u->CommandNumber));
  else
    return false;
  return std::any_of(lines.begin(), lines.end(),
                     [](const QString& l) { return l.trimmed().startsWith(QLatin1Char('%')); });
}

bool PhotonTimerOf(const TpxCO* co) {
  if (auto* p = dynamic_cast<const TpxPOSL*>(co)) return p->PTenabled;
  if (auto* c = dynamic_cast<const TpxCPOSL*>(co)) return c->PTenabled;
  return false;
}

// The temperature UsesTempAbove looks at; false when the cell has none.
bool TemperatureOf(const TpxCO* co, float& t) {
  switch (co->ID) {
    case pxKind::TL:
    case pxKind::TOL:
      t = static_cast<const TpxCommand*>(co)->High;
      return true;
    case pxKind::OSL:
    case pxKind::POSL:
    case pxKind::RampOSL:
    case pxKind::SGOSL:
    case pxKind::SGLMOSL:
    case pxKind::TRPOSL:
      t = static_cast<const TpxCommand*>(co)->Temperature;
      return true;
    case pxKind::PreHeat:
      t = static_cast<const TpxPreHeat*>(co)->An_Temp;
      return true;
    case pxKind::Illum:
      t = static_cast<const TpxIllum*>(co)->An_Temp;
      return true;
    case pxKind::SetTemp:
      t = static_cast<const TpxSetTemp*>(co)->An_Temp;
      return true;
    case pxKind::Irrad:
      t = static_cast<const TpxIrrad*>(co)->An_Temp;
      return true;
    default:
      return false;
  }
}

}  // namespace

TpxSeqClass::TpxSeqClass()
    : coInitialise(std::make_unique<TpxInitialise>()),
      coFinalise(std::make_unique<TpxFinalise>()),
      SeqOptions(std::make_unique<TpxSeqOptions>()) {
  ClearPositionArrays();
}

TpxSeqClass::~TpxSeqClass() = default;

std::unique_ptr<TpxSeqClass> TpxSeqClass::NewInstance() const {
  return std::make_unique<TpxSeqClass>();
}

// ---- grid -------------------------------------------------------------------------------------

TpxDiaClass* TpxSeqClass::Obj(int run, int set) const {
  if (run == 0) return SetOptions(set);
  return Cell(run, set);
}

TpxCO* TpxSeqClass::Cell(int run, int set) const {
  if (run < 1 || run > kMaxRuns || set < 1 || set > kMaxSets) return nullptr;
  return Cells[size_t(run)][size_t(set)].get();
}

TpxSetOptions* TpxSeqClass::SetOptions(int set) const {
  if (set < 1 || set > kMaxSets) return nullptr;
  return Sets[size_t(set)].get();
}

void TpxSeqClass::SetCell(int run, int set, std::unique_ptr<TpxCO> co) {
  if (run < 1 || run > kMaxRuns || set < 1 || set > kMaxSets)
    throw ERangeError(("No cell at run " + QString::number(run) + ", set " + QString::number(set))
                          .toStdString());
  Cells[size_t(run)][size_t(set)] = std::move(co);
}

void TpxSeqClass::SetSetOptions(int set, std::unique_ptr<TpxSetOptions> options) {
  if (set < 1 || set > kMaxSets)
    throw ERangeError(("No set " + QString::number(set)).toStdString());
  Sets[size_t(set)] = std::move(options);
}

void TpxSeqClass::ClearGrid() {
  for (auto& s : Sets) s.reset();
  for (auto& row : Cells)
    for (auto& c : row) c.reset();
}

// ---- file -------------------------------------------------------------------------------------

bool TpxSeqClass::WrittenStillThere() const {
  TFileStamp now;
  if (Written.sPath.isEmpty() || Written.sPath != SEQFile || !Stamp(SEQFile, now) || !(now == Written.Stamp))
    return false;
  // (A change within the same tick of the file system's clock: the other sections are read back.)
  QByteArray head;
  return ReadFileHead(SEQFile, Written.Head.size(), &head) == TReadFile::rfOk && head == Written.Head;
}

void TpxSeqClass::WriteToFile() {
  // The sequence's own lists and sections are left out of the old file, so a sequence with fewer
  // sets or cells than the file it replaces leaves none of the old ones behind. Every other
  // section stays. The file this sequence wrote last, unchanged since, holds the other sections
  // in the text before its own, which is all of it that is read.
  const QString path = SEQFile;  // (the file written, whatever events do meanwhile)
  const std::unique_ptr<TpxSection> kept = WrittenStillThere()
                                               ? std::make_unique<TpxSection>(path, OwnFoldedSection, Written.Head)
                                               : std::make_unique<TpxSection>(path, OwnFoldedSection);
  Written = TWritten();
  TpxSection& store = *kept;

  // The sequence options, among the file's other sections.
  store.WriteInteger(kSequence, "Version", 3);
  SeqOptions->TFWrite(store, kSequence);
  // The sequence's own sections, which the store left out, are all new to it and come after its
  // sections, in the order in which the writes below first name them: they go straight into the
  // file. Each list is written whole before the sections it names, which gives the order of writing
  // each entry beside its section: the list is named by its first entry, before the first section.
  TProgressShown shown;
  QByteArray head;
  store.WriteFile([&](TSectionText& own) {
    // The sets.
    int n = 0;
    for (int j = 1; j <= kMaxSets; ++j)
      if (SetOptions(j)) own.WriteString(kSetContents, TNumber(++n), SetSection(j));
    for (int j = 1; j <= kMaxSets; ++j) {
      TpxSetOptions* set = SetOptions(j);
      if (!set) continue;
      const QString sec = SetSection(j);
      own.WriteInteger(sec, "Command", pxKind::SetOptions);
      own.WriteString(sec, "Text", set->Name);
      set->TFWrite(own, sec);
    }
    // The cells: their list, its count, then their sections. Which cells there are is taken
    // once, before any is written (one bit for each place of the grid, set by set).
    std::bitset<size_t(kMaxSets) * size_t(kMaxRuns)> listed;
    int m = 0;
    for (int s = 1; s <= kMaxSets; ++s)
      for (int r = 1; r <= kMaxRuns; ++r)
        if (Cell(r, s)) {
          listed.set(size_t(s - 1) * kMaxRuns + size_t(r - 1));
          ++m;
        }
    const auto eachListed = [&](const auto& f) {
      for (int s = 1; s <= kMaxSets; ++s)
        for (int r = 1; r <= kMaxRuns; ++r)
          if (listed.test(size_t(s - 1) * kMaxRuns + size_t(r - 1))) f(r, s);
    };
    QString sec;
    int i = 0;
    eachListed([&](int r, int s) {
      SetCellSection(sec, r, s);
      own.WriteString(kCellContents, TNumber(++i), sec);
    });
    own.WriteInteger(kCellContents, kNumberOfCells, m);
    TFileProgress& progress = FileProgress();
    const int step = std::max(1, progress.GetStepSize(std::max(m, 1), 1.0f, true));
    int counter = 0;
    eachListed([&](int r, int s) {
      SetCellSection(sec, r, s);
      TpxCO* co = Cell(r, s);
      if (!co) {
        // (Gone while the progress window let events run: listed, so it is written as a cell of
        // no kind, which reading passes over.)
        own.WriteInteger(sec, "Command", 0);
        return;
      }
      own.WriteInteger(sec, "Command", co->ID);
      own.WriteString(sec, "Text", co->Name);
      co->TFWrite(own, sec);
      if (++counter >= step) {
        progress.StepIt();
        progress.ProcessMessages();
        counter = 0;
      }
    });
  }, &head);
  TWritten written;
  if (Stamp(path, written.Stamp)) {
    written.sPath = path;
    written.Head = head;
    Written = std::move(written);
  }
  Changed = false;
}

bool TpxSeqClass::ReadFromFile() {
  TProgressShown shown;
  ClearGrid();
  ReadWarnings.clear();
  ReadProblems.clear();
  ReadError.clear();
  try {
    TpxSection store(SEQFile);
    const int version = store.ReadInteger(kSequence, "Version", 0);
    if (version != 2 && version != 3) {
      // Why not, from the text itself (as long as the file is; the store read all of it too).
      QByteArray text;
      ReadFileBounded(SEQFile, TpxSection::kMaxFileBytes, &text);
      ReadError = QFile::exists(SEQFile) ? WhyNotASequence(text, version) : QStringLiteral("the file does not exist");
      return false;
    }
    ReadProblems << store.UnclosedHeaders;
    SeqOptions->TFRead(store, kSequence);

    // Sets.
    const auto readSet = [&](int j, const QString& sec) {
      if (store.ReadInteger(sec, "Command", 0) == 0) return;
      auto set = std::make_unique<TpxSetOptions>();
      set->TFRead(store, sec);
      set->Name = store.ReadString(sec, "Text", QString());
      if (const QString why = set->GetInterval(set->SampleInterval, false); !why.isEmpty())
        ReadProblems << sec + ": SampleInterval \"" + set->SampleInterval + "\": " + why;
      Sets[size_t(j)] = std::move(set);
    };
    if (store.ValueExists(kSetContents, "1")) {
      for (int n = 1; store.ValueExists(kSetContents, TNumber(n)); ++n) {
        const QString sec = store.ReadString(kSetContents, TNumber(n), QString());
        int j = 0;
        if (!MatchSetName(sec, j)) j = 0;
        if (j < 1 || j > kMaxSets) {
          ReadWarnings << "set \"" + sec + "\" (entry " + QString::number(n) + ")";
          continue;
        }
        if (!store.SectionExists(sec))
          ReadProblems << "set \"" + sec + "\" (entry " + QString::number(n) + ") has no section";
        readSet(j, sec);
      }
    } else {
      for (int j = 1; j <= kMaxSets; ++j)
        if (store.SectionExists(SetSection(j))) readSet(j, SetSection(j));
    }

    // Cells.
    TFileProgress& progress = FileProgress();
    const bool counted = store.ValueExists(kCellContents, kNumberOfCells);
    // A count that is no number is named once, below, not also as an unreadable integer.
    int numberOfCells = -1;
    if (counted) {
      const QString countText = store.ReadString(kCellContents, kNumberOfCells, QString());
      if (!TryStrToInt(countText, numberOfCells)) numberOfCells = 0;
      bool number = false;
      const int count = countText.trimmed().toInt(&number);
      int listed = 0;
      while (store.ValueExists(kCellContents, TNumber(listed + 1))) ++listed;
      if (!number || count < 0)
        ReadProblems << "[" + kCellContents + "] " + kNumberOfCells + " \"" + countText + "\" is not a number of cells";
      else if (count != listed)
        ReadProblems << QStringLiteral("[%1] lists %2 cell(s), but its %3 is %4").arg(kCellContents).arg(listed).arg(kNumberOfCells).arg(count);
    }
    const int step =
        std::max(1, progress.GetStepSize(std::clamp(numberOfCells, 1, 10000), 0.6f, false));
    int counter = 0;
    qint64 rawLines = 0;  // lines asked for by the command-line cells so far
    const auto readCell = [&](int r, int s, const QString& sec) {
      // A cell section without its kind (the key lost or misspelt) would drop the cell without a
      // word and the sequence would run without it.
      if (store.SectionExists(sec) && !store.ValueExists(sec, "Command")) {
        ReadProblems << "cell \"" + sec + "\" has no \"Command\" key, so its kind is not known";
        return;
      }
      const int code = store.ReadInteger(sec, "Command", 0);
      if (code == 0) return;
      if (code == pxKind::Basic) {
        const int n = store.ReadInteger(sec, "Lines", 0);
        rawLines += std::max(n, 0);
        if (rawLines > TpxBasic::nMaxSequenceLines)
          throw ERangeError(QString("its command-line cells ask for more than %1 lines in all (section %2 "
                                    "asks for %3, %4 so far)")
                                .arg(TpxBasic::nMaxSequenceLines)
                                .arg(sec)
                                .arg(n)
                                .arg(rawLines)
                                .toStdString());
      }
      std::unique_ptr<TpxCO> co = CreateCO(code);
      if (!co) {
        ReadWarnings << "cell \"" + sec + "\" of unknown kind " + QString::number(code);
        return;
      }
      co->TFRead(store, sec);
      co->Name = store.ReadString(sec, "Text", QString());
      Cells[size_t(r)][size_t(s)] = std::move(co);
      if (++counter >= step) {
        progress.StepIt();
        progress.ProcessMessages();
        counter = 0;
      }
    };
    if (store.ValueExists(kCellContents, "1")) {
      for (int m = 1; (!counted || m <= numberOfCells) &&
                      store.ValueExists(kCellContents, TNumber(m));
           ++m) {
        const QString sec = store.ReadString(kCellContents, TNumber(m), QString());
        int r = 0, s = 0;
        if (!MatchCellName(sec, r, s)) r = s = 0;
        if (r < 1 || r > kMaxRuns || s < 1 || s > kMaxSets) {
          ReadWarnings << "cell \"" + sec + "\" (entry " + QString::number(m) + ")";
          continue;
        }
        if (!store.SectionExists(sec))
          ReadProblems << "cell \"" + sec + "\" (entry " + QString::number(m) + ") has no section";
        readCell(r, s, sec);
      }
    } else {
      for (int s = 1; s <= kMaxSets; ++s)
        for (int r = 1; r <= kMaxRuns; ++r)
          if (store.SectionExists(CellSection(r, s))) readCell(r, s, CellSection(r, s));
    }
    // Whole numbers that are none read as their defaults: a "Command" so read drops its cell or
    // set, any other key leaves the cell with a value the file does not hold.
    ReadProblems << store.NotWholeNumbers;
  } catch (const std::exception& e) {
    ClearGrid();
    ReadError = QString::fromUtf8(e.what());
    ShowError("The sequence file \"" + SEQFile + "\" cannot be read: " + ReadError);
    return false;
  }
  if (!ReadWarnings.isEmpty())
    MessageDlg("The sequence file \"" + SEQFile + "\" names sets or cells that cannot be used; " +
                   "they were skipped: " + ReadWarnings.join(", ") + ".",
               TMsgDlgType::mtWarning, mbOK, mbOK);
  Changed = false;
  return true;
}

// ---- walk -------------------------------------------------------------------------------------

TpxCO* TpxSeqClass::CurrentCo() const {
  if (nRun == 0 && nSet == 0) return coInitialise.get();
  if (nRun == 101 && nSet == 101) return coFinalise.get();
  return Cell(nRun, nSet);
}

namespace {
bool PositionOk(int p) { return p >= 1 && p <= kSamplePositions; }
}  // namespace

float TpxSeqClass::LastDose() const { return PositionOk(nSample) ? fLastDose[size_t(nSample)] : 0; }
QDateTime TpxSeqClass::LastDoseTime() const {
  return PositionOk(nSample) ? fLastDoseTime[size_t(nSample)] : QDateTime();
}
void TpxSeqClass::SetLastDoseTime(const QDateTime& t) {
  if (PositionOk(nSample)) fLastDoseTime[size_t(nSample)] = t;
}
uint8_t TpxSeqClass::LastDoseType() const {
  return PositionOk(nSample) ? byLastDoseType[size_t(nSample)] : 0;
}
float TpxSeqClass::LastPreheatTemperature() const {
  return PositionOk(nSample) ? fLastTemp[size_t(nSample)] : 0;
}
float TpxSeqClass::LastPreheatTime() const {
  return PositionOk(nSample) ? fLastTime[size_t(nSample)] : 0;
}

void TpxSeqClass::ClearPositionArrays() {
  fLastDose.fill(0);
  fLastDoseTime.fill(QDateTime());
  byLastDoseType.fill(0);
  fLastTemp.fill(0);
  fLastTime.fill(0);
  SampleLost.fill(false);
}

int TpxSeqClass::NextPosition(int set, int after) const {
  const TpxSetOptions* options = SetOptions(set);
  if (!options) return -1;
  for (int p = std::max(after, 0) + 1; p <= kSamplePositions; ++p)
    if (options->SampleSet[size_t(p)] && !SampleLost[size_t(p)]) return p;
  return -1;
}

void TpxSeqClass::InitialiseInstrument() {
  TTranslationState::Current().ResetNitrogen();
  nRun = 0;
  nSet = 0;
  ClearPositionArrays();
}

void TpxSeqClass::ReInitialiseInstrument(int Mode) {
  if (Mode == 0) {
    ResumeRun = nRun;
    ResumeSet = nSet;
    nRun = 0;
    nSet = 0;
  } else if (Mode == 1) {
    nRun = ResumeRun;
    nSet = ResumeSet;
  }
}

void TpxSeqClass::FinaliseInstrument() {
  nRun = 101;
  nSet = 101;
}

void TpxSeqClass::EndWalk() {
  nRun = -1;
  nSet = -1;
  nSample = -1;
  bEOF = true;
}

void TpxSeqClass::NextCommandCellsOuter() {
  int r = nRun, s = nSet;
  for (;;) {
    if (++s > kMaxSets) {
      s = 1;
      ++r;
    }
    if (r > kMaxRuns || r < 1) {
      EndWalk();
      return;
    }
    if (Cell(r, s)) {
      nRun = r;
      nSet = s;
      return;
    }
  }
}

void TpxSeqClass::NextCommandSamplesOuter() {
  for (;;) {
    if (nSet < 1 || nSet > kMaxSets) {
      EndWalk();
      return;
    }
    if (!PositionOk(nSample)) {
      // The set's first position; a set without one is passed.
      nSample = NextPosition(nSet, 0);
      nRun = 0;
      if (nSample < 0) {
        ++nSet;
        continue;
      }
    }
    if (++nRun > kMaxRuns) {
      nSample = NextPosition(nSet, nSample);
      nRun = 0;
      if (nSample < 0) ++nSet;
      continue;
    }
    if (Cell(nRun, nSet)) return;
  }
}

void TpxSeqClass::NextCommand() {
  if (bEOF) return;
  if (Run1())
    NextCommandSamplesOuter();
  else
    NextCommandCellsOuter();
}

bool TpxSeqClass::NextOperationIsADifferentCell() {
  if (bEOF) return false;
  if (Run1()) {
    const int r = nRun, s = nSet, p = nSample;
    const bool eof = bEOF;
    NextCommand();
    const bool different = bEOF || nRun != r || nSet != s;
    nRun = r;
    nSet = s;
    nSample = p;
    bEOF = eof;
    return different;
  }
  return NextPosition(nSet, nSample) < 0;
}

void TpxSeqClass::RecordPosition() {
  if (!PositionOk(nSample)) return;
  const size_t p = size_t(nSample);
  TpxCO* co = CurrentCo();
  if (!co) return;
  if (auto* irr = dynamic_cast<TpxIrrad*>(co)) {
    fLastDose[p] = irr->Irr_Time;
    fLastDoseTime[p] = Clock().Now();
    byLastDoseType[p] = irr->Irr_Type;
  } else if (co->ID == pxKind::RL) {
    fLastDose[p] = static_cast<TpxCommand*>(co)->High;
    fLastDoseTime[p] = Clock().Now();
    byLastDoseType[p] = 0;
  } else if (auto* ph = dynamic_cast<TpxPreHeat*>(co)) {
    fLastTemp[p] = ph->An_Temp;
    fLastTime[p] = ph->An_Time;
  }
}

void TpxSeqClass::First() {
  nSample = -1;
  bEOF = false;
  tempbFlowFromPrevious = false;
  ClearPositionArrays();
  if (Run1()) {
    nSet = 1;
    nRun = 0;
    NextCommandSamplesOuter();
  } else {
    nRun = 1;
    nSet = 0;
    NextCellWithPositions();
  }
  if (!bEOF) {
    RecordPosition();
    // The first cell of a walk has no previous cell whose flow it could carry on (a flag left
    // from an earlier walk would otherwise stay).
    if (TpxCO* co = CurrentCo()) co->Nitrogen.bFlowFromPrevious = false;
  }
}

// Cells-outer: on to the next cell whose set has a position, taking its first position.
void TpxSeqClass::NextCellWithPositions() {
  for (;;) {
    NextCommandCellsOuter();
    if (bEOF) return;
    nSample = NextPosition(nSet, 0);
    if (nSample > 0) return;
  }
}

void TpxSeqClass::NextSample() {
  if (bEOF) return;
  if (NextOperationIsADifferentCell()) {
    const TpxCO* co = CurrentCo();
    tempbFlowFromPrevious =
        co && !co->Nitrogen.bStop && (co->Nitrogen.bFlowFromPrevious || co->Nitrogen.snFlow == 2);
  }
  if (Run1()) {
    if (PositionOk(nSample) && SampleLost[size_t(nSample)]) {
      nSample = NextPosition(nSet, nSample);
      if (nSample < 0) ++nSet;
      nRun = 0;
    }
    NextCommandSamplesOuter();
  } else {
    const int p = NextPosition(nSet, nSample);
    if (p > 0) {
      nSample = p;
    } else {
      NextCellWithPositions();
    }
  }
  if (!bEOF) {
    RecordPosition();
    if (TpxCO* co = CurrentCo()) co->Nitrogen.bFlowFromPrevious = tempbFlowFromPrevious;
  }
}

// ---- checks -----------------------------------------------------------------------------------

bool TpxSeqClass::InValidSequence(int& Run, int& Set) const {
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s)
      if (Cell(r, s) && !SetOptions(s)) {
        Run = r;
        Set = s;
        return true;
      }
  Run = 0;
  Set = 0;
  return false;
}

namespace {
template <size_t N>
int PositionOf(const std::array<uint16_t, N>& ids, int count, int ID) {
  for (int i = 1; i <= count; ++i)
    if (ids[size_t(i)] == ID) return i;
  return 0;
}
}  // namespace

int TpxSeqClass::GetFlt1Pos(int ID) { return PositionOf(SequenceSetup().unFlt1ID, 4, ID); }
int TpxSeqClass::GetFlt2Pos(int ID) { return PositionOf(SequenceSetup().unFlt2ID, 4, ID); }
int TpxSeqClass::GetDetPos(int ID) {
  const TSequenceSetup setup = SequenceSetup();
  for (int i = 1; i <= 3; ++i)
    if (setup.nDetID[size_t(i)] == ID) return i;
  return 0;
}

bool TpxSeqClass::FiltersAvailable(int& Run, int& Set) const {
  const TSequenceSetup setup = SequenceSetup();
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s) {
      const TpxCO* co = Cell(r, s);
      if (!KindIn(co, {6, 7, 8, 18, 19, 20, 23, 28, 31})) continue;
      auto* c = dynamic_cast<const TpxCommand*>(co);
      if (!c) continue;
      if (PositionOf(setup.unFlt1ID, 4, c->Flt1) == 0 || PositionOf(setup.unFlt2ID, 4, c->Flt2) == 0) {
        Run = r;
        Set = s;
        return false;
      }
    }
  return true;
}

bool TpxSeqClass::DetectorsAvailable(std::array<bool, 3>& Used) const {
  Used.fill(false);
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s) {
      const TpxCO* co = Cell(r, s);
      if (!KindIn(co, {6, 7, 8, 18, 19, 20, 21, 28, 31})) continue;
      auto* c = dynamic_cast<const TpxCommand*>(co);
      if (!c) continue;
      const int pos = GetDetPos(c->DUnit);
      if (pos == 0) return false;
      Used[size_t(pos - 1)] = true;
    }
  return true;
}

bool TpxSeqClass::LFDcombAllowed(int LightSource, int Flt1, int Flt2, int DUnit) {
  const TSequenceSetup setup = SequenceSetup();
  const int count = std::min(setup.nValidComb, 50);
  if (count < 1) return false;
  const auto fits = [](int entry, int value) { return entry == -1 || entry == value; };
  for (int i = 1; i <= count; ++i) {
    const TSeqValidComb& c = setup.ValidComb[size_t(i)];
    if (c.bChecked && fits(c.nLightSource, LightSource) && fits(c.snFlt1ID, Flt1) &&
        fits(c.snFlt2ID, Flt2) && fits(c.nDetID, DUnit))
      return true;
  }
  return false;
}

bool TpxSeqClass::LFDcombsAllowed(int& Run, int& Set) const {
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s) {
      const TpxCO* co = Cell(r, s);
      if (!KindIn(co, {7, 8, 18, 19, 20, 23, 31})) continue;
      auto* c = dynamic_cast<const TpxCommand*>(co);
      if (!c) continue;
      if (!LFDcombAllowed(c->LightSource, c->Flt1, c->Flt2, c->DUnit)) {
        Run = r;
        Set = s;
        return false;
      }
    }
  return true;
}

// ---- counts and queries -----------------------------------------------------------------------

int TpxSeqClass::NumberOfSamplesInSet(int Set) const {
  const TpxSetOptions* set = SetOptions(Set);
  return set ? set->Count() : 0;
}

int TpxSeqClass::NumberOfCellOperations() const {
  int n = 0;
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s)
      if (Cell(r, s)) n += NumberOfSamplesInSet(s);
  return n;
}

bool TpxSeqClass::SeqNotEmpty() const {
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s)
      if (Cell(r, s)) return true;
  return false;
}

bool TpxSeqClass::UsesTLwithZeroChannels() {
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s) {
      TpxCO* co = Cell(r, s);
      if (!co) continue;
      co->ToLowLevel(0);
      for (const QString& line : co->QNLL) {
        const QStringList fields = line.split(u' ');
        if (fields.size() >= 4 && fields[0] == u"TL" && fields[3] == u"0") return true;
      }
    }
  return false;
}

#define PX_ANY_CELL(cond)                                 \
  for (int r = 1; r <= kMaxRuns; ++r)                     \
    for (int s = 1; s <= kMaxSets; ++s) {                 \
      const TpxCO* co = Cell(r, s);                       \
      if (co && (cond)) return true;                      \
    }                                                     \
  return false;

bool TpxSeqClass::UsesNonIRLightSource() const {
  PX_ANY_CELL(KindIn(co, {7, 8, 9, 11, 18, 19, 21, 23, 31}) && LightSourceOf(co) != 0 &&
              LightSourceOf(co) != 2 && LightSourceOf(co) != 3 && LightSourceOf(co) != 7)
}
bool TpxSeqClass::UsesBlueLEDs() const {
  PX_ANY_CELL(KindIn(co, {7, 8, 9, 11, 18, 23}) && LightSourceOf(co) == 4)
}
bool TpxSeqClass::UsesGreenStimulation() const {
  PX_ANY_CELL(KindIn(co, {7, 8, 9, 11, 23}) && LightSourceOf(co) == 1)
}
bool TpxSeqClass::UsesContinuousWave() const { PX_ANY_CELL(KindIn(co, {7, 9, 18})) }
bool TpxSeqClass::UsesPhotonTimer() const { PX_ANY_CELL(KindIn(co, {23, 31}) && PhotonTimerOf(co)) }
// TL, OSL and TOL cells select a camera or spectrometer section by their detection unit.
bool TpxSeqClass::UsesEMCCD() const {
  PX_ANY_CELL(KindIn(co, {6, 7, 8}) && static_cast<const TpxCommand*>(co)->EMCCDUnit())
}
bool TpxSeqClass::UsesSpectrometer() const {
  PX_ANY_CELL(KindIn(co, {6, 7, 8}) && static_cast<const TpxCommand*>(co)->SpectrometerUnit())
}
bool TpxSeqClass::UsesAttachmentLines() const { PX_ANY_CELL(HasAttachmentLine(co)) }
bool TpxSeqClass::UsesDataFolder() const {
  return UsesXRF() || UsesPhoto() || UsesEMCCD() || UsesSpectrometer() || UsesAttachmentLines();
}
bool TpxSeqClass::UsesBleachingUnit() const { PX_ANY_CELL(KindIn(co, {11}) && LightSourceOf(co) == 5) }
bool TpxSeqClass::UsesXRF() const { PX_ANY_CELL(KindIn(co, {29})) }
bool TpxSeqClass::UsesPhoto() const { PX_ANY_CELL(KindIn(co, {30})) }
bool TpxSeqClass::UsesPOSL() const { PX_ANY_CELL(KindIn(co, {23})) }
bool TpxSeqClass::UsesCPOSL() const { PX_ANY_CELL(KindIn(co, {31})) }
bool TpxSeqClass::UsesSGLL() const { PX_ANY_CELL(KindIn(co, {19, 21})) }
bool TpxSeqClass::UsesIrradiator(int IrrType) const {
  PX_ANY_CELL(KindIn(co, {10}) && static_cast<const TpxIrrad*>(co)->Irr_Type == IrrType)
}
bool TpxSeqClass::UsesTempAbove(float Limit) const {
  float t = 0;
  PX_ANY_CELL(TemperatureOf(co, t) && t > Limit)
}
#undef PX_ANY_CELL

bool TpxSeqClass::UsesLamp(int Run, int Set) const {
  const TpxCO* co = Cell(Run, Set);
  if (!KindIn(co, {7, 8, 11})) return false;
  const int ls = LightSourceOf(co);
  return ls == 1 || ls == 5;
}

int TpxSeqClass::TimeToRunSequence() {
  TTranslationState::Current().ResetNitrogen();
  const int warm = SeqOptions->XRayWarmUp;
  double T = 60;
  double E = 0;
  TpxIrrad* L = nullptr;
  bool lampOn = false;

  const auto lampStep = [&](int r, int s) {
    const bool uses = UsesLamp(r, s);
    if (uses && !lampOn) {
      T += SeqOptions->LampWarmup + 5;
      lampOn = true;
    } else if (!uses && lampOn) {
      T += 5;
      lampOn = false;
    }
  };
  const auto nitrogenStart = [&](const TpxCO* co) {
    if (co->Nitrogen.snFlow == 1) T += 5;
    else if (co->Nitrogen.snFlow == 2) T += co->Nitrogen.nSeconds;
  };
  // The X-ray step before a cell; setRate: the estimate of the cells-outer order sets the tube's
  // warm-up time into the cell.
  const auto xrayStep = [&](TpxIrrad* x, bool setRate) {
    const auto start = [&] {
      x->bXRayStart = true;
      x->bXRayStop = false;
      if (setRate) x->Rate = float(warm);
    };
    if (!L) {
      start();
      E = T;
      T += warm + 100;
    } else if (T - E <= 900) {
      const bool equal = x->An_Temp == L->An_Temp && x->An_Time == L->An_Time;
      if (equal && x == L && !setRate) {
        E = T;
      } else {
        E = T;
        if (!equal) {
          start();
          T += warm + 100;
        } else {
          x->bXRayStart = false;
          x->bXRayStop = false;
        }
      }
    } else {
      L->bXRayStop = true;
      start();
      E = T + 100;
      T = E + warm + 100;
    }
    L = x;
  };
  const auto asXRay = [](TpxCO* co) -> TpxIrrad* {
    auto* irr = dynamic_cast<TpxIrrad*>(co);
    return irr && irr->Irr_Type == 2 ? irr : nullptr;
  };
  const auto isAlpha = [](TpxCO* co) {
    auto* irr = dynamic_cast<TpxIrrad*>(co);
    return irr && irr->Irr_Type == 1;
  };

  if (!Run1()) {
    for (int r = 1; r <= kMaxRuns; ++r)
      for (int s = 1; s <= kMaxSets; ++s) {
        const TpxSetOptions* set = SetOptions(s);
        TpxCO* co = Cell(r, s);
        if (!set || !co) continue;
        nitrogenStart(co);
        if (isAlpha(co)) T += 125;
        TpxIrrad* x = asXRay(co);
        if (x) xrayStep(x, true);
        for (int p = 1; p <= kSamplePositions; ++p) {
          if (!set->SampleSet[size_t(p)]) continue;
          lampStep(r, s);
          T += co->RunningTime();
        }
        if (x) E = T;
        if (co->Nitrogen.bStop) T += 5;
        if (isAlpha(co)) T += 135;
      }
  } else {
    for (int s = 1; s <= kMaxSets; ++s) {
      const TpxSetOptions* set = SetOptions(s);
      if (!set) continue;
      for (int p = 1; p <= kSamplePositions; ++p) {
        if (!set->SampleSet[size_t(p)]) continue;
        for (int r = 1; r <= kMaxRuns; ++r) {
          TpxCO* co = Cell(r, s);
          if (!co) continue;
          lampStep(r, s);
          nitrogenStart(co);
          TpxIrrad* x = asXRay(co);
          if (x) xrayStep(x, false);
          T += co->RunningTime();
          if (x) E = T;
          if (co->Nitrogen.bStop) T += 5;
        }
      }
    }
  }
  if (L) {
    L->bXRayStop = true;
    T += 100;
  }
  return RunningSeconds(T);
}
