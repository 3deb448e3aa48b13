#pragma once

// What Windows calls on Ctrl+Break, a closed window or a log-off during the
// key wait, declared apart so that the tests can call it as Windows would:
// wine sends no such event.

#include <windows.h>

// Gives the console its mode from before the wait back, if the wait has
// switched it, and answers FALSE, leaving the process to Windows' default
// action, which ends it.
BOOL WINAPI restore_on_end(DWORD event);
