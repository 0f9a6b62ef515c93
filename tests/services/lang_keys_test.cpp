// The shipped language file against the sources: every text the program hands to the translation
// function (Translate, tr, a source's own Tr, ShowToast, the no-op markers) and every translatable
// text of a Qt Designer form has an entry in every language of app/lang/lang.lng, and each
// translation keeps the format placeholders of its English text; translations that once said
// something other than what their control does are pinned, and the help pages quote the
// console's texts and the system's error messages as they appear on the screen. The source tree
// is LUMI_SOURCE_DIR when the build defines it, else the tree this file lies in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/lang_manager.h"

namespace fs = std::filesystem;

namespace {

fs::path SourceRoot() {
#ifdef LUMI_SOURCE_DIR
  return fs::path(LUMI_SOURCE_DIR);
#else
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One text found in the sources, with where it was found.
struct FoundText {
  std::string text;
  std::string where;  // "file:line"
};

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The source with comments blanked out (newlines kept, so line numbers stay); string and
// character literals are left as they are.
std::string BlankComments(const std::string& src) {
  std::string out = src;
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"' || c == '\'') {
      // A raw string R"delim( ... )delim".
      if (c == '"' && i > 0 && out[i - 1] == 'R') {
        const size_t open = out.find('(', i);
        if (open == std::string::npos) return out;
        const std::string close = ")" + out.substr(i + 1, open - i - 1) + "\"";
        const size_t end = out.find(close, open);
        i = end == std::string::npos ? out.size() : end + close.size();
        continue;
      }
      for (++i; i < out.size() && out[i] != c && out[i] != '\n'; ++i)
        if (out[i] == '\\') ++i;
      ++i;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      for (; i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'); ++i)
        if (out[i] != '\n') out[i] = ' ';
      if (i < out.size()) out[i] = out[i + 1] = ' ';
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

void SkipSpace(const std::string& s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// Reads one string literal, or several adjacent ones, at i (after spaces); false when there is
// none there. Understands the u8 prefix, raw strings and the usual escapes.
bool ReadLiteral(const std::string& s, size_t& i, std::string& value) {
  value.clear();
  bool any = false;
  for (;;) {
    size_t j = i;
    SkipSpace(s, j);
    if (s.compare(j, 2, "u8") == 0) j += 2;
    if (j < s.size() && s[j] == 'R' && j + 1 < s.size() && s[j + 1] == '"') {
      const size_t open = s.find('(', j);
      if (open == std::string::npos) return any;
      const std::string close = ")" + s.substr(j + 2, open - j - 2) + "\"";
      const size_t end = s.find(close, open);
      if (end == std::string::npos) return any;
      value += s.substr(open + 1, end - open - 1);
      i = end + close.size();
      any = true;
      continue;
    }
    if (j >= s.size() || s[j] != '"') return any;
    for (++j; j < s.size() && s[j] != '"'; ++j) {
      if (s[j] != '\\') {
        value += s[j];
        continue;
      }
      const char e = s[++j];
      switch (e) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case 'x': {
          size_t k = j + 1;
          unsigned long v = 0;
          while (k < s.size() && std::isxdigit(static_cast<unsigned char>(s[k])))
            v = v * 16 + static_cast<unsigned long>(std::stoi(std::string(1, s[k++]), nullptr, 16));
          value += static_cast<char>(v);
          j = k - 1;
          break;
        }
        case 'u':
        case 'U': {
          const size_t n = e == 'u' ? 4 : 8;
          AppendUtf8(value, std::stoul(s.substr(j + 1, n), nullptr, 16));
          j += n;
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            size_t k = j;
            unsigned long v = 0;
            while (k < s.size() && k < j + 3 && s[k] >= '0' && s[k] <= '7') v = v * 8 + (s[k++] - '0');
            value += static_cast<char>(v);
            j = k - 1;
          } else {
            value += e;  // \" \' \\ \?
          }
      }
    }
    i = j + 1;
    any = true;
  }
}

int LineOf(const std::string& s, size_t pos) {
  return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<long>(pos), '\n'));
}

// The calls whose argument is an English text that reaches the screen translated, with the
// index of that argument.
const std::map<std::string, int>& TranslatingCalls() {
  static const std::map<std::string, int> calls = {
      {"Translate", 0},  {"tr", 0},          {"Tr", 0},        {"ShowToast", 0}, {"QT_TR_NOOP", 0},
      {"QT_TRANSLATE_NOOP", 1}, {"translate", 1},
  };
  return calls;
}

// Texts passed as literals to a translating call in one C++ source. A call whose text argument
// is not a literal (or a literal followed by more of an expression) is not a finding.
void ScanCpp(const std::string& source, const std::string& name, std::vector<FoundText>& found) {
  const std::string s = BlankComments(source);
  const auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t pos = 0; pos < s.size();) {
    if (!isIdent(s[pos]) || (pos > 0 && isIdent(s[pos - 1]))) {
      ++pos;
      continue;
    }
    const size_t start = pos;
    while (pos < s.size() && isIdent(s[pos])) ++pos;
    const auto entry = TranslatingCalls().find(s.substr(start, pos - start));
    if (entry == TranslatingCalls().end()) continue;
    size_t i = pos;
    SkipSpace(s, i);
    if (i >= s.size() || s[i] != '(') continue;
    ++i;
    std::string text;
    bool ok = true;
    for (int arg = 0; arg < entry->second && ok; ++arg) {
      ok = ReadLiteral(s, i, text);
      SkipSpace(s, i);
      ok = ok && i < s.size() && s[i] == ',';
      ++i;
    }
    if (!ok || !ReadLiteral(s, i, text)) continue;
    SkipSpace(s, i);
    if (i >= s.size() || (s[i] != ',' && s[i] != ')')) continue;
    found.push_back({text, name + ":" + std::to_string(LineOf(s, start))});
  }
}

std::string DecodeXml(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s.substr(i);
      break;
    }
    const std::string ent = s.substr(i + 1, semi - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (!ent.empty() && ent[0] == '#')
      AppendUtf8(out, ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X') ? std::stoul(ent.substr(2), nullptr, 16)
                                                                          : std::stoul(ent.substr(1)));
    else out += "&" + ent + ";";
    i = semi;
  }
  return out;
}

// The translatable texts of a Qt Designer form: every string property or attribute that is not
// marked notr="true" and is not one of the properties that never reach the screen.
void ScanUi(const std::string& source, const std::string& name, std::vector<FoundText>& found) {
  static const std::set<std::string> notShown = {"objectName", "styleSheet", "inputMask", "displayFormat"};
  size_t i = 0;
  while ((i = source.find('<', i)) != std::string::npos) {
    const size_t at = i++;
    size_t j = at + 1;
    if (source.compare(j, 9, "property ") == 0) j += 9;
    else if (source.compare(j, 10, "attribute ") == 0) j += 10;
    else continue;
    SkipSpace(source, j);
    if (source.compare(j, 6, "name=\"") != 0) continue;
    const size_t nameEnd = source.find('"', j + 6);
    const size_t tagEnd = source.find('>', j);
    if (nameEnd == std::string::npos || tagEnd == std::string::npos) return;
    const std::string property = source.substr(j + 6, nameEnd - j - 6);
    size_t k = tagEnd + 1;
    SkipSpace(source, k);
    if (source.compare(k, 7, "<string") != 0 || (source[k + 7] != '>' && source[k + 7] != ' ')) continue;
    const size_t open = source.find('>', k);
    if (open == std::string::npos) return;
    const std::string attrs = source.substr(k + 7, open - k - 7);
    if (!attrs.empty() && attrs.back() == '/') continue;  // <string/>
    const size_t close = source.find("</string>", open);
    if (close == std::string::npos) return;
    if (notShown.count(property) == 0 && attrs.find("notr=\"true\"") == std::string::npos)
      found.push_back({DecodeXml(source.substr(open + 1, close - open - 1)), name + ":" + std::to_string(LineOf(source, at))});
    i = close;
  }
}

// Every translated text found under the program's source folders of root.
std::vector<FoundText> ScanTree(const fs::path& root) {
  std::vector<FoundText> found;
  for (const char* dir : {"app", "platform", "services", "core", "solver"}) {
    const fs::path top = root / dir;
    if (!fs::is_directory(top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      const std::string rel = fs::relative(entry.path(), root).generic_string();
      if (ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp") ScanCpp(ReadAll(entry.path()), rel, found);
      else if (ext == ".ui") ScanUi(ReadAll(entry.path()), rel, found);
    }
  }
  return found;
}

// A text needs an entry when a reader sees words in it: it holds a letter. Texts of digits and
// signs alone ("---", "0.5", "<", "°") read the same in every language.
bool NeedsEntry(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The format placeholders of a text, sorted: "%s", "%d", "%i", "%0:s", "%02X", ... ("%%" is
// none).
std::vector<std::string> Placeholders(const std::string& text) {
  const auto digits = [&](size_t& i) {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    digits(j);
    if (j > i + 1 && j < text.size() && text[j] == ':') ++j;  // an argument index, "%0:s"
    else j = i + 1;
    if (j < text.size() && text[j] == '-') ++j;
    digits(j);
    if (j < text.size() && text[j] == '.') {
      ++j;
      digits(j);
    }
    if (j < text.size() && std::string_view("sdiuxXfgeEm").find(text[j]) != std::string_view::npos) {
      out.push_back(text.substr(i, j + 1 - i));
      i = j;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Shipped {
  std::string bytes;
  std::vector<CLangManager::Language> languages;
};

const Shipped& ShippedFile() {
  static const Shipped shipped = [] {
    Shipped s;
    s.bytes = ReadAll(SourceRoot() / "app" / "lang" / "lang.lng");
    s.languages = CLangManager::ParseLanguageFile(s.bytes);
    return s;
  }();
  return shipped;
}

TEST(ShippedLanguageFile, OffersGermanChineseAndJapaneseWithTheirOwnNames) {
  const auto& languages = ShippedFile().languages;
  ASSERT_FALSE(ShippedFile().bytes.empty()) << "no language file at " << (SourceRoot() / "app/lang/lang.lng");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"de", "Deutsch"}, {"zh", "\u4E2D\u6587"}, {"ja", "\u65E5\u672C\u8A9E"}};
  ASSERT_EQ(languages.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(languages[i].code, want[i].first);
    const auto name = languages[i].table->find("<language name - native>");
    ASSERT_NE(name, languages[i].table->end()) << want[i].first;
    EXPECT_EQ(name->second, want[i].second);
  }
}

// The manager drops what it cannot read; the file must not hold anything it would drop, nor
// translations that fall back to English unseen.
TEST(ShippedLanguageFile, EveryEntryIsReadAndTranslated) {
  const auto doc = nlohmann::json::parse(ShippedFile().bytes, nullptr, false);
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), ShippedFile().languages.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    const auto& texts = doc[i]["texts"];
    ASSERT_TRUE(texts.is_object());
    EXPECT_EQ(texts.size(), ShippedFile().languages[i].table->size()) << ShippedFile().languages[i].code;
    for (const auto& [english, translated] : *ShippedFile().languages[i].table) {
      EXPECT_FALSE(english.empty());
      EXPECT_FALSE(translated.empty()) << ShippedFile().languages[i].code << ": \"" << english << "\"";
    }
  }
}

TEST(ShippedLanguageFile, EveryLanguageTranslatesTheSameTextsKeepingTheirPlaceholders) {
  const auto& languages = ShippedFile().languages;
  ASSERT_FALSE(languages.empty());
  std::set<std::string> all;
  for (const auto& language : languages)
    for (const auto& entry : *language.table) all.insert(entry.first);
  for (const auto& language : languages) {
    for (const std::string& english : all) {
      const auto it = language.table->find(english);
      if (it == language.table->end()) {
        ADD_FAILURE() << language.code << " lacks \"" << english << "\"";
        continue;
      }
      EXPECT_EQ(Placeholders(it->second), Placeholders(english))
          << language.code << ": \"" << english << "\" -> \"" << it->second << "\"";
    }
  }
}

TEST(ShippedLanguageFile, HasAnEntryForEveryTextTheSourcesTranslate) {
  const auto found = ScanTree(SourceRoot());
  // The display formatters translate these; finding none means the scan looked in the wrong place.
  const auto has = [&](const std::string& text) {
    return std::any_of(found.begin(), found.end(), [&](const FoundText& f) { return f.text == text; });
  };
  ASSERT_TRUE(has("No Tracking") && has("%0:sx %1:s")) << "source scan of " << SourceRoot() << " found too little";
  for (const auto& language : ShippedFile().languages) {
    std::set<std::string> reported;
    for (const FoundText& f : found) {
      if (!NeedsEntry(f.text) || language.table->count(f.text) != 0 || !reported.insert(f.text).second) continue;
      ADD_FAILURE() << "lang.lng (" << language.code << ") has no entry for \"" << f.text << "\" (" << f.where << ")";
    }
  }
}

// The translation of english in the language code of the shipped file ("" when there is none).
std::string Shipped(const std::string& code, const std::string& english) {
  for (const auto& language : ShippedFile().languages) {
    if (language.code != code) continue;
    const auto it = language.table->find(english);
    return it == language.table->end() ? std::string() : it->second;
  }
  return {};
}

// Texts read in the place they are shown, with the meaning they must carry there. The stop
// question comes with OK and Cancel, so the question alone says what OK does; "Zero" sets the
// mark where the axis stands and does not drive it anywhere; the tracker starts its last task
// when it is switched on; the polar clock's southern row heads the drawing of Octans' stars.
TEST(ShippedLanguageFile, TranslationsSayWhatTheirControlsDo) {
  const struct {
    const char* code;
    const char* english;
    const char* translation;
    const char* not_;  // what the earlier translation said
  } cases[] = {
      {"de", "Proceed to stop?", "Jetzt stoppen?", "stop and continue?"},
      {"zh", "Proceed to stop?", "\u8981\u505C\u6B62\u5417\uFF1F", "stop and continue?"},  // 要停止吗？
      {"ja", "Proceed to stop?", "\u505C\u6B62\u3057\u307E\u3059\u304B\uFF1F", "stop and carry on?"},  // 停止しますか？
      {"de", "Zero", "Nullpunkt\nsetzen", "the zero point (go to zero)"},
      {"zh", "Zero", "\u8BBE\u4E3A\u96F6\u70B9", "drive back to zero"},  // 设为零点
      {"ja", "Zero", "\u30BC\u30ED\u70B9\u306B\n\u8A2D\u5B9A", "the zero point (go to zero)"},  // ゼロ点に設定
      {"de", "Auto-Run Task", "Letzte Aufgabe beim Einschalten starten", "resume the task"},
      {"de", "Octans Position", "Position des Oktanten", "position in the octant"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shipped(c.code, c.english), c.translation)
        << c.code << ": \"" << c.english << "\", not \"" << c.not_ << "\"";
}

// A help page's text with its tags taken out and each run of white space made one space.
std::string HelpText(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (const char c : html) {
    if (c == '<' || c == '>') {
      inTag = c == '<';
      continue;
    }
    if (inTag) continue;
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

std::string HelpPage(const std::string& code) {
  return ReadAll(SourceRoot() / "help" / (code + ".connect-help.html"));
}

// A user who may not open the serial port meets the C library's words for EACCES (a terminal
// program's "/dev/ttyUSB0: Permission denied"): each page quotes them as glibc prints them in its
// language (Debian's locales package, /usr/share/locale/{de,zh_CN,ja}/LC_MESSAGES/libc.mo, msgid
// "Permission denied"), so the reader can match the words on the screen.
TEST(ShippedHelpPages, QuoteThePermissionErrorAsTheCLibraryPrintsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "Permission denied"},
      {"de", "Keine Berechtigung"},
      {"zh", "\u6743\u9650\u4E0D\u591F"},  // 权限不够
      {"ja", "\u8A31\u53EF\u304C\u3042\u308A\u307E\u305B\u3093"},  // 許可がありません
  };
  for (const auto& [code, words] : cases) {
    const std::string page = HelpText(HelpPage(code));
    ASSERT_FALSE(page.empty()) << code;
    EXPECT_NE(page.find(words), std::string::npos) << code << ": \"" << words << "\"";
  }
}

// Every text a help page sets in italics names something the console shows in that page's
// language: a translation, as shown ("Searching" shows as "Searching..."), or its name before a
// remark in brackets ("Station Mode" for "Station-Modus (Heimnetz)").
TEST(ShippedHelpPages, ItalicsQuoteTheConsolesOwnTexts) {
  for (const std::string code : {"en", "de", "zh", "ja"}) {
    std::set<std::string> shown;
    if (code == "en") {
      for (const auto& entry : *ShippedFile().languages.front().table) shown.insert(entry.first);
    } else {
      for (const auto& language : ShippedFile().languages)
        if (language.code == code)
          for (const auto& entry : *language.table) shown.insert(entry.second);
    }
    ASSERT_FALSE(shown.empty()) << code;
    for (std::string text : std::set<std::string>(shown)) {
      shown.insert(text + "...");
      for (const char* bracket : {" (", "\uFF08"})  // a remark in brackets, also the full-width one
        if (const size_t at = text.find(bracket); at != std::string::npos && at > 0) shown.insert(text.substr(0, at));
    }
    const std::string html = HelpPage(code);
    int quoted = 0;
    for (size_t at = html.find("<i>"); at != std::string::npos; at = html.find("<i>", at + 1)) {
      const size_t end = html.find("</i>", at);
      ASSERT_NE(end, std::string::npos) << code;
      const std::string text = HelpText(html.substr(at + 3, end - at - 3));
      ++quoted;
      EXPECT_EQ(shown.count(text), 1u)
          << code << ".connect-help.html quotes \"" << text << "\", which the console never shows";
    }
    EXPECT_GE(quoted, 10) << code;
  }
}

// The scanner on a small tree: which spellings of a translated text it finds, and which it leaves.
TEST(LangKeyScan, FindsLiteralTextsOfTranslatingCallsAndDesignerForms) {
  std::string pattern = (fs::temp_directory_path() / "lumi-langscan-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "app" / "forms");
  fs::create_directories(root / "tests");
  std::ofstream(root / "app" / "forms" / "f.cpp") << R"cpp(
    auto a = plat::Translate("Plain");
    auto b = tr("Two " "parts");
    ShowToast(u8"Degree \u00B0 and \"quotes\"\n");
    auto c = QT_TRANSLATE_NOOP("Ctx", "Marked");
    auto d = Translate(name);              // not a literal
    auto e = Translate("Head" + tail);     // an expression, not a text
    // Translate("In a comment")
    /* tr("In a block
          comment") */
    auto f = Format(Translate("%s min"), n);
    auto g = Translate(R"(Raw "text")");
  )cpp";
  std::ofstream(root / "app" / "forms" / "f.ui") << R"ui(<ui>
    <property name="text"><string>Zero</string></property>
    <property name="windowTitle">
     <string>Manual Control</string>
    </property>
    <property name="text"><string notr="true">X</string></property>
    <property name="styleSheet"><string>color: red;</string></property>
    <attribute name="title"><string>Fish &amp; Chips</string></attribute>
  </ui>)ui";
  std::ofstream(root / "tests" / "t.cpp") << R"(Translate("Only in tests");)";

  std::vector<std::string> texts;
  for (const FoundText& f : ScanTree(root)) texts.push_back(f.text);
  std::sort(texts.begin(), texts.end());
  const std::vector<std::string> want = {"%s min", "Degree \u00B0 and \"quotes\"\n", "Fish & Chips", "Manual Control",
                                         "Marked", "Plain", "Raw \"text\"", "Two parts", "Zero"};
  EXPECT_EQ(texts, want);
  fs::remove_all(root);
}

TEST(LangKeyScan, PlaceholdersAndTextsThatNeedNoEntry) {
  EXPECT_EQ(Placeholders("%0:sx %1:s"), (std::vector<std::string>{"%0:s", "%1:s"}));
  EXPECT_EQ(Placeholders("%1:s\u00D7%0:s"), (std::vector<std::string>{"%0:s", "%1:s"}));
  EXPECT_EQ(Placeholders("%s %s %s %d.%d"), (std::vector<std::string>{"%d", "%d", "%s", "%s", "%s"}));
  EXPECT_EQ(Placeholders("100%% at %02X"), (std::vector<std::string>{"%02X"}));
  EXPECT_NE(Placeholders("%s hour(s)"), Placeholders("hours"));
  EXPECT_FALSE(NeedsEntry("---"));
  EXPECT_FALSE(NeedsEntry("0\u00B001\u203228\u2033"));
  EXPECT_TRUE(NeedsEntry("App Ver. ---"));
}

}  // namespace
