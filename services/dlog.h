// The application logger: every log line goes to the debug output as bare text; a writer or a
// sink, when one is attached, also gets it stamped "hh:nn:ss" (local time) with a level tag.
// Any thread; an attached writer or sink is called under the logger's lock, one line at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// A text writer the logger may be given (a log file, say).
class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void Flush() = 0;
};

class CDLog {
 public:
  enum Level : int { kInfo = 0, kWarning = 1, kError = 2 };
  using Sink = std::function<void(const std::string& line)>;

  // The process-wide logger, created on first use and never destroyed.
  static CDLog& Instance();

  // Level 0 information, 1 warning, anything else error.
  void Log(int level, std::string_view text);
  void LogInfo(std::string_view text) { Log(kInfo, text); }

  // Attach (or, with null/empty, detach) a writer or a sink. Nothing in the program attaches one.
  void SetWriter(std::shared_ptr<ILogWriter> writer);
  void SetSink(Sink sink);

  // The level tag: " |I| ", " |W| " or " |E| ".
  static const char* LevelTag(int level);

 private:
  CDLog() = default;
  std::mutex mutex_;
  std::shared_ptr<ILogWriter> writer_;
  Sink sink_;
};
