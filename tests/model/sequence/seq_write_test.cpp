// The sequence writer puts its own sections straight into the file's text. These tests hold its
// bytes against the same writes made through the section store alone, over the old file they
// replace (its other sections kept where they were, its cells and sets dropped), for the sample
// sequence and for sequences of random cells, names and sets.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <random>

#include "model/cells/dia_class.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"
#include "model/store/section.h"
#include "support/test_support.h"

namespace {

const QString kSample = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The sequence's writes, one key after the other, into a store on the old file that leaves the
// sequence's own sections out, and the store written.
QByteArray ThroughTheStore(TpxSeqClass& seq, const QString& path) {
  static const QRegularExpression own(QStringLiteral("^(set contents|cell contents|set[0-9]+|cell\\([0-9]+,[0-9]+\\))$"));
  TpxSection store(path, [](QStringView folded) { return own.match(folded.toString()).hasMatch(); });
  store.WriteInteger(QStringLiteral("Sequence"), "Version", 3);
  seq.SeqOptions->TFWrite(store, QStringLiteral("Sequence"));
  int n = 0;
  for (int j = 1; j <= 100; ++j) {
    TpxSetOptions* set = seq.SetOptions(j);
    if (!set) continue;
    const QString sec = "Set" + QString::number(j);
    store.WriteString(QStringLiteral("Set Contents"), QString::number(++n), sec);
    store.WriteInteger(sec, "Command", 2);
    store.WriteString(sec, "Text", set->Name);
    set->TFWrite(store, sec);
  }
  int m = 0;
  for (int s = 1; s <= 100; ++s)
    for (int r = 1; r <= 100; ++r) {
      TpxCO* co = seq.Cell(r, s);
      if (!co) continue;
      const QString sec = QStringLiteral("Cell(%1,%2)").arg(r).arg(s);
      store.WriteString(QStringLiteral("Cell Contents"), QString::number(++m), sec);
      store.WriteInteger(sec, "Command", co->ID);
      store.WriteString(sec, "Text", co->Name);
      co->TFWrite(store, sec);
    }
  store.WriteInteger(QStringLiteral("Cell Contents"), "Number of Cells", m);
  store.WriteFile();
  return Bytes(path);
}

// The writer's bytes and the store's, each over a copy of `old`.
void ExpectSameAsTheStore(TpxSeqClass& seq, const QByteArray& old, const char* what) {
  QTemporaryDir dir;
  const QString direct = dir.filePath("direct.seq"), stored = dir.filePath("stored.seq");
  Put(direct, old);
  Put(stored, old);
  seq.SEQFile = direct;
  seq.WriteToFile();
  const QByteArray written = Bytes(direct);
  EXPECT_EQ(written, ThroughTheStore(seq, stored)) << what;
  EXPECT_FALSE(written.isEmpty()) << what;
}

// Lines that the old file holds beside the sequence: kept sections, comments, old cells and sets in
// other letter cases (dropped), a [Sequence] key the writer does not set.
const QByteArray kAround =
    "; a comment\r\n[Extra]\r\nKept=1\r\n\r\n[CELL(9,9)]\r\nCommand=14\r\n[set7]\r\nCommand=2\r\n"
    "[Sequence]\r\nOwnKey=x\r\nName=old\r\n[\xC4rger]\r\nA=\xE4\r\n[cell contents]\r\n1=Cell(9,9)\r\n";

}  // namespace

TEST(SeqWrite, SampleSequenceSameAsTheStore) {
  TpxSeqClass seq;
  seq.SEQFile = kSample;
  ASSERT_TRUE(seq.ReadFromFile());
  const QByteArray sample = Bytes(kSample);
  ExpectSameAsTheStore(seq, sample, "over the sample itself");
  ExpectSameAsTheStore(seq, kAround + sample, "over other sections");
  ExpectSameAsTheStore(seq, QByteArray(), "over an empty file");
  TScopedUserLocale comma(CommaLocale());
  ExpectSameAsTheStore(seq, kAround, "in a locale with a decimal comma");
}

TEST(SeqWrite, RandomCellsSameAsTheStore) {
  TpxSeqClass sample;
  sample.SEQFile = kSample;
  ASSERT_TRUE(sample.ReadFromFile());
  std::vector<TpxCO*> kinds;
  for (int s = 1; s <= 100; ++s)
    for (int r = 1; r <= 100; ++r)
      if (TpxCO* co = sample.Cell(r, s)) kinds.push_back(co);
  ASSERT_FALSE(kinds.empty());
  const QStringList names = {"", "Pause", QStringLiteral("OSL \u00E4\u20AC"), QStringLiteral("two\r\nlines"),
                             QStringLiteral("\u0436"), "x=y", "[Sequence]"};
  std::mt19937 random(40);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 4; ++round) {
    TpxSeqClass seq;
    seq.SeqOptions->Name = names[pick(int(names.size()))];
    for (int s = 1; s <= 100; ++s) {
      if (pick(10) != 0) continue;
      auto set = std::make_unique<TpxSetOptions>();
      set->Name = names[pick(int(names.size()))];
      set->SampleInterval = QString::number(pick(40) + 1) + "-48";
      seq.SetSetOptions(s, std::move(set));
      for (int r = 1; r <= 100; ++r) {
        if (pick(4) != 0) continue;
        const TpxCO& source = *kinds[size_t(pick(int(kinds.size())))];
        std::unique_ptr<TpxCO> co = source.NewInstance();
        co->Assign(source);
        co->Name = names[pick(int(names.size()))];
        co->Nitrogen.snFlow = decltype(co->Nitrogen.snFlow)(pick(3));
        seq.SetCell(r, s, std::move(co));
      }
    }
    ExpectSameAsTheStore(seq, round % 2 ? kAround : QByteArray(), "random cells");
  }
}
