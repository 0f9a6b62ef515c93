// The simulator's serial link: a pseudo-terminal master set raw, its slave held open for the
// simulator's whole life (so the master never reports a hang-up when the host closes the port), and
// an optional symbolic link to the slave. PtyFramer cuts the byte stream into frames. The link is
// used by the simulator's I/O thread and by callers holding the simulator's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim {

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Opens the master and the slave and creates `link` (an existing symbolic link is replaced, any
  // other existing file is an error). Throws std::runtime_error with a readable message.
  void Open(const std::optional<std::string>& link);
  // Closes both ends and removes the link when it still points at our slave.
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Reads what is there without waiting: >0 bytes, 0 nothing, -1 error.
  ssize_t Read(uint8_t* buf, size_t n);
  // Writes the bytes without blocking; returns how many went (the rest is dropped when the
  // slave's input queue is full).
  size_t Write(const Bytes& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string link_;
};

// Frames the byte stream: bytes before ':' are dropped; ':' starts a frame and CR ends it; a ':'
// inside a frame restarts it (the partial frame is dropped); more than kMaxFrame bytes without a
// CR are dropped. After ExpectRaw(n) the next n bytes are one raw block, whatever they hold.
class PtyFramer {
 public:
  static constexpr size_t kMaxFrame = 256;
  enum class Kind { Frame, RawBlock, Dropped };
  struct Item {
    Kind kind;
    Bytes bytes;
  };

  // Feeds one byte; appends any completed items (a dropped run, then possibly a frame or block).
  void Feed(uint8_t b, std::vector<Item>* out);
  // Emits bytes dropped so far (between frames) as one Dropped item, if any.
  void FlushDropped(std::vector<Item>* out);
  void ExpectRaw(size_t n);
  // The size of the raw block being collected, 0 when none is expected.
  size_t RawExpected() const { return rawLeft_ > 0 ? rawTotal_ : 0; }
  // Gives up a raw block (its header expired or was replaced): the bytes collected so far come out
  // as one Dropped item and the following bytes are framed again.
  void CancelRaw(std::vector<Item>* out);
  bool InFrame() const { return inFrame_; }
  void Reset();

 private:
  Bytes frame_;
  Bytes dropped_;
  bool inFrame_ = false;
  size_t rawLeft_ = 0;
  size_t rawTotal_ = 0;
};

}  // namespace tracker_sim
