// The settings file: the standard in force, every channel's bank and program and the display
// layout, as 50 lines of key=value text.
#pragma once

// Reads the file; 1 when it was opened and read to its end, 0 without a name or a file.
// Every bad line is reported on stderr as "name: message" and skipped.
int readcfg(const char* name);
// Writes the file; 1 on success, 0 without a name or when it cannot be written, in which case
// any old file is left as it was.
int writecfg(const char* name);
// Clears the 48 voice values and applies the standard's drum-channel default.
void resetvoices();

// In-place string helpers; a blank is any of " \t\n\v\f\r".
char* skipblanks(char* s);
void trimright(char* s);
void trimleft(char* s);
void trim(char* s);
