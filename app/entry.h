// The program entry: command line, run order and exit code.
#pragma once

int keyrelaymain(int argc, char** argv);
