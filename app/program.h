// The program's start-up and shutdown: ProgramMain builds the application, runs InitApplication
// (settings file name, application core, language, form manager, observer location), creates the
// main form (whose constructor runs InitAfterMainForm: night style, location form), shows it and
// runs the event loop until the main form closes, which disconnects the device. SIGTERM, SIGINT,
// SIGHUP and the end of the desktop session end it the same way, from the event loop; once it
// is ending, the next of those signals ends the process at once with that signal.
// UI thread only.
#pragma once

#include <functional>

class CLangManager;
class Tf_Main;

// The program: 0 after a normal end (with LUMI_QUIT_AFTER_SHOWN set to a non-empty text it ends
// once the main window is shown), 1 after an exception that ended it (shown first).
int ProgramMain(int argc, char** argv);

// Runs startUp, then the event loop until it ends: 0; an exception that escapes either is
// shown (its text for HV::Exception, else empty) and gives 1.
int RunGuarded(const std::function<void()>& startUp);
// Start-up: WireForms, InitApplication, then the window with the main form, shown.
Tf_Main* StartUp();

// Before any form exists.
void InitApplication();
// The languages a brand does not offer leave the list: every brand but 'k' drops "ja".
void RemoveBrandLanguages(CLangManager& languages, char brand);
// Run once by the main form's constructor.
void InitAfterMainForm();
// Ends the connection with the device (the main form's real close).
void DisconnectDevice();
// Ends the program as the main menu's exit does: the forms above the main form close as their
// Back does, the top first, then the main form closes, which disconnects the device (with the
// Wi-Fi-off choice), saves the window's place and ends the event loop. False, doing nothing,
// without a window or while the program is already ending.
bool EndAsMainMenuExit();
// Makes the compiled resources (the night style) available; any number of calls.
void InitAppResources();
