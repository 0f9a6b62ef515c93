// The settings store over "Settings.txt": one JSON object of typed values plus arrays of objects
// (the shooting modes' profiles). A store is short-lived: construct it on the stack, it reads the
// whole file; setters change the tree and, with autosave, write the whole file at once.
// UI thread only: two overlapping stores lose each other's changes (the last save wins).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// One object inside an array of the top-level object.
struct KVItemRef {
  std::string arrayKey;
  int32_t index = 0;
};

class CKVStore {
 public:
  using Json = nlohmann::ordered_json;

  // The file's name inside the settings folder (plat::SettingsDir); start-up sets it.
  static inline std::string FileName = "Settings.txt";

  // Reads FileName (see Open).
  explicit CKVStore(bool autosave);
  CKVStore(const CKVStore&) = delete;
  CKVStore& operator=(const CKVStore&) = delete;

  // path := settings folder + fileName; reads and parses it. No file, an empty file, a file
  // that cannot be read or parsed, or a top-level value that is not an object give an empty
  // object. A file that exists but was unreadable is kept by the next save (unless another store
  // has replaced it by then) under the first free name of fileName + ".bad", ".bad.1", ".bad.2",
  // ...; a copy kept earlier is never replaced or removed. The log names the copy.
  void Open(const std::string& fileName, bool autosave);

  // Writes the whole tree (see ToFileText) through a temporary file in the same folder (locked
  // against a second copy of the program saving at once), synced, renamed over the file, then
  // syncs the folder. On failure raises HV::Exception with the
  // system's text and the file stays as it was.
  void Save();

  // Top-level values; the default when the key is missing or of another type. GetString also
  // reads numbers (as their text); GetInt takes only whole numbers in the 32-bit range;
  // GetBool is GetInt(key, default ? 1 : 0) != 0.
  std::string GetString(std::string_view key, std::string_view def) const;
  int GetInt(std::string_view key, int def) const;
  double GetDouble(std::string_view key, double def) const;
  bool GetBool(std::string_view key, bool def) const;

  // Remove the member and append it anew (so it stands last), then save when autosave is on.
  // An empty key is never added; a non-finite double is refused (nothing changes, no save).
  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, int value);
  void SetDouble(std::string_view key, double value);
  void SetBool(std::string_view key, bool value);

  // The element object for ref (may create the array, append an element when index equals the
  // element count, or replace a non-object element); null for an index outside 0..count.
  Json* GetItemObject(const KVItemRef& ref);

  // Item values, typed as the top-level ones. A ref GetItemObject refuses gives the default;
  // the setters then change nothing.
  std::string GetItemString(const KVItemRef& ref, std::string_view key, std::string_view def);
  int GetItemInt(const KVItemRef& ref, std::string_view key, int def);
  double GetItemDouble(const KVItemRef& ref, std::string_view key, double def);
  bool GetItemBool(const KVItemRef& ref, std::string_view key, bool def);
  void SetItemString(const KVItemRef& ref, std::string_view key, std::string_view value);
  void SetItemInt(const KVItemRef& ref, std::string_view key, int value);
  void SetItemDouble(const KVItemRef& ref, std::string_view key, double value);
  void SetItemBool(const KVItemRef& ref, std::string_view key, bool value);

  // Removes element index of the array (saving when autosave is on); nothing otherwise.
  void RemoveItem(std::string_view arrayKey, int index);
  // Index of the first element whose fieldKey reads (as GetString, "" default; "" for a
  // non-object) exactly value; -1 when none or the key holds no array.
  int FindItem(std::string_view arrayKey, std::string_view fieldKey, std::string_view value) const;
  // fieldKey of every element, read as FindItem reads it; empty when the key holds no array.
  std::vector<std::string> GetItemValues(std::string_view arrayKey, std::string_view fieldKey) const;
  // The matching element, or a new empty object appended to the array (in memory only).
  KVItemRef FindOrAddItem(std::string_view arrayKey, std::string_view fieldKey, std::string_view value);

  const std::string& Path() const { return path_; }
  const Json& Root() const { return root_; }
  bool Autosave() const { return autosave_; }

  // The file's text: UTF-8 byte-order mark, then the compact JSON of the tree; strings escape
  // every character below U+0020 and above U+007F as \u of its UTF-16 code units; integers in
  // decimal, doubles as FormatDouble.
  static std::string ToFileText(const Json& root);
  // Parses a file's bytes (mark optional, malformed UTF-8 read as U+FFFD). False, with root
  // empty, for text that does not parse, nests too deep or is not an object. Where a key repeats
  // the first member counts.
  static bool ParseFileText(std::string_view bytes, Json& root);
  // General form, 15 significant digits, no trailing zeros; fixed when 0.00001 <= |v| < 1E15,
  // else scientific ("1E-6", "1.5E20"). Locale-free.
  static std::string FormatDouble(double value);

  // Files larger than this are treated as unreadable.
  static constexpr size_t kMaxFileBytes = 16u << 20;
  // Containers nested deeper than this make a file unreadable.
  static constexpr int kMaxDepth = 256;

  // Test seam: called at each step of a save.
  enum class SaveStep { kTempOpened, kChunkWritten, kTempSynced, kBadKept, kRenamed, kFolderSynced };
  static void SetSaveHookForTesting(std::function<void(SaveStep)> hook);

 private:
  void SetIn(Json& object, std::string_view key, Json value);
  void AutoSave();

  std::string path_;
  Json root_ = Json::object();
  bool autosave_ = false;
  bool keepBad_ = false;  // the file on disk is unreadable: keep a ".bad" copy at the next save
  uint64_t badDev_ = 0;   // which file that was (device and inode when read)
  uint64_t badIno_ = 0;
};
