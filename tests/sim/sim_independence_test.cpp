// The simulator is written from the device's side alone: neither it nor its tests may use the
// mount library in core/, so that an encoding slip on the host side shows up as a failed exchange
// instead of cancelling out. Scans the sources of the tree the suite was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SimIndependence, NoSourceOfTheSimulatorOrItsTestsUsesTheMountLibrary) {
  // The build names its source tree: __FILE__ may be relative to the build folder (ccache's base
  // folder makes it so), and a check that finds no sources must fail, not pass unseen.
  const fs::path root = LUMI_SOURCE_DIR;
  const fs::path here = root / "tests" / "sim";
  ASSERT_TRUE(fs::exists(root / "sim" / "simulator.h")) << "sources not found in " << root;
  // Spelt in pieces so that this file does not match itself.
  const std::string patterns[] = {std::string("#include \"") + "core/", std::string("HV") + "::",
                                  std::string("namespace ") + "HV"};
  int scanned = 0;
  for (const fs::path& dir : {root / "sim", here}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      const std::string src = text.str();
      ++scanned;
      for (const std::string& p : patterns) EXPECT_EQ(src.find(p), std::string::npos) << entry.path() << ": " << p;
    }
  }
  EXPECT_GT(scanned, 10);
}

}  // namespace
