// The controller link's reply parser on any bytes, in every state, fed in bursts as the receive
// thread hands them over: each burst is a state byte (the parser's state, and with its top bits
// a data index at the first or the last line) and a length byte, then that many bytes. Nothing
// crashes, and the data lines' table keeps its size whatever the index.
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "fuzz_common.h"
#include "link/config_record.h"
#include "link/in_ctr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_reply_parser";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static TFuzzSilentPrompter prompter;
  SetPrompter(&prompter);
  static const int kStates[] = {psIdle,       psHello,      psComplete, psData,     psTemperature,
                                psBitWait,    psSystem,     psBitCheck, psBackground, psStatusByte,
                                psDecimal,    psMultiple,   psDialogue, psAck,      psDataStatus};
  Config = TConfigRecord{};
  TIn_Ctr ctr;
  size_t i = 0;
  while (i < size) {
    const uint8_t c = data[i++];
    ctr.nCrtState = kStates[(c & 0x3f) % std::size(kStates)];
    if (c & 0x80) ctr.nData = (c & 0x40) ? TIn_Ctr::kMaxData : 1;
    size_t n = 0;
    if (i < size) {
      n = data[i++];
      n = std::min(n, size - i);
    }
    ctr.CEvent(ctr.Ser.get(), QByteArray(reinterpret_cast<const char*>(data + i), qsizetype(n)));
    i += n;
    // Lines beyond a curve's last go on counting but are stored nowhere: the table keeps its size.
    if (ctr.nData < 1 || ctr.A.size() != size_t(TIn_Ctr::kMaxData) + 1) abort();
  }
  return 0;
}
