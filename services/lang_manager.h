// The display language: the languages offered by "lang.lng", the one in force (handed to the
// platform translator, which every shown text passes through) and the user's choice, stored as
// "lang_code" in the settings (empty: follow the system's language). UI thread only.
//
// "lang.lng" is UTF-8 JSON: an array of languages in the order offered, each
//   {"code": "de", "texts": {"<language name - native>": "Deutsch", "Connect": "Verbinden", ...}}
// where "texts" maps the English text as written in the program to its translation. Index 0 is
// always English ("en"), the texts as written, with no table; language i is the i-th entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/std/translator.h"

class CLangManager {
 public:
  struct Language {
    std::string code;
    std::shared_ptr<const plat::Translator::Table> table;
  };

  // The process-wide manager over the "lang.lng" the program ships (beside the executable or in
  // the installed share folder), created on first use and never destroyed.
  static CLangManager& Instance();
  // A manager over the given language file (a missing or unreadable one offers only English).
  explicit CLangManager(const std::string& langFilePath);

  // The languages of a language file's bytes; entries that are not an object with a non-empty
  // string "code" are left out, as are translations that are not strings. Unreadable text
  // gives none.
  static std::vector<Language> ParseLanguageFile(std::string_view bytes);
  static constexpr size_t kMaxFileBytes = 16u << 20;

  // Makes current the saved language, else the system's; English when the list lacks it.
  // Saves nothing.
  void ApplySavedLanguage();
  std::string GetSavedLangCode();              // "lang_code", default empty
  void SaveLangCode(std::string_view code);    // writes "lang_code" at once
  // The language of LC_ALL, else LC_MESSAGES, else LANG ("de_DE.UTF-8" gives "de"); "en" when
  // none is set or it is "C" or "POSIX".
  static std::string GetSystemLangCode();

  // 0 for "en"; else i for the first language i whose code equals code exactly; else 0.
  int IndexOfLangCode(std::string_view code) const;
  // Drops the first language with that code (nothing when none has it).
  void RemoveLanguage(std::string_view code);
  // Makes language index current (an index outside 0..count becomes 0) and saves its code.
  void SetLanguageIndex(int index);
  int GetLanguageIndex() const;
  // Clears list, then adds GetLanguageName(i) for i = 0..count.
  void GetLanguageNames(std::vector<std::string>& list) const;
  // "English" for index 0 (and any index that names no language); else the language's
  // "<language name - native>", or its code when that is missing or empty.
  std::string GetLanguageName(int index) const;
  // The current code ("en" for English).
  std::string GetLangCode() const { return current_; }
  // How many languages the file offers beside English.
  int LanguageCount() const { return static_cast<int>(languages_.size()); }

 private:
  void MakeCurrent(int index);

  std::vector<Language> languages_;
  std::string current_ = "en";
};
