// The set-up a synthesiser is put into, as it stands now: the resets the run sends, the init
// file's set-up, then every channel's bank and program. Every new connection the links make
// gets it first, so it is handed to them whenever it changes.
#pragma once

// Makes the set-up again from the program's state and hands it to the links.
void handsetup();
