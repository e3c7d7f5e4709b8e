// Every event the reader delivers, handed to the destination writer with its channel mapped.
#include "midi/midicopy.h"

#include "base/krassert.h"

// Turns reading into copying: the inherited readfile calls these overrides event by event, and
// each one repeats its event on the writer in dest. Channel events first go through to(), which
// looks the channel up in chanmap and gives null for a dropped one; events without a channel go
// straight on. Without a dest every override does nothing, so setdest has to come before readfile
// or the events are read and lost. The map is consulted at each event, so a change to it affects
// only what is read afterwards.
MidiCopy::MidiCopy(const char* name, FILE* f) : MidiFile(name, f, BS_READ) {
  // Without this bit the reader would join the packets of a split exclusive into one sysex call,
  // and hand escapes to escape(), which this class does not override, so they would be missing
  // from the copy.
  options = MF_SYSEXPACKETS;
  // Starts as the identity, so an untouched map copies each channel to itself.
  for (int16_t c = 0; c < 16; c++) chanmap[c] = c;
}

MidiCopy::~MidiCopy() = default;

void MidiCopy::setdest(MidiWriter* writer) {
  // A writer has to have its file open already when it is handed over.
  KR_ASSERT(writer && writer->getf());
  dest = writer;
}

void MidiCopy::mapchannel(int16_t channel, int16_t newchannel) {
  KR_ASSERT(channel >= 0 && channel <= 15 && newchannel >= 0 && newchannel <= 15);
  // Only the source's entry changes. After mapchannel(0, 9) channel 9 still maps to 9, so both end
  // up there; exchanging two channels takes two calls.
  chanmap[channel] = newchannel;
}

void MidiCopy::dropchannel(int16_t channel) {
  KR_ASSERT(channel >= 0 && channel <= 15);
  // to() treats a negative target as dropped; a later mapchannel for the same channel brings it
  // back.
  chanmap[channel] = -1;
}

// ---- file structure ----

// The writer counts the tracks it begins and puts that count in the header when it closes.
void MidiCopy::fileheader(int16_t fmt, uint16_t, int16_t division) {
  if (dest) dest->writeheader(fmt, 0, division);
}
void MidiCopy::trackbegin(uint16_t, int32_t, int16_t) {
  if (dest) dest->begintrack();
}
void MidiCopy::trackfinish(uint16_t) {
  if (dest) dest->endtrack();
}
void MidiCopy::deltatime(uint32_t ticks) {
  // Passed on before it is known whether the event will be dropped: with deltas 10 and 20 and the
  // first event dropped, the second is written 30 ticks after the last one kept.
  if (dest) dest->deltatime(ticks);
}

// ---- channel events ----

#define KR_COPY_CONTROLLER(name)                          \
  void MidiCopy::name(int16_t c, int16_t value) {         \
    int16_t t;                                            \
    if (MidiWriter* w = to(c, t)) w->name(t, value);      \
  }
// These operations share the shape (channel, value), program, pressure and pitch bend included, so
// one macro body serves them.
KR_COPY_CONTROLLER(bankselectmsb)
KR_COPY_CONTROLLER(modulation)
KR_COPY_CONTROLLER(breath)
KR_COPY_CONTROLLER(footcontroller)
KR_COPY_CONTROLLER(portamentotime)
KR_COPY_CONTROLLER(dataentry)
KR_COPY_CONTROLLER(volume)
KR_COPY_CONTROLLER(pan)
KR_COPY_CONTROLLER(expression)
KR_COPY_CONTROLLER(bankselectlsb)
KR_COPY_CONTROLLER(sustain)
KR_COPY_CONTROLLER(reverb)
KR_COPY_CONTROLLER(chorus)
KR_COPY_CONTROLLER(dataincrement)
KR_COPY_CONTROLLER(datadecrement)
KR_COPY_CONTROLLER(programchange)
KR_COPY_CONTROLLER(channelpressure)
KR_COPY_CONTROLLER(pitchbendchange)
#undef KR_COPY_CONTROLLER

void MidiCopy::controller(int16_t c, int16_t number, int16_t value) {
  int16_t t;
  // Also receives the parameter-number controllers 100 and 101, whose operations are not
  // overridden and default to controller; pitchbendrange therefore arrives as these two and
  // dataentry, each mapped.
  if (MidiWriter* w = to(c, t)) w->controller(t, number, value);
}
void MidiCopy::noteon(int16_t c, int16_t note, int16_t velocity) {
  int16_t t;
  if (MidiWriter* w = to(c, t)) w->noteon(t, note, velocity);
}
void MidiCopy::noteoff(int16_t c, int16_t note, int16_t velocity) {
  int16_t t;
  if (MidiWriter* w = to(c, t)) w->noteoff(t, note, velocity);
}
void MidiCopy::polypressure(int16_t c, int16_t note, int16_t pressure) {
  int16_t t;
  if (MidiWriter* w = to(c, t)) w->polypressure(t, note, pressure);
}

// A prefix names a channel only when it is one; any other byte is passed on as it is.
void MidiCopy::metachannelprefix(int16_t channel) {
  if (!dest) return;
  // Keeps a byte outside 0 to 15 from being used as an index into chanmap, which to() does not
  // check.
  if (channel < 0 || channel > 15) return dest->metachannelprefix(channel);
  int16_t t;
  // The prefix of a dropped channel is dropped too, while the meta events after it are still
  // copied.
  if (MidiWriter* w = to(channel, t)) w->metachannelprefix(t);
}

// ---- everything else, unchanged ----

void MidiCopy::rawmessage(uint8_t status, uint16_t length, const uint8_t* data) {
  // The status byte goes on as it is: if an MF_RAW bit for channel messages is set in options,
  // those messages come here and bypass the channel map.
  if (dest) dest->rawmessage(status, length, data);
}
void MidiCopy::rawmessageat(uint8_t status, FILE* f, int32_t position, int32_t length) {
  if (dest) dest->rawmessageat(status, f, position, length);
}
void MidiCopy::meta(int16_t type, uint16_t length, const uint8_t* data) {
  if (dest) dest->meta(type, length, data);
}
void MidiCopy::metaat(int16_t type, FILE* f, int32_t position, int32_t length) {
  if (dest) dest->metaat(type, f, position, length);
}
// An empty text is written as one: the writer would take length 0 for a zero-terminated text,
// and the reader's text is not terminated.
void MidiCopy::metatext(int16_t type, uint16_t length, const char*, const uint8_t* text) {
  if (!dest) return;
  if (length == 0) dest->meta(type, 0, text);
  else dest->metatext(type, length, text);
}
void MidiCopy::metaendoftrack() {
  if (dest) dest->metaendoftrack();
}
void MidiCopy::metaportprefix(int16_t port) {
  if (dest) dest->metaportprefix(port);
}
void MidiCopy::metasequencenumber(uint16_t number) {
  if (dest) dest->metasequencenumber(number);
}
void MidiCopy::metasmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                               int16_t frames, int16_t hundredths) {
  if (dest) dest->metasmpteoffset(rate, hours, minutes, seconds, frames, hundredths);
}
void MidiCopy::metatimesignature(int16_t numerator, int16_t denominator, int16_t clocks,
                                 int16_t notated32nds) {
  if (dest) dest->metatimesignature(numerator, denominator, clocks, notated32nds);
}
void MidiCopy::metatempo(int32_t usperquarter) {
  // Needs no scaling, because fileheader passes the division on unchanged.
  if (dest) dest->metatempo(usperquarter);
}
void MidiCopy::metakeysignature(int16_t sharpsflats, int16_t minor) {
  if (dest) dest->metakeysignature(sharpsflats, minor);
}
void MidiCopy::songposition(int16_t position) {
  if (dest) dest->songposition(position);
}
void MidiCopy::songselect(int16_t song) {
  if (dest) dest->songselect(song);
}
void MidiCopy::tunerequest() {
  if (dest) dest->tunerequest();
}
void MidiCopy::timingclock() {
  if (dest) dest->timingclock();
}
void MidiCopy::songstart() {
  if (dest) dest->songstart();
}
void MidiCopy::songcontinue() {
  if (dest) dest->songcontinue();
}
void MidiCopy::songstop() {
  if (dest) dest->songstop();
}
void MidiCopy::activesensing() {
  if (dest) dest->activesensing();
}
void MidiCopy::sysex(uint16_t length, const uint8_t* data) {
  if (dest) dest->sysex(length, data);
}
void MidiCopy::sysexat(FILE* f, int32_t position, int32_t length) {
  if (dest) dest->sysexat(f, position, length);
}
void MidiCopy::sysexpacket(uint8_t status, uint16_t length, const uint8_t* data) {
  // Keeping the status, F0 or F7, preserves the division into packets and the delta times between
  // them.
  if (dest) dest->sysexpacket(status, length, data);
}
void MidiCopy::sysexpacketat(uint8_t status, FILE* f, int32_t position, int32_t length) {
  if (dest) dest->sysexpacketat(status, f, position, length);
}
void MidiCopy::xgsystemon() {
  // A recognised reset arrives as a call without data, here and in the three below; with
  // MF_NORESETS in options the reader does not recognise them.
  if (dest) dest->xgsystemon();
}
void MidiCopy::gmsystemon() {
  if (dest) dest->gmsystemon();
}
void MidiCopy::gsreset() {
  if (dest) dest->gsreset();
}
void MidiCopy::gsreset7f() {
  if (dest) dest->gsreset7f();
}
