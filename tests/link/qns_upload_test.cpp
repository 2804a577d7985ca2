// The upload framer: escapes, sums, terminators and the block plan for every remainder; the
// transfer with its attempts and its total.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "link/qns_upload.h"
#include "link/scripted_controller.h"
#include "support/test_support.h"

using namespace QnsUpload;

namespace {
QByteArray Bytes(std::initializer_list<int> v) {
  QByteArray b;
  for (int x : v) b.append(char(x));
  return b;
}
}  // namespace

TEST(QnsUploadFrame, EscapesEveryReservedByteAndNoOther) {
  for (int b = 0; b < 256; ++b) {
    QByteArray out;
    AppendEscaped(out, uint8_t(b));
    const bool reserved = b == 0x00 || b == 0x02 || b == 0x03 || b == 0x04 || b == 0x0A ||
                          b == 0x0D || b == 0x10;
    if (reserved)
      EXPECT_EQ(out, Bytes({0x10, b + 0x10})) << b;
    else
      EXPECT_EQ(out, Bytes({b})) << b;
  }
}

TEST(QnsUploadFrame, CrLfAndSumBytesAreEscaped) {
  // 0x0D 0x0A: sum 0x0017, whose high byte 0x00 is escaped too.
  EXPECT_EQ(BuildFrame(Bytes({0x0D, 0x0A}), false),
            Bytes({0x02, 0x10, 0x1D, 0x10, 0x1A, 0x10, 0x10, 0x17, 0x03}));
  // A block summing to 0x1002: both sum bytes escaped, EOT as the last frame's end.
  QByteArray block(16, char(0xFF));  // 16 * 255 = 0x0FF0
  block.append(char(0x12));          // + 0x12 = 0x1002
  ASSERT_EQ(BlockSum(block), 0x1002);
  const QByteArray f = BuildFrame(block, true);
  EXPECT_TRUE(f.endsWith(Bytes({0x10, 0x20, 0x10, 0x12, 0x04})));
  EXPECT_EQ(f.at(0), char(0x02));
}

TEST(QnsUploadFrame, NoFrameHoldsNulCrOrLfAndTheLongestFits) {
  QByteArray worst(nBlockSize, char(0x10));
  const QByteArray f = BuildFrame(worst, false);
  EXPECT_LE(f.size(), nMaxFrameBytes);
  for (int b : {0x00, 0x0A, 0x0D}) EXPECT_FALSE(f.contains(char(b))) << b;
  EXPECT_EQ(BlockSum(worst), 121 * 0x10);
}

TEST(QnsUploadPlan, BlocksForEveryRemainder) {
  struct Case {
    qint64 size;
    std::vector<std::pair<int, bool>> blocks;  // length, last
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {{1, true}}},
      {120, {{120, true}}},
      {121, {{121, true}}},
      {122, {{121, false}, {1, true}}},
      {242, {{121, false}, {121, true}}},
      {243, {{121, false}, {121, false}, {1, true}}},
  };
  for (const Case& c : cases) {
    const auto plan = PlanBlocks(c.size);
    ASSERT_EQ(plan.size(), c.blocks.size()) << c.size;
    qint64 offset = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].nOffset, offset) << c.size;
      EXPECT_EQ(plan[i].nLength, c.blocks[i].first) << c.size;
      EXPECT_EQ(plan[i].bLast, c.blocks[i].second) << c.size;
      offset += plan[i].nLength;
    }
    EXPECT_EQ(offset, c.size);
  }
}

// ---- The transfer, against a controller played by the test ----
//
// The link writes to a pseudo-terminal whose other end the test reads: every line it writes is
// taken off the line when the scripted controller sees it logged, the frames decoded by the
// test's own reading of the frame layout, and each answered from a script (acknowledged, refused,
// or left without an answer).
namespace {

// An acknowledgement, a refusal, no answer, an empty line (the ACK byte lost), a line that is
// neither (a flipped bit).
enum TAnswer { aAck, aNak, aSilent, aEmpty, aFlipped };

struct TDecodedFrame {
  QByteArray data;
  int sum = -1;
  char terminator = 0;
};

// Takes a frame apart: STX, escaped data and sum bytes, terminator.
TDecodedFrame Decode(const QByteArray& line) {
  TDecodedFrame f;
  EXPECT_TRUE(line.endsWith("\r\n"));
  const QByteArray frame = line.chopped(2);
  EXPECT_GE(frame.size(), 4);
  if (frame.size() < 4) return f;
  EXPECT_EQ(frame.front(), char(0x02));
  f.terminator = frame.back();
  QByteArray plain;
  for (qsizetype i = 1; i + 1 < frame.size(); ++i) {
    const uint8_t b = uint8_t(frame[i]);
    // Only the escape byte and bytes that need no escape travel as they are.
    EXPECT_TRUE(b != 0x00 && b != 0x02 && b != 0x03 && b != 0x04 && b != 0x0A && b != 0x0D) << i;
    if (b == 0x10) {
      ++i;
      plain.append(char(uint8_t(frame[i]) - 0x10));
    } else {
      plain.append(char(b));
    }
  }
  f.data = plain.chopped(2);
  f.sum = uint8_t(plain[plain.size() - 2]) * 256 + uint8_t(plain[plain.size() - 1]);
  return f;
}

int SumOf(const QByteArray& bytes) {
  int s = 0;
  for (char c : bytes) s += uint8_t(c);
  return s;
}

QByteArray ProgramFile(int size) { return TestBytes(size, 3); }

class UploadTransfer : public ::testing::Test {
protected:
  UploadTransfer() : ctl(ctr), scoped(&ctl) {
    Config = TConfigRecord{};
    ports.Map(3, pty.Path());
    EXPECT_TRUE(ctr.Ser->OpenPort(cpCOM3));
    ctr.bConnected = true;
    ctl.Answer = [this](const QString& logged) {
      const QByteArray line = pty.ReadLine();
      TAnswer a = aAck;
      if (logged == QStringLiteral("UP")) {
        EXPECT_EQ(line, QByteArray("UP\r\n"));
        a = UpAnswer;
      } else {
        Frames.push_back(Decode(line));
        if (!Answers.empty()) {
          a = Answers.front();
          Answers.pop_front();
        }
      }
      switch (a) {
        case aSilent: return std::vector<QByteArray>{};
        case aAck: return std::vector<QByteArray>{QByteArray("\x06\r\n")};
        case aNak: return std::vector<QByteArray>{QByteArray("\x15\r\n")};
        case aEmpty: return std::vector<QByteArray>{QByteArray("\r\n")};
        case aFlipped: return std::vector<QByteArray>{QByteArray("\x07\r\n")};
      }
      return std::vector<QByteArray>{};
    };
  }
  ~UploadTransfer() override { Config = TConfigRecord{}; }

  TScriptedPrompter prompter;
  TComPorts ports;
  TBarePty pty;
  TIn_Ctr ctr;
  TScriptedController ctl;
  TScopedClock scoped;
  TAnswer UpAnswer = aAck;
  std::deque<TAnswer> Answers;  // for the frames in the order they are sent; then acknowledged
  std::vector<TDecodedFrame> Frames;
};

TEST_F(UploadTransfer, EveryBlockCountsOnceHoweverOftenItsFrameWasSent) {
  // Five full blocks and seven bytes: the first and the second refused once, the third
  // acknowledged at the sixth and last attempt.
  const QByteArray file = ProgramFile(5 * 121 + 7);
  Answers = {aNak, aAck, aNak, aAck, aNak, aNak, aNak, aNak, aNak, aAck};
  TQnsUploader up(ctr);
  ASSERT_TRUE(up.Transfer(file)) << up.ErrorText().toStdString();
  ASSERT_EQ(Frames.size(), 2u + 2u + 6u + 3u);
  // The frames in order, each sent again unchanged until acknowledged.
  const std::vector<int> block = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4, 5};
  QByteArray received;
  for (size_t i = 0; i < Frames.size(); ++i) {
    const int b = block[i];
    const QByteArray want = file.mid(b * 121, 121);
    EXPECT_EQ(Frames[i].data, want) << i;
    EXPECT_EQ(Frames[i].sum, SumOf(want)) << i;
    EXPECT_EQ(Frames[i].terminator, b == 5 ? char(0x04) : char(0x03)) << i;
    if (i + 1 == Frames.size() || block[i + 1] != b) received += Frames[i].data;
  }
  EXPECT_EQ(received, file);
  // The total is the sum of every byte of the file, modulo 65,536.
  ASSERT_GT(SumOf(file), 65536);
  EXPECT_EQ(int(up.Total()), SumOf(file) % 65536);
  EXPECT_FALSE(ctr.bBreak);
  EXPECT_FALSE(ctr.bFatalError);
}

TEST_F(UploadTransfer, AnAnswerLostOrDamagedEndsTheTransferAtThatFrame) {
  // The frames carry no block number: a frame whose answer did not come clearly was perhaps
  // stored, and sent again it would be stored twice. The transfer ends there, with nothing sent
  // after the frame, and the link stays usable.
  for (TAnswer a : {aSilent, aEmpty, aFlipped}) {
    SCOPED_TRACE(a);
    Frames.clear();
    const QByteArray file = ProgramFile(4 * 121 + 9);
    Answers = {aAck, a};
    TQnsUploader up(ctr);
    EXPECT_FALSE(up.Transfer(file));
    ASSERT_EQ(Frames.size(), 2u);
    EXPECT_EQ(Frames[1].data, file.mid(121, 121));
    EXPECT_TRUE(pty.ReadAll().isEmpty());
    EXPECT_FALSE(up.ErrorText().isEmpty());
    EXPECT_FALSE(ctr.bBreak);
    EXPECT_FALSE(ctr.bFatalError);
  }
}

TEST_F(UploadTransfer, SixRefusalsOfOneFrameEndTheTransfer) {
  const QByteArray file = ProgramFile(243);
  Answers = {aAck, aNak, aNak, aNak, aNak, aNak, aNak};
  TQnsUploader up(ctr);
  EXPECT_FALSE(up.Transfer(file));
  // The second block was sent six times and nothing after it.
  ASSERT_EQ(Frames.size(), 7u);
  for (size_t i = 1; i < Frames.size(); ++i) EXPECT_EQ(Frames[i].data, file.mid(121, 121)) << i;
  EXPECT_TRUE(pty.ReadAll().isEmpty());
  EXPECT_FALSE(up.ErrorText().isEmpty());
}

TEST_F(UploadTransfer, AnUnacknowledgedUpSendsNoFrame) {
  for (TAnswer a : {aNak, aSilent}) {
    UpAnswer = a;
    TQnsUploader up(ctr);
    EXPECT_FALSE(up.Transfer(ProgramFile(300))) << a;
    EXPECT_TRUE(Frames.empty()) << a;
    EXPECT_TRUE(pty.ReadAll().isEmpty()) << a;
    ctr.Recover();
  }
  EXPECT_EQ(ctl.Sent, QStringList({"UP", "UP"}));
}

}  // namespace
