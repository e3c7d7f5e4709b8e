#include "app/initloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/draw.h"
#include "app/program.h"
#include "app/voicecmd.h"
#include "midi/resets.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard.h"

namespace {

// Channel messages whole at rawmessage, notes to the empty noteon/noteoff, and no reset
// recognition by the library, so that resets reach sysex and are sent like any other.
constexpr uint16_t kOptions = MF_NORESETS | MF_RAWPOLYPRESSURE | MF_RAWCONTROLLERS | MF_RAWPROGRAM |
                              MF_RAWCHANPRESSURE | MF_RAWPITCHBEND;
static_assert(kOptions == 0x03E8);

constexpr int32_t kSongLimitMs = 30000;  // the set-up part of a song
constexpr int32_t kPaceCapMs = 25;

// A reset's bytes after the F0, as the file reader hands them over.
const uint8_t* body(uint16_t row) { return resetmessages[row].bytes + 1; }
uint16_t bodylength(uint16_t row) { return uint16_t(resetmessages[row].length - 1); }

// The loader reads the header while it is being built, where only the library's own report
// is reached; this read beforehand keeps the reason for the program's line instead.
class HeaderCheck : public MidiFile {
 public:
  HeaderCheck(const char* name, std::FILE* f) : MidiFile(name, f, BS_READ) {}
  void error(const char* text) override { reason = text; }
  std::string reason;
};

// Says why the named init file is not played; false when it can be.
bool refused(const char* name, std::FILE* f) {
  HeaderCheck h(name, f);
  if (!h.readheader()) {
    std::fprintf(stderr, "keyrelay: %s: not a MIDI file (%s); the init file is not played\n",
                 name, h.reason.c_str());
    return true;
  }
  if (h.ntracks > TrackPlayer::maxtracks) {
    std::fprintf(stderr, "keyrelay: %s: more than %u tracks; the init file is not played\n",
                 name, unsigned(TrackPlayer::maxtracks));
    return true;
  }
  return false;
}

}  // namespace

bool isxgreset(uint16_t length, const uint8_t* data) {
  // matchsysex takes any device number 0x10-0x1F where the template has 0x10.
  return data && matchsysex(resetmessages[RESET_XG].bytes, data, length);
}

InitLoader::InitLoader(const char* name, std::FILE* f) : TrackPlayer(name, f, BS_READ) {
  options = kOptions;
}

InitLoader::~InitLoader() = default;

// The file is the program's own choice, so its reports name the program and the file. The
// first error ends the play; what the reader says after it only follows from it.
void InitLoader::error(const char* text) {
  if (errorsaid) return;
  errorsaid = true;
  say(text);
}

void InitLoader::warning(const char* text) { say(text); }

void InitLoader::say(const char* text) {
  std::fprintf(stderr, "keyrelay: %s: %s\n", getname() ? getname() : "init file", text);
}

void InitLoader::deltatime(uint32_t) {
  if (!kbhit()) return;
  int key = getch();
  // A cursor or function key is a 0 and its scan code: both go, so the scan code is never
  // read as a key of its own.
  if (key == 0 && kbhit()) getch();
  if (key == 27) stopflag = 1;
}

void InitLoader::rawmessage(uint8_t status, uint16_t length, const uint8_t* data) {
  if (curms >= kSongLimitMs) {
    stopflag = 1;
    return;
  }
  if (status >= 0xF0) return;
  Program& p = kr();
  int16_t c = status & 0x0F;
  switch (status & 0xF0) {
    case 0xB0:
      if (length >= 2 && data[0] == 0) {
        p.msbank[c] = data[1];
        drawlabel(c);
      } else if (length >= 2 && data[0] == 32) {
        p.lsbank[c] = data[1];
        drawlabel(c);
      }
      break;
    case 0xC0:
      if (length >= 1) {
        p.program[c] = data[0];
        drawlabel(c);
      }
      break;
  }
  portwrite(&status, 1);
  portwrite(data, length);
  p.initsetup.add(status, data, length);
}

void InitLoader::sysex(uint16_t length, const uint8_t* data) {
  pace(kPaceCapMs);
  const uint8_t f0 = 0xF0;
  portwrite(&f0, 1);
  Program& p = kr();
  if (length >= bodylength(RESET_GM) &&
      std::memcmp(data, body(RESET_GM), bodylength(RESET_GM)) == 0)
    p.midispec = GM;
  else if (length == bodylength(RESET_GS) && std::memcmp(data, body(RESET_GS), length) == 0)
    p.midispec = GS;
  else if (isxgreset(length, data))
    p.midispec = XG;
  portwrite(data, length);
  p.initsetup.add(f0, data, length);
  // After every message, reset or not: the synthesiser keeps the voices the program shows.
  drawlabels();
  sendvoices();
}

void InitLoader::progress(int16_t percent) { drawprogress(percent); }

void InitLoader::waitms(unsigned ms) { delayms(ms); }

// A system-exclusive message at a new instant waits for its song-time distance from the last
// paced one, 1 to capms milliseconds: a synthesiser needs a moment after a reset or a block of
// parameters, and the set-up should still take a fraction of its playing time.
void InitLoader::pace(int32_t capms) {
  if (curticks == lastpacedticks) return;
  lastpacedticks = curticks;
  int32_t d = curms - lastpacedms;
  if (d <= 0) d = 1;
  if (d > capms) d = capms;
  lastpacedms = curms;
  waitms(unsigned(d));
}

void playinitfile(const char* name) {
  // Opened without waiting, and played only when it is a regular file: a FIFO without a
  // writer would hold the start with Esc unread, and a device may never end.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "keyrelay: %s: %s; the init file is not played\n", name,
                 std::strerror(errno));
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::fprintf(stderr, "keyrelay: %s: not a regular file; the init file is not played\n", name);
    return;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    std::fprintf(stderr, "keyrelay: %s: %s; the init file is not played\n", name,
                 std::strerror(errno));
    close(fd);
    return;
  }
  if (!refused(name, f)) InitLoader(name, f).readfile();
  std::fclose(f);
}
