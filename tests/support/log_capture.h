#pragma once
// The program's log caught for a test: every line that reaches the loggers while the capture
// lives, in the capture's own pattern.
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "link/log.h"

class TLogCapture {
public:
  // Catches from now on, each line in `pattern` (spdlog's); with `enable`, logging is switched
  // on until the capture stops.
  explicit TLogCapture(const std::string& pattern, bool enable = true)
      : sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out)), bEnable(enable) {
    sink->set_pattern(pattern);
    AddLogSink(sink);
    if (bEnable) LoggingEnabled = true;
  }
  ~TLogCapture() { Stop(); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Ends the capture (logging off again when the capture switched it on); the text stays.
  void Stop() {
    if (!sink) return;
    if (bEnable) LoggingEnabled = false;
    RemoveLogSink(sink);
    sink.reset();
  }
  std::string Text() const { return out.str(); }

private:
  std::ostringstream out;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
  bool bEnable;
};
