// What the link lets reach the controller: no line with a CR, LF or NUL inside it (the controller
// would take it as two commands, the second unseen in every log), and a login that leaves the
// controller outside its privileged mode, whatever an earlier connection left open.
#include <gtest/gtest.h>

#include <memory>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "quenta-sim/quenta_sim.h"
#include "support/link_sim_fixture.h"
#include "support/test_support.h"

namespace {

class LineGuard : public TLinkSimTest {
protected:
  LineGuard() { SimOptions.bPaceOutput = true; }
  void BeforeLink() override { Config.nSystemType = 0; }
};

TEST_F(LineGuard, ALineWithALineEndInsideIsNotSent) {
  ASSERT_TRUE(ctr->Connect());
  ctr->bExtendedLog = true;
  struct TCase {
    const char* sName;
    QString sLine;
    QString sShown;  // how the refusal shows the line
    QString sSays = QStringLiteral("Command not sent, it holds a line end inside: ");
  };
  const QString nulSays = QStringLiteral("Command not sent, it holds a NUL byte inside: ");
  const TCase cases[] = {
      {"lone CR", QStringLiteral("LS B OFF\rEP KORVEDT"), QStringLiteral("LS B OFF<CR>EP ********")},
      {"lone LF", QStringLiteral("LS B OFF\nEP KORVEDT"), QStringLiteral("LS B OFF<LF>EP ********")},
      {"CR LF inside", QStringLiteral("LS B OFF\r\nEP KORVEDT"),
       QStringLiteral("LS B OFF<CR><LF>EP ********")},
      {"lone CR before the own ending", QStringLiteral("HD\rEP KORVEDT\r\n"),
       QStringLiteral("HD<CR>EP ********")},
      // The controller's line buffer ends at a NUL: the rest of the line would join the next one.
      {"NUL", QStringLiteral("LS B OFF") + QChar(u'\0') + QStringLiteral("EP KORVEDT"),
       QStringLiteral("LS B OFF<NUL>EP ********"), nulSays},
      {"NUL before the own ending", QStringLiteral("LS B OFF") + QChar(u'\0') + QStringLiteral("\r\n"),
       QStringLiteral("LS B OFF<NUL>"), nulSays},
      {"NUL in the password", QStringLiteral("EP KORV") + QChar(u'\0') + QStringLiteral("EDT"),
       QStringLiteral("EP ********"), nulSays},
      // A character outside the code page whose low byte is a CR or a NUL goes out as one.
      {"character sent as a CR", QStringLiteral("LS B OFF") + QChar(u'\u010D') + QStringLiteral("EP KORVEDT"),
       QStringLiteral("LS B OFF<CR>EP ********")},
      {"character sent as a NUL", QStringLiteral("LS B OFF") + QChar(u'\u0100') + QStringLiteral("EP KORVEDT"),
       QStringLiteral("LS B OFF<NUL>EP ********"), nulSays},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sName);
    for (const bool throughSend : {false, true}) {
      sim->ClearReceived();
      ctr->strsMinorErrors.clear();
      if (throughSend) {
        EXPECT_TRUE(ctr->Send(c.sLine));
      } else {
        EXPECT_FALSE(ctr->SendInt(c.sLine));
      }
      // A line that goes out shows that the refused one never did.
      EXPECT_TRUE(ctr->SendInt(QStringLiteral("HD")));
      EXPECT_EQ(Heard(), QStringList{"HD"});
      EXPECT_FALSE(sim->Privileged());
      ASSERT_EQ(ctr->strsMinorErrors.size(), 1);
      EXPECT_TRUE(ctr->strsMinorErrors[0].endsWith(c.sSays + c.sShown))
          << ctr->strsMinorErrors[0].toStdString();
    }
  }
  for (const QString& l : memo.Lines) EXPECT_FALSE(l.contains(QStringLiteral("KORVEDT"))) << l.toStdString();
  // A line that ends in its own CR LF goes as it is, once.
  sim->ClearReceived();
  EXPECT_TRUE(ctr->SendInt(QStringLiteral("LU\r\n")));
  EXPECT_EQ(Heard(), QStringList{"LU"});
}

// A link lost between "EP <password>" and "EP" (a pulled adaptor: the controller stays powered
// and privileged): the next connection closes the mode before anything else.
TEST_F(LineGuard, TheLoginClosesThePrivilegedMode) {
  ASSERT_TRUE(ctr->Connect());
  ctr->SendInt(QStringLiteral("EP KORVEDT"));
  Heard(QStringLiteral("EP KORVEDT"));
  ASSERT_TRUE(sim->Privileged());
  // The console ends without its closing lines.
  ctr.reset();
  ASSERT_TRUE(sim->Privileged());
  sim->ClearReceived();
  ctr = std::make_unique<TIn_Ctr>();
  ASSERT_TRUE(ctr->Connect());
  EXPECT_EQ(Heard(), QStringList({"!", "EP", "RA 19"}));
  EXPECT_FALSE(sim->Privileged());
}

}  // namespace
