// Writes a Standard MIDI File event by event. Write the header, begin a track, announce the
// time that passes with deltatime and write the events in time order, end the track (or begin
// the next), and finally close the writer (or destroy it, which closes it). The event
// operations carry the names and arguments of MidiFile's, so a read event can be handed on.
//
// The writer leaves out repeated note status bytes (running status), writes a note off with
// velocity 0 after a note on as a note on with velocity 0, writes each track's end of track
// once, patches each chunk's length when its track ends and the header's track count when it
// closes. close answers whether every byte reached the file: call it to hear about a full disk.
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/bytestream.h"

// Length of a system-exclusive body: a leading F0 is skipped (and counted off), then the bytes
// up to and including the first F7, never more than count of them. A count of 0 means no limit,
// for data that is known to hold an F7.
uint32_t sysexsize(uint32_t count, const uint8_t* data);
// The same over the bytes of an open file from position, also ending at the end of the file
// (the result is then what the file holds); the file's position is kept.
int32_t sysexsizeinfile(FILE* f, int32_t position, int32_t count);
// The variable-length form of v (its low 28 bits), as a file writes delta times and lengths,
// into out; the byte count, 1-4.
uint32_t putvarlen(uint8_t* out, uint32_t v);

// Shared by all writers: leave out a note status byte equal to the last one. On (1) by default.
extern int16_t writerunningstatus;

class MidiWriter : public ByteStream {
 public:
  // Creates (or empties) the named file; with f, writes to that open handle and leaves it open.
  explicit MidiWriter(const char* name, FILE* f = nullptr);
  ~MidiWriter() override;

  // The virtual slots, in this order.
  virtual void metachannelprefix(int16_t channel);
  virtual void metaportprefix(int16_t port);
  virtual void metasequencenumber(uint16_t number);
  virtual void metasmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                               int16_t frames, int16_t hundredths);
  virtual void metakeysignature(int16_t sharpsflats, int16_t minor);
  virtual void largepause(uint32_t ticks);

  // Ends the open track, patches the track count and closes the stream: 1 when everything
  // written reached the file, 0 when it could not be created or a write-back failed (each
  // failure reported through error). Later calls give the same answer.
  int16_t close();

  void writeheader(int16_t format, uint16_t ntracks, int16_t division);
  void begintrack();
  void endtrack();
  void deltatime(uint32_t ticks);
  void droptime();
  uint16_t trackswritten() const { return trackcount; }
  int16_t getdivision() const { return division; }

  void noteon(int16_t channel, int16_t note, int16_t velocity);
  void noteoff(int16_t channel, int16_t note, int16_t velocity);
  void polypressure(int16_t channel, int16_t note, int16_t pressure);
  void controller(int16_t channel, int16_t number, int16_t value);
  void bankselectmsb(int16_t channel, int16_t value) { controller(channel, 0, value); }
  void modulation(int16_t channel, int16_t value) { controller(channel, 1, value); }
  void breath(int16_t channel, int16_t value) { controller(channel, 2, value); }
  void footcontroller(int16_t channel, int16_t value) { controller(channel, 4, value); }
  void portamentotime(int16_t channel, int16_t value) { controller(channel, 5, value); }
  void dataentry(int16_t channel, int16_t value) { controller(channel, 6, value); }
  void volume(int16_t channel, int16_t value) { controller(channel, 7, value); }
  void pan(int16_t channel, int16_t value) { controller(channel, 10, value); }
  void expression(int16_t channel, int16_t value) { controller(channel, 11, value); }
  void bankselectlsb(int16_t channel, int16_t value) { controller(channel, 32, value); }
  void sustain(int16_t channel, int16_t value) { controller(channel, 64, value); }
  void reverb(int16_t channel, int16_t value) { controller(channel, 91, value); }
  void chorus(int16_t channel, int16_t value) { controller(channel, 93, value); }
  void dataincrement(int16_t channel, int16_t value) { controller(channel, 96, value); }
  void datadecrement(int16_t channel, int16_t value) { controller(channel, 97, value); }
  void rpnlsb(int16_t channel, int16_t value) { controller(channel, 100, value); }
  void rpnmsb(int16_t channel, int16_t value) { controller(channel, 101, value); }
  // Registered parameter 0 as three control changes: 101 = 0, 100 = 0, 6 = semitones.
  void pitchbendrange(int16_t channel, int16_t semitones);
  void programchange(int16_t channel, int16_t program);
  void channelpressure(int16_t channel, int16_t pressure);
  void pitchbendchange(int16_t channel, int16_t value);  // 0-16383, 8192 the centre
  void songposition(int16_t position);
  void songselect(int16_t song);
  void tunerequest() { system(0xF6); }
  void timingclock() { system(0xF8); }
  void songstart() { system(0xFA); }
  void songcontinue() { system(0xFB); }
  void songstop() { system(0xFC); }
  void activesensing() { system(0xFE); }
  // The body with or without its F0 and F7; an F7 is added when the body lacks it.
  void sysex(uint16_t length, const uint8_t* data);
  // The same, the body copied from an open file (nothing at all without one).
  void sysexat(FILE* f, int32_t position, int32_t length);
  // One F0 or F7 event (status) exactly as given: the data after its length prefix, nothing
  // added, so a split exclusive's packets and an escape are written as they were read.
  void sysexpacket(uint8_t status, uint16_t length, const uint8_t* data);
  void sysexpacketat(uint8_t status, FILE* f, int32_t position, int32_t length);
  void gmsystemon();
  void gsreset();
  void gsreset7f();
  void xgsystemon();
  // status and the data unchanged; F0 goes to sysex, an end of track (FF 2F 00) is left to
  // endtrack.
  void rawmessage(uint8_t status, uint16_t length, const uint8_t* data);
  void rawmessageat(uint8_t status, FILE* f, int32_t position, int32_t length);
  void meta(int16_t type, uint16_t length, const uint8_t* data);
  void metaat(int16_t type, FILE* f, int32_t position, int32_t length);
  // A length of 0 takes the length of the zero-terminated text.
  void metatext(int16_t type, uint16_t length, const uint8_t* text);
  void metaendoftrack();  // once per track
  // The denominator is a power of two; its base-2 logarithm is written.
  void metatimesignature(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t notated32nds);
  void metatempo(int32_t usperquarter);

  int32_t trackstart = -1;  // position of the open track's "MTrk"; open only while > 0
  int32_t writepos = 0;
  uint16_t trackcount = 0;
  int16_t laststatus = -1;
  uint16_t eotwritten = 1;  // nothing to end before the first track
  uint32_t pendingdelta = 0;
  uint32_t trackticks = 0;
  int16_t division = 0;

 protected:
  void writebytes(uint32_t count, const uint8_t* data);
  void writeshort(uint32_t count, const uint8_t* m);
  void writebyte(uint8_t b) { writebytes(1, &b); }
  void writevarlen(uint32_t v);
  void write16(uint16_t v);
  void write24(uint32_t v);
  void write32(uint32_t v);
  // first is the first data byte: one with its top bit set cannot follow running status.
  void writestatus(uint8_t status, int16_t first = 0);
  // The same into out: the bytes to write, 0 when running status leaves the status out.
  uint32_t putstatus(uint8_t* out, uint8_t status, int16_t first);
  void flushdelta();
  // Copies count bytes of f from position; the bytes copied (fewer when the file ends).
  int32_t copyfromfile(FILE* f, int32_t position, int32_t count);
  void seek(int32_t pos);

 private:
  void writegeneral(uint32_t count, const uint8_t* data);
  void channel2(uint8_t status, int16_t channel, int16_t a, int16_t b);
  void channel1(uint8_t status, int16_t channel, int16_t a);
  void system(uint8_t status);
  void fixed(const uint8_t* message, uint16_t length);
  void reset(uint16_t row);  // a row of resetmessages
  static int32_t heldinfile(FILE* f, int32_t position, int32_t count);
  void copyexactly(FILE* f, int32_t position, int32_t count);
};
