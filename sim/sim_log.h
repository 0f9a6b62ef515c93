// The simulator's frame log: one entry per frame received and per reply sent, kept in memory for
// tests and optionally written to a file, one flushed line each. Not locked: the simulator calls it
// under its model mutex (any thread then); waiters use the simulator's condition variable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim {

enum class LogDir { Received, Sent };

struct LogEntry {
  int64_t realMs = 0;     // real milliseconds since the simulator was created
  int64_t simMs = 0;      // sim time when the entry was made
  LogDir dir = LogDir::Received;
  Link link = Link::Udp;
  std::string peerAddress;  // dotted IPv4 of the peer (UDP), empty on the pseudo-terminal
  uint16_t peerPort = 0;    // source port of a received datagram, destination port of a reply
  Bytes bytes;
  std::string note;  // "dropped request", "ignored", "delayed 50 ms", ... ; empty for plain traffic
};

// Bytes in the escaped printable form of the host's trace: 32-126 as themselves except " ' \,
// which get a backslash; 7-13 as \a \b \t \n \v \f \r; anything else as \xHH (upper case).
std::string BytesToPrintable(const Bytes& bytes);

// The file line of an entry: "<realMs> <|> <port|pty> <escaped bytes>".
std::string FormatLogLine(const LogEntry& e);

class FrameLog {
 public:
  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // Opens (truncates) the log file; false when it cannot be opened.
  bool OpenFile(const std::string& path);
  void CloseFile();

  // Keeps at most this many entries in memory (the oldest go first); the file keeps every line.
  void SetCapacity(size_t n) { capacity_ = n == 0 ? 1 : n; }

  // Adds the entry; false when its file line could not be written (disk full, I/O error): the file
  // is then closed, FileError() says why, and later entries stay in memory only.
  bool Add(LogEntry e);
  const std::string& FileError() const { return fileError_; }
  const std::deque<LogEntry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::deque<LogEntry> entries_;
  size_t capacity_ = 200000;
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string fileError_;
};

}  // namespace tracker_sim
