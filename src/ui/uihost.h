// The user interface's answers to the core's host hooks: dialogs, progress boxes and tones on the screen.
#pragma once

// Installs the drawing dialogs, the progress boxes, the speaker and the fatal exit's leaving of the screen
// as the core's hooks, and the core's fatal exit as the platform's. Linking the user interface installs
// them before main runs; calling it again changes nothing.
void InstallUiHooks();
