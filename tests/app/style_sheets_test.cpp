// Every style sheet the program ships is whole: Qt drops the whole of a sheet it cannot parse, and
// of a comment left open it says nothing at all, so that one "*" in place of "*/" takes every rule
// of its sheet with it unseen. The sheets are read where the program reads them, from its
// resources: a sheet added there is checked too.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "app/night_manager.h"

namespace app_test {
namespace {

// What keeps a style sheet from being whole, or empty when it is: every comment closed, every
// string closed, every brace matched, at least one rule.
std::string FaultOf(const QString& sheet) {
  int line = 1, depth = 0, rules = 0, blockLine = 0;
  for (qsizetype i = 0; i < sheet.size(); ++i) {
    const QChar c = sheet[i];
    if (c == '\n') ++line;
    if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
      const qsizetype end = sheet.indexOf("*/", i + 2);
      if (end < 0) return "the comment opened on line " + std::to_string(line) + " is never closed";
      line += static_cast<int>(sheet.mid(i, end - i).count('\n'));
      i = end + 1;
    } else if (c == '"' || c == '\'') {
      qsizetype end = i + 1;
      while (end < sheet.size() && sheet[end] != c && sheet[end] != '\n') end += sheet[end] == '\\' ? 2 : 1;
      if (end >= sheet.size() || sheet[end] != c)
        return "the string opened on line " + std::to_string(line) + " is never closed";
      i = end;
    } else if (c == '{') {
      if (depth++ == 0) {
        ++rules;
        blockLine = line;
      }
    } else if (c == '}') {
      if (depth-- == 0) return "the '}' on line " + std::to_string(line) + " closes no block";
    }
  }
  if (depth > 0) return "the block opened on line " + std::to_string(blockLine) + " is never closed";
  if (rules == 0) return "no rule";
  return {};
}

// What Qt says of a sheet when a widget takes it: its warnings, "Could not parse ..." among them.
std::vector<std::string> QtWarningsOn(const QString& sheet) {
  static std::vector<std::string>* heard = nullptr;
  std::vector<std::string> warnings;
  heard = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { heard->push_back(text.toStdString()); });
  {
    QWidget widget;
    widget.setStyleSheet(sheet);
    widget.ensurePolished();
  }
  qInstallMessageHandler(previous);
  heard = nullptr;
  return warnings;
}

TEST(StyleSheets, TheCheckNamesWhatKeepsASheetFromBeingWhole) {
  const struct {
    const char* sheet;
    const char* fault;
  } cases[] = {
      {"/* The forms by night: dim. *\nQLabel { color: #e0503c; }\n", "the comment opened on line 1 is never closed"},
      {"QLabel { color: #e0503c; }\n}\n", "the '}' on line 2 closes no block"},
      {"QLabel { color: #e0503c;\nQFrame { color: #e0503c; }\n", "the block opened on line 1 is never closed"},
      {"QLabel { font-family: \"Noto Sans; }\n", "the string opened on line 1 is never closed"},
      {"/* Nothing yet. */\n", "no rule"},
      {"/* Whole. */ QLabel { color: #e0503c; } /* a } in a comment */ QFrame#band { border: none; }", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    EXPECT_EQ(FaultOf(c.sheet), c.fault);
  }
}

TEST(StyleSheets, EverySheetTheProgramShipsIsWhole) {
  QStringList read;
  for (QDirIterator it(":/", {"*.qss"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    SCOPED_TRACE(path.toStdString());
    read << path;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    EXPECT_EQ(FaultOf(sheet), "");
    EXPECT_EQ(QtWarningsOn(sheet), std::vector<std::string>()) << "Qt takes the sheet without a word";
  }
  EXPECT_TRUE(read.contains(CNightManager::kNightStyle)) << "the night style is among the sheets read";
}

}  // namespace
}  // namespace app_test
