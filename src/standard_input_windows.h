#pragma once

// What Windows calls on Ctrl+C or Ctrl+Break at a prompt, declared apart so
// that the tests can call it as Windows would: wine sends no such event.

#include <windows.h>

// Notes Ctrl+C and Ctrl+Break and answers FALSE, leaving the process to
// Windows' default action, which ends it.
BOOL WINAPI note_console_break(DWORD event);
