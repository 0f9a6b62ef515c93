#include "services/kvstore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "platform/std/app_folder.h"
#include "platform/std/debug_output.h"
#include "platform/std/exception.h"
#include "platform/std/utf8.h"
#include "services/dlog.h"

namespace {

using Json = CKVStore::Json;

std::function<void(CKVStore::SaveStep)>& SaveHook() {
  static std::function<void(CKVStore::SaveStep)> hook;
  return hook;
}

void Step(CKVStore::SaveStep step) {
  if (SaveHook()) SaveHook()(step);
}

// ---- reading -------------------------------------------------------------------------------

// Builds the tree from parser events. A repeated key keeps its first member (the later value,
// whatever it holds, is skipped); nesting deeper than kMaxDepth stops the parse.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() override { return Add(Json()); }
  bool boolean(bool v) override { return Add(Json(v)); }
  bool number_integer(number_integer_t v) override { return Add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Add(Json(v)); }
  bool string(string_t& v) override { return Add(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    if (skipDepth_ > 0) return true;
    Level& top = stack_.back();
    if (!top.keys.insert(k).second) skipNext_ = true;
    else key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    Json* node;
    std::unordered_set<std::string> keys;  // of an object, for the duplicate check
  };

  // Places a value; returns where it now lives (null when skipped).
  Json* Place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back().node;
    if (top.is_array()) {
      top.get_ref<Json::array_t&>().push_back(std::move(v));
      return &top.get_ref<Json::array_t&>().back();
    }
    // Appended straight to the member vector: the key is known to be new.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(v));
    return &members.back().second;
  }

  bool Add(Json&& v) {
    if (skipDepth_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    Place(std::move(v));
    return true;
  }

  bool Open(Json&& empty) {
    if (skipDepth_ > 0 || skipNext_) {
      skipNext_ = false;
      ++skipDepth_;
      return skipDepth_ + static_cast<int>(stack_.size()) <= CKVStore::kMaxDepth;
    }
    if (static_cast<int>(stack_.size()) >= CKVStore::kMaxDepth) return false;
    Json* node = Place(std::move(empty));
    stack_.push_back(Level{node, {}});
    return true;
  }

  bool Close() {
    if (skipDepth_ > 0) --skipDepth_;
    else stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Level> stack_;
  std::string key_;
  bool skipNext_ = false;  // the next value belongs to a repeated key
  int skipDepth_ = 0;      // inside a skipped container
};

enum class ReadResult { kMissing, kEmpty, kObject, kBad };

// What the file at path was when it was read (st_dev, st_ino; zero when unknown).
ReadResult ReadFile(const std::string& path, Json& root, struct stat& st) {
  root = Json::object();
  st = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    if (::stat(path.c_str(), &st) != 0) st = {};
    return ReadResult::kBad;
  }
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= CKVStore::kMaxFileBytes;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > CKVStore::kMaxFileBytes) ok = false;
  }
  ::close(fd);
  if (!ok) return ReadResult::kBad;
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return ReadResult::kEmpty;
  return CKVStore::ParseFileText(bytes, root) ? ReadResult::kObject : ReadResult::kBad;
}

// ---- writing -------------------------------------------------------------------------------

void AppendEscape(std::string& out, unsigned unit) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void WriteString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = plat::DecodeUtf8(s, pos);
    if (cp == plat::kBadUtf8) cp = 0xFFFD;
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp < 0x20 || (cp > 0x7F && cp < 0x10000)) AppendEscape(out, cp);
    else if (cp >= 0x10000) {
      AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else out.push_back(static_cast<char>(cp));
  }
  out.push_back('"');
}

template <typename T>
void WriteInteger(std::string& out, T v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void WriteValue(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, key);
        out.push_back(':');
        WriteValue(out, member);
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : v) {
        if (!first) out.push_back(',');
        first = false;
        WriteValue(out, element);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::string: WriteString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: WriteInteger(out, v.get<int64_t>()); break;
    case Json::value_t::number_unsigned: WriteInteger(out, v.get<uint64_t>()); break;
    case Json::value_t::number_float: out += CKVStore::FormatDouble(v.get<double>()); break;
    default: out += "null"; break;
  }
}

// ---- typed reads ---------------------------------------------------------------------------

const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string JsonGetString(const Json& object, std::string_view key, std::string_view def) {
  const Json* v = Member(object, key);
  if (!v) return std::string(def);
  std::string out;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) {
    WriteValue(out, *v);
    return out;
  }
  return std::string(def);
}

int JsonGetInt(const Json& object, std::string_view key, int def) {
  const Json* v = Member(object, key);
  if (!v) return def;
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u <= static_cast<uint64_t>(kMax) ? static_cast<int>(u) : def;
  }
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    return i >= kMin && i <= kMax ? static_cast<int>(i) : def;
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (d == std::trunc(d) && d >= static_cast<double>(kMin) && d <= static_cast<double>(kMax))
      return static_cast<int>(d);
  }
  return def;
}

double JsonGetDouble(const Json& object, std::string_view key, double def) {
  const Json* v = Member(object, key);
  return v && v->is_number() ? v->get<double>() : def;
}

// The array under key, made when the member is missing or of another type (then it stands last).
Json& JsonGetArray(Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_array()) return *it;
  if (it != object.end()) object.erase(it);
  object[std::string(key)] = Json::array();
  return object.back();
}

const Json* FindArray(const Json& root, std::string_view key) {
  const Json* v = Member(root, key);
  return v && v->is_array() ? v : nullptr;
}

std::string ItemField(const Json& element, std::string_view fieldKey) {
  return JsonGetString(element, fieldKey, "");  // "" for a non-object element
}

std::string SystemText(int err) { return std::system_category().message(err); }

[[noreturn]] void Fail(const std::string& path, const char* what, int err) {
  throw HV::Exception("Cannot save the settings to " + path + " (" + what + "): " + SystemText(err));
}

// Opens the temporary file locked against another process saving the same settings (a second
// copy of the program): the lock is taken before the file is emptied, and a file another saver
// has meanwhile renamed into place is never written again. -1 with errno on failure.
int OpenLockedTemp(const std::string& temp, mode_t mode) {
  for (;;) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return -1;
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(temp.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return fd;
    ::close(fd);  // renamed away by the saver that held the lock: start again
  }
}

// Gives the unreadable file at path (device dev, inode ino) a further name beside it, the first
// free one of path + ".bad", ".bad.1", ".bad.2", ..., so that the save's rename can replace path
// while the file stays whole. Nothing is ever replaced: an earlier copy keeps its name. Returns
// the name given; empty when the file was already kept (a save cut short after keeping it) or
// cannot be kept (it is gone, or the folder refuses).
std::string KeepUnreadable(const std::string& path, uint64_t dev, uint64_t ino) {
  for (unsigned n = 0;; ++n) {
    const std::string name = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) {
      struct stat st{};
      if (::lstat(name.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == dev &&
          static_cast<uint64_t>(st.st_ino) == ino)
        return {};
      continue;
    }
    if (errno == ENOENT) return {};
    // No hard links on this file system: move the file to the name instead, only while the name
    // is free.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return {};
    // Nor a rename that refuses to replace: look first.
    struct stat st{};
    if (::lstat(name.c_str(), &st) == 0) continue;
    return ::rename(path.c_str(), name.c_str()) == 0 ? name : std::string();
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// ---- CKVStore ------------------------------------------------------------------------------

CKVStore::CKVStore(bool autosave) { Open(FileName, autosave); }

void CKVStore::Open(const std::string& fileName, bool autosave) {
  autosave_ = autosave;
  path_ = plat::SettingsDir() + "/" + fileName;
  struct stat st{};
  const ReadResult r = ReadFile(path_, root_, st);
  keepBad_ = r == ReadResult::kBad && !S_ISDIR(st.st_mode);
  badDev_ = static_cast<uint64_t>(st.st_dev);
  badIno_ = static_cast<uint64_t>(st.st_ino);
}

void CKVStore::SetSaveHookForTesting(std::function<void(SaveStep)> hook) { SaveHook() = std::move(hook); }

void CKVStore::Save() {
  const std::string text = ToFileText(root_);
  const std::string temp = path_ + ".tmp";

  mode_t mode = 0666;  // narrowed by the umask; an existing file keeps its own permissions
  struct stat st{};
  const bool hadFile = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const int fd = OpenLockedTemp(temp, mode);
  if (fd < 0) Fail(path_, "create", errno);
  const auto abandon = [&](const char* what, int err) {
    ::unlink(temp.c_str());
    ::close(fd);
    Fail(path_, what, err);
  };
  if (::ftruncate(fd, 0) != 0) abandon("create", errno);
  if (hadFile) ::fchmod(fd, st.st_mode & 07777);
  Step(SaveStep::kTempOpened);

  size_t done = 0;
  while (done < text.size()) {
    const size_t chunk = std::min<size_t>(text.size() - done, 65536);
    const ssize_t n = ::write(fd, text.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abandon("write", n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
    Step(SaveStep::kChunkWritten);
  }
  if (::fsync(fd) != 0) abandon("sync", errno);
  Step(SaveStep::kTempSynced);

  // Only the very file this store read as unreadable: another store may have kept it already
  // and saved a good file in its place.
  struct stat now{};
  if (keepBad_ && (::stat(path_.c_str(), &now) != 0 || static_cast<uint64_t>(now.st_dev) != badDev_ ||
                   static_cast<uint64_t>(now.st_ino) != badIno_))
    keepBad_ = false;
  if (keepBad_) {
    // The unreadable file stays whole under a ".bad" name; the rename below then replaces it.
    if (const std::string bad = KeepUnreadable(path_, badDev_, badIno_); !bad.empty())
      CDLog::Instance().Log(CDLog::kWarning, "Settings: unreadable " + path_ + " kept as " + bad);
    keepBad_ = false;
    Step(SaveStep::kBadKept);
  }

  if (::rename(temp.c_str(), path_.c_str()) != 0) abandon("rename", errno);
  Step(SaveStep::kRenamed);
  ::close(fd);  // only now: the lock keeps a second saver off the file until it is in place

  // The new file is in place; a failed folder sync only weakens its durability.
  const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0)
    CDLog::Instance().Log(CDLog::kWarning, "Settings: cannot sync the folder of " + path_ + ": " + SystemText(errno));
  if (dir >= 0) ::close(dir);
  Step(SaveStep::kFolderSynced);
}

std::string CKVStore::GetString(std::string_view key, std::string_view def) const {
  return JsonGetString(root_, key, def);
}
int CKVStore::GetInt(std::string_view key, int def) const { return JsonGetInt(root_, key, def); }
double CKVStore::GetDouble(std::string_view key, double def) const { return JsonGetDouble(root_, key, def); }
bool CKVStore::GetBool(std::string_view key, bool def) const { return GetInt(key, def ? 1 : 0) != 0; }

void CKVStore::AutoSave() {
  if (autosave_) Save();
}

void CKVStore::SetIn(Json& object, std::string_view key, Json value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    plat::DebugOutput("Settings: refused a non-finite value for " + std::string(key));
    return;
  }
  if (!key.empty()) {
    const auto it = object.find(key);
    if (it != object.end()) object.erase(it);
    object[std::string(key)] = std::move(value);
  }
  AutoSave();
}

void CKVStore::SetString(std::string_view key, std::string_view value) { SetIn(root_, key, Json(std::string(value))); }
void CKVStore::SetInt(std::string_view key, int value) { SetIn(root_, key, Json(value)); }
void CKVStore::SetDouble(std::string_view key, double value) { SetIn(root_, key, Json(value)); }
void CKVStore::SetBool(std::string_view key, bool value) { SetIn(root_, key, Json(value ? 1 : 0)); }

CKVStore::Json* CKVStore::GetItemObject(const KVItemRef& ref) {
  Json& array = JsonGetArray(root_, ref.arrayKey);
  const auto count = static_cast<int64_t>(array.size());
  if (ref.index < 0 || ref.index > count) return nullptr;
  if (ref.index == count) {
    array.push_back(Json::object());
    return &array.back();
  }
  Json& element = array[static_cast<size_t>(ref.index)];
  if (!element.is_object()) element = Json::object();
  return &element;
}

std::string CKVStore::GetItemString(const KVItemRef& ref, std::string_view key, std::string_view def) {
  const Json* item = GetItemObject(ref);
  return item ? JsonGetString(*item, key, def) : std::string(def);
}
int CKVStore::GetItemInt(const KVItemRef& ref, std::string_view key, int def) {
  const Json* item = GetItemObject(ref);
  return item ? JsonGetInt(*item, key, def) : def;
}
double CKVStore::GetItemDouble(const KVItemRef& ref, std::string_view key, double def) {
  const Json* item = GetItemObject(ref);
  return item ? JsonGetDouble(*item, key, def) : def;
}
bool CKVStore::GetItemBool(const KVItemRef& ref, std::string_view key, bool def) {
  return GetItemInt(ref, key, def ? 1 : 0) != 0;
}

void CKVStore::SetItemString(const KVItemRef& ref, std::string_view key, std::string_view value) {
  if (Json* item = GetItemObject(ref)) SetIn(*item, key, Json(std::string(value)));
}
void CKVStore::SetItemInt(const KVItemRef& ref, std::string_view key, int value) {
  if (Json* item = GetItemObject(ref)) SetIn(*item, key, Json(value));
}
void CKVStore::SetItemDouble(const KVItemRef& ref, std::string_view key, double value) {
  if (Json* item = GetItemObject(ref)) SetIn(*item, key, Json(value));
}
void CKVStore::SetItemBool(const KVItemRef& ref, std::string_view key, bool value) {
  if (Json* item = GetItemObject(ref)) SetIn(*item, key, Json(value ? 1 : 0));
}

void CKVStore::RemoveItem(std::string_view arrayKey, int index) {
  const auto it = root_.find(arrayKey);
  if (it == root_.end() || !it->is_array()) return;
  if (index < 0 || static_cast<size_t>(index) >= it->size()) return;
  it->erase(static_cast<size_t>(index));
  AutoSave();
}

int CKVStore::FindItem(std::string_view arrayKey, std::string_view fieldKey, std::string_view value) const {
  const Json* array = FindArray(root_, arrayKey);
  if (!array) return -1;
  for (size_t i = 0; i < array->size(); ++i)
    if (ItemField((*array)[i], fieldKey) == value) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> CKVStore::GetItemValues(std::string_view arrayKey, std::string_view fieldKey) const {
  std::vector<std::string> values;
  if (const Json* array = FindArray(root_, arrayKey))
    for (const Json& element : *array) values.push_back(ItemField(element, fieldKey));
  return values;
}

KVItemRef CKVStore::FindOrAddItem(std::string_view arrayKey, std::string_view fieldKey, std::string_view value) {
  const int found = FindItem(arrayKey, fieldKey, value);
  if (found >= 0) return KVItemRef{std::string(arrayKey), found};
  Json& array = JsonGetArray(root_, arrayKey);
  array.push_back(Json::object());
  return KVItemRef{std::string(arrayKey), static_cast<int32_t>(array.size() - 1)};
}

std::string CKVStore::ToFileText(const Json& root) {
  std::string out = "\xEF\xBB\xBF";
  WriteValue(out, root);
  return out;
}

bool CKVStore::ParseFileText(std::string_view bytes, Json& root) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::string text = plat::SanitizeUtf8(bytes);
  Json parsed;
  bool ok = false;
  try {
    TreeBuilder builder(parsed);
    ok = Json::sax_parse(text, &builder);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok && parsed.is_object()) {
    root = std::move(parsed);
    return true;
  }
  root = Json::object();
  return false;
}

std::string CKVStore::FormatDouble(double value) {
  if (!std::isfinite(value) || value == 0) return "0";
  char buf[64];
  // d.dddddddddddddde[+-]x: 15 significant digits, correctly rounded.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view expText = sci.substr(e + 1);
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  return out;
}
