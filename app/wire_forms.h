// Plugs the connection forms into the shell's hooks: the main menu's footer refresh and its
// silent connection attempt, and the finish check that follows the device's task. Called once at
// start-up, before the main form is created. UI thread only.
#pragma once

void WireForms();
