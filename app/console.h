// The console window. The program is a console program, so Windows gives it a console of its own
// when it is not started from one; start-up hides that console and leaves the console of the
// process that started us shown.
#pragma once

// SW_HIDE when the console is this program's own, SW_SHOWNOACTIVATE when it belongs to the process
// that started us. Set once by console_settle, at start-up, before any other thread runs.
extern int console_showmode;

// Finds out whose console it is, sets console_showmode and shows the console with it.
void console_settle();
// Shows the console window with a ShowWindow mode; nothing when there is no console.
void console_show(int mode);
