#pragma once

// What Windows calls on Ctrl+Break, a closed window or a log-off during the
// key wait, and how the wait judges a console input record, declared apart
// so that the tests can call them as Windows would: wine sends no such
// event, and keeps of a record that is no key only its own fields.

#include <windows.h>

// Gives the console its mode from before the wait back, if the wait has
// switched it, and answers FALSE, leaving the process to Windows' default
// action, which ends it.
BOOL WINAPI restore_on_end(DWORD event);

// Whether a record is a key press that ends the wait.  Only a key's record
// can be one, whatever the bytes of another type's record would mean in a
// key's.
bool counts_as_key(const INPUT_RECORD& record);

// What the wait does with a record while it awaits the low half of a
// surrogate pair: takes the low half going down and stops, passes over
// releases and records that are no keys, and leaves another key for later.
enum class awaiting_low_half { takes_it, passes_over, leaves_it };
awaiting_low_half on_record_after_the_high_half(const INPUT_RECORD& next);
