// The places where forms of later work plug into the shell: the main menu's buttons, its
// footer, its silent connection attempt, the location form's start-up and the task-progress
// line. An empty hook does
// nothing. Set once at start-up, before the main form is created. UI thread only.
#pragma once

#include <functional>

struct AppHooks {
  // Main menu buttons.
  std::function<void()> paramsAP, paramsATL, paramsReg, paramsLong, manual, polarScope, settings;
  // Refreshes the main menu's status footer.
  std::function<void()> refreshFooter;
  // Searches and connects with the saved choice without showing anything; calls done(result),
  // 0 when connected.
  std::function<void(std::function<void(int)> done)> tryAutoConnect;
  // The location form's start-up flag is cleared (start-up), and its start-up (main form).
  std::function<void()> clearLocationStartupFlag, locationStartup;
  // Starts the task-progress line (its listener on the connector's status event); the
  // application core runs it when it is created, right after the connector.
  std::function<void()> progressLine;
};

AppHooks& Hooks();
