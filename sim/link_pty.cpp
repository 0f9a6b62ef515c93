#include "sim/link_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tracker_sim {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

PtyLink::~PtyLink() { Close(); }

void PtyLink::Open(const std::optional<std::string>& link) {
  Close();
  // Check the link path first so that a refused path leaves no pseudo-terminal behind.
  if (link) {
    struct stat st;
    if (::lstat(link->c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
      throw std::runtime_error(*link + " exists and is not a symbolic link");
  }
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) throw std::runtime_error("no pseudo-terminal available: " + ErrnoText(errno));
  char name[PATH_MAX] = {};
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    const int err = errno;
    ::close(m);
    throw std::runtime_error("cannot set up the pseudo-terminal: " + ErrnoText(err));
  }
  // Raw: the line discipline must pass every byte through unchanged (CR above all).
  termios tio{};
  if (::tcgetattr(m, &tio) != 0 || (::cfmakeraw(&tio), ::tcsetattr(m, TCSANOW, &tio)) != 0) {
    const int err = errno;
    ::close(m);
    throw std::runtime_error("cannot set the pseudo-terminal raw: " + ErrnoText(err));
  }
  // Keep the slave open ourselves: without it the master sees POLLHUP/EIO whenever the host
  // closes its side.
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    const int err = errno;
    ::close(m);
    throw std::runtime_error(std::string("cannot open ") + name + ": " + ErrnoText(err));
  }
  // The I/O thread must never block on the master.
  const int flags = ::fcntl(m, F_GETFL);
  if (flags < 0 || ::fcntl(m, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(s);
    ::close(m);
    throw std::runtime_error("cannot make the pseudo-terminal non-blocking: " + ErrnoText(err));
  }
  if (link) {
    ::unlink(link->c_str());  // an existing symbolic link (checked above) is replaced
    if (::symlink(name, link->c_str()) != 0) {
      const int err = errno;
      ::close(s);
      ::close(m);
      throw std::runtime_error("cannot create the link " + *link + ": " + ErrnoText(err));
    }
    link_ = *link;
  }
  master_ = m;
  slave_ = s;
  slavePath_ = name;
}

void PtyLink::Close() {
  if (!link_.empty()) {
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath_ == std::string(target, static_cast<size_t>(n))) ::unlink(link_.c_str());
    link_.clear();
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

ssize_t PtyLink::Read(uint8_t* buf, size_t n) {
  if (master_ < 0) return -1;
  const ssize_t r = ::read(master_, buf, n);
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return r;
}

size_t PtyLink::Write(const Bytes& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // queue full (EAGAIN) or an error: the rest is dropped
    }
  }
  return done;
}

void PtyFramer::Feed(uint8_t b, std::vector<Item>* out) {
  if (rawLeft_ > 0) {
    frame_.push_back(b);
    if (--rawLeft_ == 0) {
      out->push_back(Item{Kind::RawBlock, std::move(frame_)});
      frame_.clear();
    }
    return;
  }
  if (b == ':') {
    FlushDropped(out);
    if (inFrame_) out->push_back(Item{Kind::Dropped, std::move(frame_)});
    frame_.assign(1, b);
    inFrame_ = true;
    return;
  }
  if (!inFrame_) {
    dropped_.push_back(b);
    return;
  }
  frame_.push_back(b);
  if (b == '\r') {
    out->push_back(Item{Kind::Frame, std::move(frame_)});
    frame_.clear();
    inFrame_ = false;
  } else if (frame_.size() > kMaxFrame) {
    out->push_back(Item{Kind::Dropped, std::move(frame_)});
    frame_.clear();
    inFrame_ = false;
  }
}

void PtyFramer::FlushDropped(std::vector<Item>* out) {
  if (dropped_.empty()) return;
  out->push_back(Item{Kind::Dropped, std::move(dropped_)});
  dropped_.clear();
}

void PtyFramer::ExpectRaw(size_t n) {
  frame_.clear();
  inFrame_ = false;
  rawLeft_ = n;
  rawTotal_ = n;
}

void PtyFramer::CancelRaw(std::vector<Item>* out) {
  if (rawLeft_ == 0) return;
  if (!frame_.empty()) out->push_back(Item{Kind::Dropped, std::move(frame_)});
  frame_.clear();
  rawLeft_ = 0;
  rawTotal_ = 0;
}

void PtyFramer::Reset() {
  frame_.clear();
  dropped_.clear();
  inFrame_ = false;
  rawLeft_ = 0;
  rawTotal_ = 0;
}

}  // namespace tracker_sim
