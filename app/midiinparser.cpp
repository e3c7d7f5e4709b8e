#include "app/midiinparser.h"

#include <algorithm>
#include <cstdlib>

#include "midi/midiwire.h"

namespace {
bool isrealtime(int16_t b) { return midiwire::isrealtime(uint8_t(b)); }

// The data bytes of a channel message, as on the wire. 0 for system messages, which take every
// data byte up to the next status byte.
uint16_t datacount(int16_t st) {
  return midiwire::ischannel(uint8_t(st)) ? uint16_t(midiwire::datalength(uint8_t(st))) : 0;
}
}  // namespace

MidiInParser::~MidiInParser() { std::free(data); }

int16_t MidiInParser::nextbyte() {
  int16_t b = pushed;
  pushed = -1;
  return b;
}

void MidiInParser::onnoteon(int16_t, int16_t, int16_t) {}
void MidiInParser::onnoteoff(int16_t, int16_t, int16_t) {}
void MidiInParser::onother(int16_t, uint8_t*, uint16_t) {}
void MidiInParser::onmessage(int16_t, uint8_t*, uint16_t) {}

void MidiInParser::append(int16_t byte) {
  if (byte < 0) return;
  if (len == size) {
    // The buffer doubles, so an endless system-exclusive stream costs no quadratic copying,
    // and stops at maxdata: 16-bit counts must not wrap.
    if (size == maxdata) return;
    uint32_t want = std::min<uint32_t>(std::max<uint32_t>(2u * size, 16u), maxdata);
    void* p = std::realloc(data, want);
    if (!p) return;
    data = static_cast<uint8_t*>(p);
    size = uint16_t(want);
  }
  data[len++] = uint8_t(byte);
}

int16_t MidiInParser::run() {
  int16_t b;
  do {
    b = nextbyte();
    if (b < 0) return b;
  } while (b < 0x80);
  pushback(b);
  if (int16_t q = quit()) return q;

  for (;;) {
    b = nextbyte();
    if (b < 0) return b;
    int16_t st;
    if (b < 0x80) {
      if (status < 0) continue;  // no status to attribute it to yet
      pushback(b);
      st = status;
    } else if (isrealtime(b)) {
      st = b;
    } else {
      status = b;
      st = b;
    }
    int16_t end;
    if (!collect(st, end)) return end;
    if (int16_t q = quit()) return q;
  }
}

// Reads the data bytes of a message with status st and delivers it. False when the input
// ended first (end holds nextbyte's value); the unfinished message is then not delivered.
//
// A channel message is delivered as soon as its data bytes are complete, so that a program
// change or a pitch bend at the end of a burst is not held until something else comes; more
// data bytes under the running status are messages of their own. A real-time byte may come
// anywhere, also between the data bytes of another message: it is delivered at once as a
// message of its own and the message around it goes on. Any other status byte ends the
// message being collected, which is then delivered with the data bytes it got.
bool MidiInParser::collect(int16_t st, int16_t& end) {
  int16_t kind = st >= 0xF0 ? st : st & 0xF0;
  len = 0;
  switch (kind) {
    case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
      realtime(st);
      return true;
  }
  uint16_t count = datacount(st);
  while (count == 0 || len < count) {
    int16_t b = nextbyte();
    if (b < 0) {
      end = b;
      return false;
    }
    if (isrealtime(b)) {
      realtime(b);
    } else if (b >= 0x80) {
      pushback(b);
      break;
    } else {
      uint16_t before = len;
      append(b);
      if (count && len == before) break;  // out of memory: deliver what there is
    }
  }
  deliver(st);
  return true;
}

void MidiInParser::deliver(int16_t st) {
  int16_t kind = st >= 0xF0 ? st : st & 0xF0;
  if ((flags & allmessages) || kind == 0xB0) {
    onmessage(st, data, len);
  } else if ((kind == 0x80 || kind == 0x90) && len == 2) {
    if (kind == 0x80 || data[1] == 0)
      onnoteoff(st & 0x0F, data[0], data[1]);
    else
      onnoteon(st & 0x0F, data[0], data[1]);
  } else {
    onother(st, data, len);  // incomplete notes included
  }
}

// A one-byte message. The data buffer may hold a message still being collected, so it is
// passed with no length and len is left alone.
void MidiInParser::realtime(int16_t st) {
  if (flags & allmessages) {
    onmessage(st, data, 0);
    return;
  }
  switch (st) {
    case 0xF8: onclock(); break;
    case 0xFA: onstart(); break;
    case 0xFB: oncontinue(); break;
    case 0xFC: onstop(); break;
    case 0xFE: onsensing(); break;
    default: onother(st, data, 0); break;
  }
}
