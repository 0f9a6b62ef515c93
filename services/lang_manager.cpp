#include "services/lang_manager.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/std/app_folder.h"
#include "platform/std/utf8.h"
#include "services/connector_util.h"
#include "services/kvstore.h"

namespace {

constexpr char kLangCodeKey[] = "lang_code";
constexpr char kNativeName[] = "<language name - native>";

std::string ReadLanguageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (bytes.size() > CLangManager::kMaxFileBytes) return {};
  }
  return bytes;
}

}  // namespace

CLangManager& CLangManager::Instance() {
  static CLangManager* manager = new CLangManager(plat::ResourcePath("lang.lng"));
  return *manager;
}

CLangManager::CLangManager(const std::string& langFilePath)
    : languages_(ParseLanguageFile(ReadLanguageFile(langFilePath))) {}

std::vector<CLangManager::Language> CLangManager::ParseLanguageFile(std::string_view bytes) {
  using Json = nlohmann::json;
  if (bytes.size() > kMaxFileBytes) return {};
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const Json doc = Json::parse(plat::SanitizeUtf8(bytes), nullptr, false);
  std::vector<Language> languages;
  if (!doc.is_array()) return languages;
  for (const Json& entry : doc) {
    if (!entry.is_object()) continue;
    const auto code = entry.find("code");
    if (code == entry.end() || !code->is_string() || code->get_ref<const std::string&>().empty()) continue;
    auto table = std::make_shared<plat::Translator::Table>();
    const auto texts = entry.find("texts");
    if (texts != entry.end() && texts->is_object())
      for (const auto& [english, translated] : texts->items())
        if (translated.is_string()) table->emplace(english, translated.get<std::string>());
    languages.push_back(Language{code->get<std::string>(), std::move(table)});
  }
  return languages;
}

std::string CLangManager::GetSavedLangCode() {
  CKVStore store(true);
  return KvGetString(store, kLangCodeKey, "");
}

void CLangManager::SaveLangCode(std::string_view code) {
  CKVStore store(true);
  KvSetString(store, kLangCodeKey, code);
}

std::string CLangManager::GetSystemLangCode() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return "en";
  std::string code;
  for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@'; ++p)
    code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  const bool letters = !code.empty() && code.size() <= 8 &&
                       code.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
  if (!letters || code == "c" || code == "posix") return "en";
  return code;
}

void CLangManager::ApplySavedLanguage() {
  std::string code = GetSavedLangCode();
  if (code.empty()) code = GetSystemLangCode();
  MakeCurrent(IndexOfLangCode(code));
}

int CLangManager::IndexOfLangCode(std::string_view code) const {
  if (code == "en") return 0;
  for (size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i].code == code) return static_cast<int>(i) + 1;
  return 0;
}

void CLangManager::RemoveLanguage(std::string_view code) {
  for (auto it = languages_.begin(); it != languages_.end(); ++it)
    if (it->code == code) {
      languages_.erase(it);
      return;
    }
}

void CLangManager::MakeCurrent(int index) {
  if (index <= 0 || index > LanguageCount()) {
    current_ = "en";
    plat::Translator::Instance().SetLanguage("en", nullptr);
    return;
  }
  const Language& language = languages_[static_cast<size_t>(index - 1)];
  current_ = language.code;
  plat::Translator::Instance().SetLanguage(language.code, language.table);
}

void CLangManager::SetLanguageIndex(int index) {
  MakeCurrent(index);
  SaveLangCode(GetLangCode());
}

int CLangManager::GetLanguageIndex() const { return IndexOfLangCode(current_); }

std::string CLangManager::GetLanguageName(int index) const {
  if (index <= 0 || index > LanguageCount()) return "English";
  const Language& language = languages_[static_cast<size_t>(index - 1)];
  const auto it = language.table->find(kNativeName);
  return it == language.table->end() || it->second.empty() ? language.code : it->second;
}

void CLangManager::GetLanguageNames(std::vector<std::string>& list) const {
  list.clear();
  for (int i = 0; i <= LanguageCount(); ++i) list.push_back(GetLanguageName(i));
}
