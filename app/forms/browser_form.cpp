#include "app/forms/browser_form.h"

#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/forms_man.h"
#include "app/layout_util.h"
#include "app/night_manager.h"
#include "platform/qt/keys.h"
#include "platform/qt/style_manager.h"
#include "platform/std/message_bus.h"
#include "platform/std/app_folder.h"
#include "services/lang_manager.h"
#include "ui_browser_form.h"

std::string HelpPagePath(const std::string& folder, const std::string& page, const std::string& lang) {
  return (std::filesystem::path(plat::ResourcePath(folder)) / (lang + "." + page)).string();
}

namespace {
// The pages wrap to the view, in every language and at every size of letters, and never need a
// sideways scroll bar:
// - a command line (<pre>) wraps like the words around it;
// - the names of buttons and settings (<i>) are set upright and bold, not slanted. Qt counts a
//   line that ends where slanted words begin, or inside them, as wider than its letters by their
//   slant, and then lays out the rest of that paragraph without breaking a word too long for a
//   line. Where the machine has no italic font (a minimal Debian has none, and the Chinese and
//   Japanese fonts have none) Qt slants the upright letters itself and misses the slant when it
//   breaks the lines, so such a line comes out a few pixels wider than the view.
const char* const kPageSheet = "pre { white-space: pre-wrap; } i { font-style: normal; font-weight: bold; }";
}  // namespace

Tf_Browser* Tf_Browser::Instance() {
  static Tf_Browser* form = new Tf_Browser;
  return form;
}

Tf_Browser::Tf_Browser(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_Browser>()) {
  ui_->setupUi(this);
  StylePanelBackground(&bannerKind_, ui_->PaneBanner, 1);
  SetAlignLeft(ui_->btBack);
  connect(ui_->btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(ui_->BtnNavBack, &QToolButton::clicked, ui_->WebBrowser, &QTextBrowser::backward);
  connect(ui_->BtnNavForward, &QToolButton::clicked, ui_->WebBrowser, &QTextBrowser::forward);
  // A load has finished once the history holds it.
  connect(ui_->WebBrowser, &QTextBrowser::historyChanged, this, [this] { WebBrowserDidFinishLoad(); });
  ui_->BtnNavBack->setVisible(false);
  ui_->BtnNavForward->setVisible(false);
  ui_->WebBrowser->installEventFilter(this);
  ui_->WebBrowser->viewport()->installEventFilter(this);
  FitPageToView();
  styleSubscription_ = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
      [this](const plat::qt::StyleChangedMessage&) { FollowStyle(); });
  FollowStyle();
}

Tf_Browser::~Tf_Browser() { plat::DefaultMessageBus().Unsubscribe(styleSubscription_); }

void Tf_Browser::FollowStyle() {
  // The pages carry no colours: at night their links take the style's text colour instead of
  // the palette's bright blue.
  const bool night = plat::qt::StyleManager::CurrentResource() == CNightManager::kNightStyle;
  QTextBrowser* web = ui_->WebBrowser;
  web->ensurePolished();
  const QColor link = night ? web->palette().color(QPalette::Text) : QGuiApplication::palette().color(QPalette::Link);
  QString sheet = kPageSheet;
  if (night) sheet += QString(" a { color: %1; }").arg(link.name());
  QTextDocument* page = web->document();
  if (page->defaultStyleSheet() == sheet) return;
  page->setDefaultStyleSheet(sheet);  // for the pages loaded from now on
  // The page shown is recoloured where it stands: loading it again would take the reader back to
  // its top and add a step to the history.
  std::vector<std::pair<int, int>> links;
  for (QTextBlock block = page->begin(); block.isValid(); block = block.next())
    for (auto piece = block.begin(); !piece.atEnd(); ++piece)
      if (!piece.fragment().charFormat().anchorHref().isEmpty())
        links.emplace_back(piece.fragment().position(), piece.fragment().length());
  QTextCharFormat colour;
  colour.setForeground(link);
  for (const auto& [from, length] : links) {
    QTextCursor words(page);
    words.setPosition(from);
    words.setPosition(from + length, QTextCursor::KeepAnchor);
    words.mergeCharFormat(colour);
  }
}

bool Tf_Browser::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ui_->WebBrowser->viewport() && event->type() == QEvent::Resize) ||
      (watched == ui_->WebBrowser && event->type() == QEvent::FontChange))
    FitPageToView();
  return FormBase::eventFilter(watched, event);
}

void Tf_Browser::FitPageToView() {
  // The page wraps a little narrower than its view: where a line ends before a change of letters
  // (bold words, a link, a file name), Qt may count the line as wider than its letters by up to a
  // tenth of their size. The room kept free takes that in.
  QTextBrowser* web = ui_->WebBrowser;
  const int room = QFontInfo(web->font()).pixelSize() / 10 + 1;
  const int width = std::max(1, web->viewport()->width() - room);
  if (web->lineWrapColumnOrWidth() != width) web->setLineWrapColumnOrWidth(width);
}

QTextBrowser* Tf_Browser::WebBrowser() const { return ui_->WebBrowser; }

std::string ChooseHelpLanguage(const std::string& folder, const std::string& page, const std::string& lang) {
  std::error_code ec;
  for (const std::string& code : {lang, std::string("en")})
    if (std::filesystem::is_regular_file(HelpPagePath(folder, page, code), ec)) return code;
  return {};
}

void Tf_Browser::ShowHelp(const std::string& folder, const std::string& page) {
  const std::string code = ChooseHelpLanguage(folder, page, CLangManager::Instance().GetLangCode());
  if (!code.empty()) OpenPage(folder, page, code);
}

void Tf_Browser::OpenPage(const std::string& folder, const std::string& page, const std::string& lang) {
  Navigate(HelpPagePath(folder, page, lang));
}

void Tf_Browser::Navigate(const std::string& path) {
  // A local file's URL with its path escaped, so spaces, '#', '?' and '%' in folders work.
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  newNavigation_ = true;
  ui_->WebBrowser->setSource(url);
  // The visit's history starts at its page. The browser announces nothing when the page is the
  // one it holds already; the history cut to the page is announced either way, so the arrows go.
  ui_->WebBrowser->clearHistory();
  ui_->PaneBanner->setVisible(false);
  CFormsMan::Instance()->Show(this);
}

void Tf_Browser::WebBrowserDidFinishLoad() {
  if (newNavigation_) {
    newNavigation_ = false;
    ui_->BtnNavBack->setVisible(false);
    ui_->BtnNavForward->setVisible(false);
  } else {
    ui_->BtnNavForward->setVisible(ui_->WebBrowser->isForwardAvailable());
    ui_->BtnNavBack->setVisible(ui_->WebBrowser->isBackwardAvailable());
  }
}

void Tf_Browser::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_Browser::Retranslate() { ui_->retranslateUi(this); }

void ShowConnectHelp() { Tf_Browser::Instance()->ShowHelp("help", "connect-help.html"); }
