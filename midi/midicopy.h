// Reading a file as writing another: every event the reader delivers goes to a MidiWriter,
// track by track with its delta times, so readfile copies the file. On the way each channel can
// be sent to another channel or dropped; a dropped event's time stays pending in the writer, so
// the events after it keep their times. A split exclusive's packets and the escapes are copied
// as the events they are in the file.
//
//   MidiCopy copy(in, nullptr);  MidiWriter out(name);
//   copy.setdest(&out); copy.mapchannel(0, 9); copy.dropchannel(3);
//   ok = copy.readfile() && out.close();
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/midifile.h"
#include "midi/midiwriter.h"

class MidiCopy : public MidiFile {
 public:
  MidiCopy(const char* name, FILE* f);
  ~MidiCopy() override;

  // The writer is borrowed: it must outlive the copy and is closed by its owner.
  void setdest(MidiWriter* writer);
  void cleardest() { dest = nullptr; }
  MidiWriter* getdest() const { return dest; }
  void mapchannel(int16_t channel, int16_t newchannel);
  void dropchannel(int16_t channel);

  void fileheader(int16_t format, uint16_t ntracks, int16_t division) override;
  void trackbegin(uint16_t tracknumber, int32_t length, int16_t channel) override;
  void trackfinish(uint16_t tracknumber) override;
  void deltatime(uint32_t ticks) override;
  void rawmessage(uint8_t status, uint16_t length, const uint8_t* data) override;
  void rawmessageat(uint8_t status, FILE* f, int32_t position, int32_t length) override;
  void meta(int16_t type, uint16_t length, const uint8_t* data) override;
  void metaat(int16_t type, FILE* f, int32_t position, int32_t length) override;
  void metatext(int16_t type, uint16_t length, const char* kind, const uint8_t* text) override;
  void metaendoftrack() override;
  void metachannelprefix(int16_t channel) override;
  void metaportprefix(int16_t port) override;
  void metasequencenumber(uint16_t number) override;
  void metasmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                       int16_t frames, int16_t hundredths) override;
  void metatimesignature(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t notated32nds) override;
  void metatempo(int32_t usperquarter) override;
  void metakeysignature(int16_t sharpsflats, int16_t minor) override;
  void programchange(int16_t channel, int16_t program) override;
  void controller(int16_t channel, int16_t number, int16_t value) override;
  void bankselectmsb(int16_t channel, int16_t value) override;
  void modulation(int16_t channel, int16_t value) override;
  void breath(int16_t channel, int16_t value) override;
  void footcontroller(int16_t channel, int16_t value) override;
  void portamentotime(int16_t channel, int16_t value) override;
  void dataentry(int16_t channel, int16_t value) override;
  void volume(int16_t channel, int16_t value) override;
  void pan(int16_t channel, int16_t value) override;
  void expression(int16_t channel, int16_t value) override;
  void bankselectlsb(int16_t channel, int16_t value) override;
  void sustain(int16_t channel, int16_t value) override;
  void reverb(int16_t channel, int16_t value) override;
  void chorus(int16_t channel, int16_t value) override;
  void dataincrement(int16_t channel, int16_t value) override;
  void datadecrement(int16_t channel, int16_t value) override;
  void noteon(int16_t channel, int16_t note, int16_t velocity) override;
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
  void pitchbendchange(int16_t channel, int16_t value) override;
  void polypressure(int16_t channel, int16_t note, int16_t pressure) override;
  void channelpressure(int16_t channel, int16_t pressure) override;
  void songposition(int16_t position) override;
  void songselect(int16_t song) override;
  void tunerequest() override;
  void timingclock() override;
  void songstart() override;
  void songcontinue() override;
  void songstop() override;
  void activesensing() override;
  void sysex(uint16_t length, const uint8_t* data) override;
  void sysexat(FILE* f, int32_t position, int32_t length) override;
  void sysexpacket(uint8_t status, uint16_t length, const uint8_t* data) override;
  void sysexpacketat(uint8_t status, FILE* f, int32_t position, int32_t length) override;
  void xgsystemon() override;
  void gmsystemon() override;
  void gsreset() override;
  void gsreset7f() override;

  MidiWriter* dest = nullptr;
  int16_t chanmap[16];  // target of each source channel, -1 to drop it

 private:
  // The writer and the target channel for an event on channel c, or null when it is dropped.
  MidiWriter* to(int16_t c, int16_t& target) const {
    target = chanmap[c];
    return target >= 0 ? dest : nullptr;
  }
};
