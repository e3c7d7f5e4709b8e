// The settings file: the standard in force, every channel's bank and program and the display
// layout, as 50 lines of key=value text.
#pragma once

// Reads the file; 1 when it was opened and read, 0 without a name or a file, or for a name
// that is no regular file (a FIFO or a device is not waited on). Every bad line, and every
// line longer than 255 characters, is reported on stderr as "name: message" and skipped;
// bytes that are not printable show as \xNN. A file that is no settings file (a NUL byte in
// it, or more than a few lines and none of them a setting) is said to be so in one line, and
// nothing of it is taken.
int readcfg(const char* name);
// Writes the file; 1 on success, 0 without a name or when it cannot be written, which is
// reported on stderr with the reason; any old file is then left as it was. A regular file is
// written over only when it reads as settings (or is empty): one with a NUL byte or with no
// line that is a setting is left alone and said to be so; of one with lines it cannot read,
// the old content goes whole to "name~" first, said in one line.
int writecfg(const char* name);
// Clears the 48 voice values and applies the standard's drum-channel default.
void resetvoices();

// In-place string helpers; a blank is any of " \t\n\v\f\r".
char* skipblanks(char* s);
void trimright(char* s);
void trimleft(char* s);
void trim(char* s);
