#include "app/draw.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/channelname.h"
#include "app/layout.h"
#include "app/program.h"
#include "app/screen.h"
#include "app/textscreen.h"
#include "platform/startup.h"

const Screen& screen() {
  const Program& p = kr();
  return p.screen ? *p.screen : graphicsscreen();
}

void showscreen(bool text) {
  kr().screen = text ? &textmodescreen() : &graphicsscreen();
  screen().show();
  showrunstatus();
}

void drawnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend) {
  if (note < 0 || note > 127 || kr().pageup) return;
  screen().note(channel, note, velocity, bend);
}

void erasenote(int16_t channel, int16_t note, int16_t bend) {
  if (note < 0 || note > 127 || kr().pageup) return;
  screen().erase(channel, note, bend);
}

void setlayout(int16_t layout) { screen().layout(layout); }

void drawlabel(int16_t channel) {
  if (channel < 0 || channel > 15) return;
  showrunstatus();
  if (kr().pageup) return;
  screen().label(channel);
}

void drawlabels() {
  for (int16_t c = 0; c < 16; c++) drawlabel(c);
}

// While a page is up, the monitor is drawn again from the state when it closes.
void drawbend(int16_t channel) {
  if (!kr().pageup) screen().bend(channel);
}
void heartbeat() {
  if (!kr().pageup) screen().heartbeat();
}
void screenidle() {
  if (!kr().pageup) screen().idle();
}
void drawprogress(int16_t percent) {
  if (!kr().pageup) screen().progress(percent);
}

// The standard, the selected channel and its voice, then the keys, so that a short line loses
// the keys first. A label drawn may have changed any of them.
void showrunstatus() {
  const Program& p = kr();
  static const char* const standards[] = {"GM", "GS", "XG"};
  std::string t = p.midispec >= GM && p.midispec <= XG ? standards[p.midispec] : "?";
  if (p.curchannel >= 0) {
    t += " | ch " + std::to_string(p.curchannel + 1);
    if (const char* name = channelname(p.curchannel)) t += std::string(" ") + name;
  } else {
    t += " | no channel";
  }
  t += screen().text() ? " | T picture" : " | T text";
  t += "  C ports  R set-up  P panic  K layout  Up/Down ch";
  // Under GM there are no banks to step: the arrows say so rather than seem dead.
  t += p.midispec == GM ? "  Left/Right: no banks in GM" : "  Left/Right voice";
  runstatus(t.c_str());
}

namespace {

// The log's newest entry, the oldest gone to make room.
Program::LogEntry& pushlog() {
  Program& p = kr();
  std::move(p.messagelog + 1, p.messagelog + Program::kLogLines, p.messagelog);
  Program::LogEntry& e = p.messagelog[Program::kLogLines - 1];
  e = Program::LogEntry{};
  return e;
}

}  // namespace

void logmessage(int16_t st, const uint8_t* data, uint16_t length) {
  if (!describes(st)) return;
  Program::LogEntry& e = pushlog();
  e.worded = false;
  e.status = st;
  e.length = length;
  std::copy(data, data + std::min<uint16_t>(length, sizeof e.data), e.data);
  if (!kr().pageup) screen().log();
}

void logline(const char* text) {
  Program::LogEntry& e = pushlog();
  std::snprintf(e.line, sizeof e.line, "%s", text);
  if (!kr().pageup) screen().log();
}
