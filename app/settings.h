// The settings file: the standard in force, every channel's bank and program and the display
// layout, as 50 lines of key=value text.
#pragma once

// Reads the file; 1 when it was opened and read to its end, 0 without a name or a file, or
// for a name that is no regular file (a FIFO or a device is not waited on). Every bad line,
// and every line longer than 255 characters, is reported on stderr as "name: message" and
// skipped; bytes that are not printable show as \xNN.
int readcfg(const char* name);
// Writes the file; 1 on success, 0 without a name or when it cannot be written, which is
// reported on stderr with the reason; any old file is then left as it was.
int writecfg(const char* name);
// Clears the 48 voice values and applies the standard's drum-channel default.
void resetvoices();

// In-place string helpers; a blank is any of " \t\n\v\f\r".
char* skipblanks(char* s);
void trimright(char* s);
void trimleft(char* s);
void trim(char* s);
