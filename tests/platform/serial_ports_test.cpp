#include "platform/std/serial_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fake /dev: plain files stand for nodes that open; a folder of a node's name does not open.
class FakeDev : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumi-dev-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Node(const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "";
  }
  std::string P(const std::string& rel) const { return (root / rel).string(); }
  fs::path root;
};

TEST_F(FakeDev, ListsOpenableNodesInNaturalOrderThenByIdNames) {
  for (const char* n : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB1", "ttyACM0", "ttyUSB0", "tty0",
                        "ttyprintk", "ttyS", "console", "ttyAMA0"})
    Node(n);
  fs::create_directory(root / "ttyS3");  // exists but does not open
  Node("serial/by-id/usb-Maker_Tracker_A1-if00-port0");
  Node("serial/by-id/usb-Acme_Bridge_77-if00");
  const std::vector<std::string> expected = {
      P("ttyACM0"), P("ttyS0"), P("ttyS2"), P("ttyS10"), P("ttyUSB0"), P("ttyUSB1"),
      P("serial/by-id/usb-Acme_Bridge_77-if00"), P("serial/by-id/usb-Maker_Tracker_A1-if00-port0")};
  EXPECT_EQ(plat::ListSerialPorts(root.string()), expected);
}

TEST_F(FakeDev, EmptyOrMissingRootListsNothing) {
  EXPECT_TRUE(plat::ListSerialPorts(root.string()).empty());
  EXPECT_TRUE(plat::ListSerialPorts((root / "absent").string()).empty());
}

TEST_F(FakeDev, SavedPortThatStillExistsIsKeptNotReplaced) {
  Node("ttyUSB0");
  Node("pts/7");  // a pseudo-terminal the user typed in once
  const std::vector<std::string> listed = plat::ListSerialPorts(root.string());
  struct Case {
    std::string saved;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {P("pts/7"), {P("ttyUSB0"), P("pts/7")}},        // exists, not listed: kept
      {P("ttyUSB0"), {P("ttyUSB0")}},                  // listed already: not doubled
      {P("ttyUSB9"), {P("ttyUSB0")}},                  // gone: not offered
      {"", {P("ttyUSB0")}},                            // nothing saved
  };
  for (const Case& c : cases) EXPECT_EQ(plat::KeepSavedPort(listed, c.saved), c.expected) << c.saved;
}

}  // namespace
