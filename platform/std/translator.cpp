#include "platform/std/translator.h"

#include "platform/std/message_bus.h"

namespace plat {

Translator& Translator::Instance() {
  static Translator* translator = new Translator;  // never destroyed: texts are shown until exit
  return *translator;
}

void Translator::SetLanguage(std::string code, std::shared_ptr<const Table> table) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    table_ = std::move(table);
  }
  DefaultMessageBus().Send(LanguageChangedMessage{std::move(code)});
}

std::string Translator::Code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}

std::string Translator::Translate(std::string_view text) const {
  std::shared_ptr<const Table> table;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    table = table_;
  }
  if (!table || text.empty()) return std::string(text);
  const auto it = table->find(std::string(text));
  return it == table->end() || it->second.empty() ? std::string(text) : it->second;
}

std::string Translate(std::string_view text) { return Translator::Instance().Translate(text); }

}  // namespace plat
