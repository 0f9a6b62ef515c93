// Debug trace: per-thread indentation, the 199-character line cap and printf formatting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/trace.h"
#include "platform/std/debug_output.h"

namespace {

// Moves the calling thread's nesting level by delta and restores it on scope exit.
class ScopedLevel {
 public:
  explicit ScopedLevel(int delta) : delta_(delta) { Move(delta_); }
  ~ScopedLevel() { Move(-delta_); }

 private:
  static void Move(int d) {
    for (; d > 0; --d) HV::TraceIndentBegin();
    for (; d < 0; ++d) HV::TraceIndentEnd();
  }
  int delta_;
};

TEST(TraceTest, IndentsTwoSpacesPerLevel) {
  plat::ScopedDebugCapture capture;
  HV::Trace("Slew Axis%d: change speed only", 1);
  {
    ScopedLevel level(3);
    HV::Trace("Backlash: done compensating");
  }
  HV::Trace("User Slew Axis%d: Start. %.2e dps", 2, 0.5);
  const std::vector<std::string> expected = {"Slew Axis1: change speed only", "      Backlash: done compensating",
                                             "User Slew Axis2: Start. 5.00e-01 dps"};
  EXPECT_EQ(capture.Lines(), expected);
}

TEST(TraceTest, NegativeLevelMeansNoIndentation) {
  plat::ScopedDebugCapture capture;
  {
    ScopedLevel unmatchedEnd(-1);
    HV::Trace("a");
    ScopedLevel back(2);  // level 1 again
    HV::Trace("b");
  }
  const std::vector<std::string> expected = {"a", "  b"};
  EXPECT_EQ(capture.Lines(), expected);
}

TEST(TraceTest, LinesAreCutAt199CharactersIndentationIncluded) {
  const std::string text250(250, 'x');
  struct Case {
    int level;
    std::string expected;
  };
  const Case cases[] = {
      {0, std::string(199, 'x')},
      {5, std::string(10, ' ') + std::string(189, 'x')},
      {-4, std::string(199, 'x')},
      {120, std::string(199, ' ')},  // the indentation alone fills the line
  };
  for (const Case& c : cases) {
    plat::ScopedDebugCapture capture;
    {
      ScopedLevel level(c.level);
      HV::Trace("%s", text250.c_str());
    }
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], c.expected) << "level " << c.level;
  }
  // A line of exactly 199 characters is kept whole.
  plat::ScopedDebugCapture capture;
  HV::Trace("%s", std::string(199, 'y').c_str());
  EXPECT_EQ(capture.Lines().at(0), std::string(199, 'y'));
}

TEST(TraceTest, EachThreadHasItsOwnLevel) {
  plat::ScopedDebugCapture capture;
  ScopedLevel mainLevel(2);
  auto worker = [](int levels, const char* name) {
    ScopedLevel level(levels);
    HV::Trace("%s", name);
  };
  std::thread a(worker, 1, "A");
  a.join();
  std::thread b(worker, 4, "B");
  b.join();
  std::thread fresh([] { HV::Trace("fresh"); });  // a new thread starts at level 0
  fresh.join();
  HV::Trace("main");
  const std::vector<std::string> expected = {"  A", "        B", "fresh", "    main"};
  EXPECT_EQ(capture.Lines(), expected);
}

TEST(TraceTest, ConcurrentThreadsIndentByTheirOwnLevel) {
  plat::ScopedDebugCapture capture;
  constexpr int kLines = 50;
  auto worker = [](int levels, char tag) {
    ScopedLevel level(levels);
    for (int i = 0; i < kLines; ++i) HV::Trace("%c%d", tag, i);
  };
  std::thread a(worker, 1, 'a');
  std::thread b(worker, 3, 'b');
  a.join();
  b.join();
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u * kLines);
  for (const std::string& line : lines) {
    const size_t tag = line.find_first_not_of(' ');
    ASSERT_NE(tag, std::string::npos);
    EXPECT_EQ(tag, line[tag] == 'a' ? 2u : 6u) << "line \"" << line << "\"";
  }
}

}  // namespace
