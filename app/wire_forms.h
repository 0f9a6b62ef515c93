// Plugs the forms into the shell's hooks: the main menu's footer refresh, its silent connection
// attempt and its Astrophotography button, the finish check that follows the device's task, the
// location form's start-up check, the help browser behind the connect popup's Help link, and the
// tool forms' hooks (connect popup, location form, the status footer in their placeholder frame,
// footer message, help browser). Called once at start-up, before InitApplication and before the
// main form is created. UI thread only.
#pragma once

class QFrame;

void WireForms();

// The status footer inside a tool form's placeholder frame, made there on first use, refreshed.
void RefreshToolFooter(QFrame* placeholder);
