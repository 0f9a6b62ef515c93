#include "services/dlog.h"

#include <cstdio>
#include <ctime>

#include "platform/std/debug_output.h"
#include "platform/std/time_source.h"

namespace {

// "hh:nn:ss" of the wall clock in local time.
std::string LocalStamp() {
  const std::time_t seconds = static_cast<std::time_t>(plat::WallMs() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

CDLog& CDLog::Instance() {
  static CDLog* log = new CDLog;  // never destroyed: threads may log during exit
  return *log;
}

const char* CDLog::LevelTag(int level) {
  switch (level) {
    case kInfo: return " |I| ";
    case kWarning: return " |W| ";
    default: return " |E| ";
  }
}

void CDLog::Log(int level, std::string_view text) {
  plat::DebugOutput(text);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_ && !sink_) return;
  const std::string stamp = LocalStamp();
  const char* tag = LevelTag(level);
  if (sink_) sink_(stamp + tag + std::string(text));
  if (writer_) {
    writer_->Write(stamp);
    writer_->Write(tag);
    writer_->WriteLine(text);
    writer_->Flush();
  }
}

void CDLog::SetWriter(std::shared_ptr<ILogWriter> writer) {
  std::lock_guard<std::mutex> lock(mutex_);
  writer_ = std::move(writer);
}

void CDLog::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}
