// Plugs the forms into the shell's hooks: the main menu's footer refresh and its silent connection
// attempt, the finish check that follows the device's task, the location form's start-up check and
// the help browser behind the connect popup's Help link. Called once at start-up, before
// InitApplication and before the main form is created. UI thread only.
#pragma once

void WireForms();
