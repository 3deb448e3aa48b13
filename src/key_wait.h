#pragma once

// Waits for one key press at the terminal itself, not on standard input, and
// consumes the whole key.  Returns at once when there is no terminal to read.
void wait_for_key();
