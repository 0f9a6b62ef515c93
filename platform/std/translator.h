// The translation function every shown text passes through: it looks the English text up in the
// current language's table. The language manager makes a language current; the translator then
// announces LanguageChangedMessage on the default message bus, on the thread that changed it, so
// the window can re-translate its forms. Any thread may translate; tables are never changed in
// place, only replaced.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat {

// Sent on DefaultMessageBus() after every change of the current language.
struct LanguageChangedMessage {
  std::string code;
};

class Translator {
 public:
  using Table = std::unordered_map<std::string, std::string>;  // English text -> translation

  // The process-wide translator: "en" with no table until a language is made current.
  static Translator& Instance();

  // Makes code current with its table (null for English), then sends LanguageChangedMessage.
  void SetLanguage(std::string code, std::shared_ptr<const Table> table);
  std::string Code() const;

  // The translation of text in the current table; the text itself when the language has no
  // table, the text has no entry or its entry is empty, and for the empty text.
  std::string Translate(std::string_view text) const;

 private:
  Translator() = default;
  mutable std::mutex mutex_;
  std::string code_ = "en";
  std::shared_ptr<const Table> table_;
};

// Translator::Instance().Translate(text).
std::string Translate(std::string_view text);

}  // namespace plat
