// A whole sequence file on any bytes: it is read, checked as before a run (the grid, the values
// against the reader) and every cell is translated with the shipped command-definition file.
// Nothing crashes, and no line of a sequence the checks let run holds a CR, a LF (it would reach
// the controller as two commands) or a NUL (the controller's line buffer ends there), whatever
// its cell: a raw line holding one (the section store keeps a lone CR or a NUL inside a value) is
// refused at the checks.
#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "model/cells/dia_class.h"
#include "model/errors.h"
#include "model/sequence/cell_limits.h"
#include "model/sequence/seq_class.h"

namespace {
void CheckLines(const TpxCO& co) {
  for (const QString& line : co.QNLL)
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) || line.contains(QChar(u'\0')))
      abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static TFuzzSilentPrompter prompter;
  static const bool once = [] {
    // The shipped command-definition files are the program folder's.
    qputenv("HELMDECK_PROGRAM_DIR", QByteArray(HELMDECK_FUZZ_DATA_DIR));
    qputenv("HELMDECK_COMMON_APPDATA", dir.path().toLocal8Bit());
    SetPrompter(&prompter);
    return true;
  }();
  (void)once;
  const QString path = dir.filePath("in.SEQ");
  FuzzWriteFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

  TpxSeqClass seq;
  seq.SEQFile = path;
  try {
    if (!seq.ReadFromFile()) return 0;
  } catch (const std::exception&) {
    return 0;  // a file error, reported to the caller
  }
  int run = 0, set = 0;
  (void)seq.InValidSequence(run, set);
  (void)SequenceValueOutsideLimits(seq, TReaderLimits{});
  const bool refused = SequenceRawLineBreak(seq).has_value();  // the checks refuse the run
  try {
    (void)seq.TimeToRunSequence();
  } catch (const std::runtime_error&) {
  }
  TSavedTranslationState saved;
  TTranslationState::Current().Reset();
  for (int r = 1; r <= kMaxRuns; ++r)
    for (int s = 1; s <= kMaxSets; ++s) {
      TpxCO* co = seq.Cell(r, s);
      if (!co) continue;
      for (int sample : {0, 1, 48}) {
        try {
          co->ToLowLevel(sample);
        } catch (const ERangeError&) {
          continue;  // a value the cell refuses to write, told to the caller
        }
        if (!refused) CheckLines(*co);
      }
    }
  return 0;
}
