#pragma once
// Trace logging: one line per call, "[" + tag + "] " + message, through the program's default
// logger at a chosen level, only while the one process-wide switch `LoggingEnabled` is on.
// Nothing in the program switches it on; while it is off no logger is created or called.
//
// Convention of the link and the runner: on entry a method logs "called" (or "called with: " and
// its main argument) at debug level, on exit "finished" at trace level; methods that run many
// times per second log their entry at trace level.
//
// Loggers are spdlog loggers writing to standard error (tests add sinks with `AddLogSink`). The
// communication log of the controller link goes to the named logger "cmdlog" (`CmdLog`), which
// does not depend on the switch. Safe to call from any thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

extern std::atomic<bool> LoggingEnabled;

enum class TLogLevel { llOff, llError, llWarn, llInfo, llDebug, llTrace, llAll };

// The level threshold of every logger (default llAll: every line is written while switched on).
void SetLogLevel(TLogLevel level);
TLogLevel LogLevel();

// "[" + tag + "] " + message (no switch test).
QString FormatLogLine(const QString& tag, const QString& message);

void LogError(const QString& tag, const QString& message);
void LogWarn(const QString& tag, const QString& message);
void LogInfo(const QString& tag, const QString& message);
void LogDebug(const QString& tag, const QString& message);
void LogTrace(const QString& tag, const QString& message);

// Bytes the memory allocator has handed out and not taken back (no switch test).
int64_t GetMemoryUsed();
// "Memory used: " + kilobytes in use (bytes / 1024, truncated) + "k" at information level.
void LogMemoryUsed();

// The default logger ("helmdeck") and the named loggers (created on first use).
std::shared_ptr<spdlog::logger> DefaultLogger();
std::shared_ptr<spdlog::logger> NamedLogger(const std::string& name);
// The communication log of the controller link.
std::shared_ptr<spdlog::logger> CmdLog();
// Adds a sink to every logger, present and future (tests capture lines this way).
void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
void RemoveLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
// True once the default logger has been created.
bool DefaultLoggerCreated();
