#include "sim/sim_log.h"

#include <cerrno>
#include <cstring>

namespace tracker_sim {

std::string BytesToPrintable(const Bytes& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kCtl[] = "abtnvfr";  // bytes 7..13
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    if (b == '"' || b == '\'' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 32 && b <= 126) {
      out += static_cast<char>(b);
    } else if (b >= 7 && b <= 13) {
      out += '\\';
      out += kCtl[b - 7];
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string FormatLogLine(const LogEntry& e) {
  std::string line = std::to_string(e.realMs);
  line += e.dir == LogDir::Received ? " < " : " > ";
  line += e.link == Link::Pty ? std::string("pty") : std::to_string(e.peerPort);
  line += ' ';
  line += BytesToPrintable(e.bytes);
  return line;
}

FrameLog::~FrameLog() { CloseFile(); }

bool FrameLog::OpenFile(const std::string& path) {
  CloseFile();
  file_ = std::fopen(path.c_str(), "w");
  path_ = path;
  fileError_.clear();
  return file_ != nullptr;
}

void FrameLog::CloseFile() {
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool FrameLog::Add(LogEntry e) {
  bool written = true;
  if (file_) {
    std::string line = FormatLogLine(e);
    line += '\n';
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
      const int err = errno;
      fileError_ = "cannot write the log file " + path_ + ": " +
                   (err != 0 ? std::strerror(err) : "write error");
      std::fclose(file_);
      file_ = nullptr;
      written = false;
    }
  }
  entries_.push_back(std::move(e));
  while (entries_.size() > capacity_) entries_.pop_front();
  return written;
}

}  // namespace tracker_sim
