// The two screens the echo run draws on, one interface: the graphics screen in mode 0x13 with
// its two layouts (app/layout) and the text screen in mode 3 (app/textscreen). The one up is
// chosen when the mode changes (app/draw); everything the echo draws goes through it. Both draw
// from the program's state and keep none of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Screen {
 public:
  virtual ~Screen() = default;
  // Sets the screen's mode and draws everything from the program's state.
  virtual void show() const = 0;
  // True for the text screen, which the status line offers to switch away from.
  virtual bool text() const = 0;
  // One note cell; velocity 0 draws the silent state.
  virtual void note(int16_t channel, int16_t note, int16_t velocity, int16_t bend) const = 0;
  // Clears one note cell, as it was drawn with bend.
  virtual void erase(int16_t channel, int16_t note, int16_t bend) const = 0;
  // Switches the note layout (0 bars, 1 piano keyboards) and draws every cell again.
  virtual void layout(int16_t layout) const = 0;
  // The channel's number and voice name, highlighted when it is selected.
  virtual void label(int16_t channel) const = 0;
  // The channel's pitch bend, where the screen shows it as a value.
  virtual void bend(int16_t channel) const { (void)channel; }
  // The activity square.
  virtual void heartbeat() const {}
  // The program waits for MIDI: what changes below it (where MIDI comes from and goes to)
  // may show.
  virtual void idle() const {}
  // The init file's progress.
  virtual void progress(int16_t percent) const { (void)percent; }
  // The message log changed.
  virtual void log() const {}
  // A page over the whole screen in place of the monitor (the ports page): its lines from the
  // top, the selected one (-1 for none) highlighted; what does not fit is cut.
  virtual void page(const std::vector<std::string>& lines, int selected) const = 0;
  // The rows a page has.
  virtual int pagerows() const = 0;
};
