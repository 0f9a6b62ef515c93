#include "services/dlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/std/debug_output.h"
#include "platform/std/test_time_source.h"

namespace {

// Runs a test body with the local time zone set to UTC, then restores the previous zone.
class UtcZone {
 public:
  UtcZone() {
    const char* tz = std::getenv("TZ");
    if (tz) old_ = tz, hadOld_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

struct RecordingWriter : ILogWriter {
  void Write(std::string_view t) override { calls.push_back("W:" + std::string(t)); }
  void WriteLine(std::string_view t) override { calls.push_back("L:" + std::string(t)); }
  void Flush() override { calls.push_back("F"); }
  std::vector<std::string> calls;
};

TEST(DLog, WithNothingAttachedTheDebugOutputGetsTheBareText) {
  plat::ScopedDebugCapture capture;
  CDLog::Instance().LogInfo("Broadcast: unexpected response from 127.0.0.9");
  CDLog::Instance().Log(2, "");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Broadcast: unexpected response from 127.0.0.9", ""}));
}

TEST(DLog, ASinkGetsStampTagAndTextAndTheWriterItsPieces) {
  UtcZone utc;
  // 2025-12-06 09:05:07.900 UTC: the stamp drops the fraction.
  plat::ScopedTestTime time(true, 1'765'011'907'900);
  plat::ScopedDebugCapture capture;
  std::vector<std::string> lines;
  auto writer = std::make_shared<RecordingWriter>();
  CDLog::Instance().SetSink([&](const std::string& line) { lines.push_back(line); });
  CDLog::Instance().SetWriter(writer);

  CDLog::Instance().Log(1, "low power");
  CDLog::Instance().Log(0, "i");
  CDLog::Instance().Log(7, "e");
  CDLog::Instance().SetSink(nullptr);
  CDLog::Instance().SetWriter(nullptr);
  CDLog::Instance().Log(1, "after");

  EXPECT_EQ(lines, (std::vector<std::string>{"09:05:07 |W| low power", "09:05:07 |I| i", "09:05:07 |E| e"}));
  EXPECT_EQ(writer->calls.size(), 12u);
  EXPECT_EQ((std::vector<std::string>(writer->calls.begin(), writer->calls.begin() + 4)),
            (std::vector<std::string>{"W:09:05:07", "W: |W| ", "L:low power", "F"}));
  // The debug output always has the bare text.
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"low power", "i", "e", "after"}));
}

}  // namespace
