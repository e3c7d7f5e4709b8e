#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/midisetup.h"

// Brings up the emulated PC for a run of the program with the environment its configuration
// read: the console keyboard and signals, the configured MIDI devices and the display. Tests
// build the pieces they need themselves.
void machinestart(const env::Environment& environment);

// Tells the display which port the program found, by its name ("MPU-401 at 330") and the I/O
// base of its card (0 for none): the status line (the terminal view's, the window's title)
// shows where the link behind that card takes MIDI from and to, as it is now ("ALSA: in <-
// USB Keystation 49, out -> FLUID Synth"). Without a port (base 0) it says why instead, there
// and in one line on stderr.
void portfound(const char* name, uint16_t base);

// The peers as the status line shows them now, without the kind of link before them ("in <-
// USB Keystation 49, out -> FLUID Synth"); "" before portfound. The count grows each time
// they change, so that a screen of the program's own can show them as they come and go.
std::string portpeers();
unsigned portpeersversion();

// The program's part of the status line, after the peers: the standard, the selected channel,
// the keys.
void runstatus(const char* text);

// The set-up as it stands now (the resets in force, the init file's set-up, every channel's
// bank and program), handed to every card's link whenever it changes: each new connection of a
// link's output gets it first.
void setupnow(const MidiSetup& setup);

// The ports page (key C). The choice made there is kept beside the settings file the run
// uses, named before machinestart, and used at the next start when KEYRELAY_MPU names nothing.
void portsbeside(const char* settings);
struct PortChoice {
  bool input;        // where MIDI comes from; else where it goes
  std::string kind;  // "ALSA", "JACK", "serial", "synth", "none"
  std::string name;  // as a musician knows it
  bool joined;       // the program's link is joined to it now
};
// Every port the program's link could be joined to now, inputs first, each side by kind.
std::vector<PortChoice> portchoices();
// The page is closed: what portchoices() keeps for the next look goes.
void portchoicesdone();
// Joins the program's link to choice i of the last portchoices() (the other side stays where
// it can) and keeps the choice: "" when joined, else why, and the link is as it was. relinked:
// the link was opened anew (the one chosen, or the last one again), and wants the set-up.
std::string portjoin(size_t i, bool& relinked);

// The kinds of link for --help: one "  FORM  DESCRIPTION" entry each, through print(form,
// description), out=synth last.
void linkkindhelp(void (*print)(const char* form, const char* description));

// keyrelay --list: every port a link could join, with the text that joins it, by kind of link.
void listports(std::FILE* to);

// The run is over: the display closes its window and gives the terminal back, so that what the
// program prints from now on reaches the console. Text mode alone does not end it: the text
// screen is a screen of the run.
void displayend();

// True when the display cannot show pictures well: the terminal view without a picture
// protocol (sixel, kitty, iTerm2), where the text screen reads better. Asked once a graphics
// mode has been set, which is when the display chooses what shows it.
bool textscreenfirst();
