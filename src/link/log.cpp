/*
 * Routes the program's log lines into spdlog loggers that are created on first use and share one
 * standard-error sink. The tagged functions pass through Write, which tests the switch, builds the
 * line and hands it to the default logger; named loggers come straight from Get and skip that
 * test. One process-wide state holds the loggers, the added sinks and the threshold under a single
 * mutex, so a change reaches existing loggers at once and later ones at creation.
 */
#include "link/log.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

std::atomic<bool> LoggingEnabled{false};

namespace {
const char* const kDefaultName = "helmdeck";

struct TLogState {
  // Guards the fields below. It is not recursive: code that holds it must not call Get or
  // LogLevel, or it would block on itself.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  std::vector<spdlog::sink_ptr> extraSinks;
  spdlog::sink_ptr stderrSink;
  TLogLevel level = TLogLevel::llAll;
};

TLogState& State() {
  static TLogState* state = new TLogState;  // never destroyed: loggers may be used during exit
  return *state;
}

// llTrace and llAll both become trace, spdlog's lowest level, so nothing is filtered out; the
// final return covers values outside the enumerators.
spdlog::level::level_enum ToSpd(TLogLevel l) {
  switch (l) {
    case TLogLevel::llOff: return spdlog::level::off;
    case TLogLevel::llError: return spdlog::level::err;
    case TLogLevel::llWarn: return spdlog::level::warn;
    case TLogLevel::llInfo: return spdlog::level::info;
    case TLogLevel::llDebug: return spdlog::level::debug;
    case TLogLevel::llTrace:
    case TLogLevel::llAll: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

// Finds or creates a logger while holding the mutex, so two threads asking for the same new name
// get the same object.
std::shared_ptr<spdlog::logger> Get(const std::string& name) {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.loggers.find(name);
  if (it != s.loggers.end()) return it->second;
  if (!s.stderrSink) {
    s.stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    s.stderrSink->set_pattern("%Y-%m-%d %H:%M:%S.%e %n %l: %v");
  }
  std::vector<spdlog::sink_ptr> sinks{s.stderrSink};
  sinks.insert(sinks.end(), s.extraSinks.begin(), s.extraSinks.end());
  // A logger of that name registered elsewhere is adopted; ours are registered so that
  // spdlog::get finds them too.
  auto logger = spdlog::get(name);
  if (logger) {
    // An adopted logger keeps the sinks it has and gains just the added ones; the shared
    // standard-error sink is not attached to it.
    for (auto& sink : s.extraSinks) logger->sinks().push_back(sink);
  } else {
    logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    spdlog::register_logger(logger);
  }
  logger->set_level(ToSpd(s.level));
  // Trace is the lowest level, so each line written is flushed at once and is not lost in a buffer
  // if the program dies.
  logger->flush_on(spdlog::level::trace);
  s.loggers[name] = logger;
  return logger;
}

void Write(spdlog::level::level_enum level, const QString& tag, const QString& message) {
  // Tested before anything else, so that while the switch is off no text is built and no logger
  // comes into being.
  if (!LoggingEnabled) return;
  // The text goes in as a finished message, not as a format string, so braces in it are printed as
  // they stand.
  DefaultLogger()->log(level, FormatLogLine(tag, message).toStdString());
}
}  // namespace

void SetLogLevel(TLogLevel level) {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.level = level;
  for (auto& [name, logger] : s.loggers) logger->set_level(ToSpd(level));
}

TLogLevel LogLevel() {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.level;
}

QString FormatLogLine(const QString& tag, const QString& message) { return "[" + tag + "] " + message; }

void LogError(const QString& tag, const QString& message) { Write(spdlog::level::err, tag, message); }
void LogWarn(const QString& tag, const QString& message) { Write(spdlog::level::warn, tag, message); }
void LogInfo(const QString& tag, const QString& message) { Write(spdlog::level::info, tag, message); }
void LogDebug(const QString& tag, const QString& message) { Write(spdlog::level::debug, tag, message); }
void LogTrace(const QString& tag, const QString& message) { Write(spdlog::level::trace, tag, message); }

int64_t GetMemoryUsed() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator replaces malloc and keeps its own count.
  return int64_t(__sanitizer_get_current_allocated_bytes());
#endif
  struct mallinfo2 mi = mallinfo2();
  // Bytes in use in the heap arenas plus the blocks the allocator mapped on their own.
  return int64_t(mi.uordblks) + int64_t(mi.hblkhd);
}

void LogMemoryUsed() {
  // This line carries no tag and bypasses Write, so it needs its own switch test. Example:
  // 1,572,864 bytes give "Memory used: 1536k".
  if (!LoggingEnabled) return;
  DefaultLogger()->info("Memory used: " + std::to_string(GetMemoryUsed() / 1024) + "k");
}

std::shared_ptr<spdlog::logger> DefaultLogger() { return Get(kDefaultName); }
std::shared_ptr<spdlog::logger> NamedLogger(const std::string& name) { return Get(name); }
// The threshold of SetLogLevel applies here too: llOff silences this log even though the switch
// does not.
std::shared_ptr<spdlog::logger> CmdLog() { return Get("cmdlog"); }

void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Remembered for loggers created later; the loop then serves those that exist already.
  s.extraSinks.push_back(sink);
  for (auto& [name, logger] : s.loggers) logger->sinks().push_back(sink);
}

void RemoveLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Sinks are matched by pointer, and each copy of a sink added more than once goes. Both this
  // list and the loggers' own lists must be cleared, or later loggers would receive the sink
  // again.
  s.extraSinks.erase(std::remove(s.extraSinks.begin(), s.extraSinks.end(), sink), s.extraSinks.end());
  for (auto& [name, logger] : s.loggers) {
    auto& v = logger->sinks();
    v.erase(std::remove(v.begin(), v.end(), sink), v.end());
  }
}

bool DefaultLoggerCreated() {
  TLogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Looks the name up without Get, which would create the logger being asked about.
  return s.loggers.count(kDefaultName) != 0;
}
