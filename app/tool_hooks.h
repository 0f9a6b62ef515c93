// Where the tool forms (manual control, polar clock, settings, Wi-Fi, response time) reach forms
// built elsewhere: the connect popup, the location form and the status footer. An empty hook
// does nothing (the popup hook then answers 2, cancelled). Set once at start-up. UI thread only.
#pragma once

#include <functional>

class QFrame;

struct ToolHooks {
  // Opens the connect popup; done(result) with 0 when a device got connected (may be empty).
  std::function<void(std::function<void(int)> done)> showConnectPopup;
  // Shows the location form through the form stack.
  std::function<void()> showLocation;
  // Refreshes the status footer that lives in the given placeholder frame.
  std::function<void(QFrame* footer)> refreshFooter;
  // Opens a help page of the help browser (folder "help", page such as "connect-help.html").
  std::function<void(const char* folder, const char* page)> showHelp;
  // Sets the footer message line shared by every form ("" hides it).
  std::function<void(const char* text)> setFooterMessage;
};

ToolHooks& ToolsHooks();

// The connect popup through the hook; without one, done(2) at once.
void OpenConnectPopup(std::function<void(int)> done);
