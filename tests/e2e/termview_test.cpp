// The terminal view on real terminals: tmux (a terminal emulator whose screen a test can read
// back), and a pty whose sixel output is decoded with sixel2png. Beside the program itself,
// termdemo (a test program with the program's machine and port) draws marks whose place the
// tests know exactly: a border, a label box and a bar per sounding note.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/liverun.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Waits, with a generous cap, until check holds for what get returns; the last value it got.
bool waitfor(const std::function<std::string()>& get, const std::function<bool(const std::string&)>& check,
             std::string* last = nullptr, int ms = 20000) {
  std::string v;
  bool ok = waituntil([&] { return check(v = get()); }, ms, 20);
  if (last) *last = v;
  return ok;
}

// A tmux server of its own (its socket in the test's folder) with one detached session of a
// fixed size running a shell command; killed at the end.
class Tmux {
 public:
  Tmux(const TempDir& d, int cols, int rows, const std::string& command) : sock_(d / "tmux") {
    run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y",
         std::to_string(rows), command});
  }
  ~Tmux() { run({"kill-server"}); }
  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", sock_});
    RunOptions o;
    o.timeoutms = 10000;
    return runprog("/usr/bin/tmux", args, o);
  }
  // The screen as text, with its colours as SGR sequences when escapes.
  std::string capture(bool escapes = false) const {
    if (escapes) return run({"capture-pane", "-p", "-e"}).out;
    return run({"capture-pane", "-p"}).out;
  }
  // The screen with the lines the terminal wrapped joined again.
  std::string joined() const { return run({"capture-pane", "-p", "-J"}).out; }
  std::string format(const std::string& f) const {
    std::string s = run({"display-message", "-p", f}).out;
    return s.substr(0, s.find('\n'));
  }
  void keys(const std::string& k) const { run({"send-keys", k}); }
  // Waits for the line the pane prints once the program has ended (see pane); screen: the
  // screen then, with wrapped lines joined again when join.
  bool ended(std::string& screen, bool join = false) const {
    return waitfor([&] { return join ? joined() : capture(); },
                   [](const std::string& s) { return s.find("after-run") != std::string::npos; },
                   &screen);
  }

 private:
  std::string sock_;
};

// The command a pane runs: the program with the terminal view chosen by default (no display),
// between two marker lines; the second tells whether the terminal's modes came back as they
// were.
// mpu: the link behind the MPU-401, "" for none named.
std::string pane(const std::string& bin, const std::string& mpu) {
  return "s=$(stty -g); echo before-run; env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
         "-u KEYRELAY_SCREENSHOT -u COM -u MPU -u BLASTER TERM=xterm-256color KEYRELAY_VIDEO= "
         "JACK_DEFAULT_SERVER=keyrelay-nobody-here KEYRELAY_MPU=" + mpu + " " + bin +
         "; r=$?; [ \"$(stty -g)\" = \"$s\" ] && m=same || m=changed; echo after-run-$r-$m; "
         "exec sleep 600";
}
std::string pane(const std::string& bin, const FifoPeer& peer) { return pane(bin, peer.spec()); }

// All but the last line (the status line): the picture and its margins.
std::string picture(const std::string& screen) {
  std::vector<std::string> l = lines(screen);
  if (!l.empty()) l.pop_back();
  std::string out;
  for (auto& s : l) out += s + "\n";
  return out;
}

// The box of cells holding anything but blanks, in a plain capture's picture rows.
struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  int cols() const { return right - left + 1; }
  int rows() const { return bottom - top + 1; }
};
Box inked(const std::string& screen) {
  Box b;
  std::vector<std::string> l = lines(picture(screen));
  for (int y = 0; y < int(l.size()); y++) {
    // Columns in characters, not bytes: the symbols are UTF-8.
    int col = 0;
    for (size_t i = 0; i < l[size_t(y)].size(); i++) {
      unsigned char c = uint8_t(l[size_t(y)][i]);
      if ((c & 0xC0) == 0x80) continue;
      if (c != ' ') {
        b.left = std::min(b.left, col);
        b.right = std::max(b.right, col);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
      col++;
    }
  }
  return b;
}

void sendmidi(FifoPeer& peer, const std::string& bytes) {
  ASSERT_EQ(write(peer.tokr, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

TEST(TermView, KeyrelayShowsItsPortAndPutsTheTerminalBack) {
  TempDir d;
  FifoPeer peer(d);
  Tmux t(d, 160, 50, pane(KEYRELAY_BIN, peer));
  std::string screen;
  // Where MIDI goes (the link, its long paths cut), the standard, the selection, the keys.
  const std::string spec = peer.spec();
  const std::string peers = spec.size() > 40 ? spec.substr(0, 37) + "..." : spec;
  EXPECT_TRUE(waitfor([&] { return t.capture(); },
                      [&](const std::string& s) {
                        size_t at = s.find(peers + " | GM | no channel | T ");
                        return at != std::string::npos &&
                               s.find("Left/Right: no banks in GM   Esc ends", at) !=
                                   std::string::npos;
                      },
                      &screen))
      << screen;
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "1 0");
  // The status line is the last row.
  EXPECT_NE(lines(screen).back().find("Esc ends"), std::string::npos) << screen;
  t.keys("Escape");
  EXPECT_TRUE(t.ended(screen))
      << screen;
  EXPECT_NE(screen.find("before-run\nafter-run-0-same\n"), std::string::npos) << screen;
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1");
}

TEST(TermView, AMessageShowsInTheStatusLineAndOnStderrAfterTheRun) {
  TempDir d;
  FifoPeer peer(d);
  // Wide enough for the message with its link's paths.
  const int rows = 30;
  Tmux t(d, 220, rows, pane(KEYRELAY_BIN, peer));
  std::string screen;
  // (Cut short in the status line: the paths are long.)
  std::string port = "fifo:in=";
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [&](const std::string& s) { return s.find(port) != std::string::npos; },
                      &screen))
      << screen;
  // All but the bottom rows, where the heartbeat blinks on its own.
  auto still = [](const std::string& s) {
    std::vector<std::string> l = lines(picture(s));
    l.resize(l.size() * 4 / 5);
    return l;
  };
  std::vector<std::string> before = still(screen);
  ASSERT_GT(inked(screen).cols(), 40);

  // The last writer of the input closes it: the link says so.
  close(peer.tokr);
  peer.tokr = -1;
  const std::string said = "the writer closed the input";
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [&](const std::string& s) { return s.find(said) != std::string::npos; },
                      &screen))
      << screen;
  std::vector<std::string> l = lines(screen);
  ASSERT_EQ(int(l.size()), rows) << screen;
  EXPECT_NE(l.back().find(said), std::string::npos) << "not in the status line:\n" << screen;
  EXPECT_NE(l.back().find("Esc ends"), std::string::npos) << screen;
  EXPECT_EQ(still(screen), before) << "the picture moved:\n" << screen;

  // A few seconds later the port is back in its place.
  EXPECT_TRUE(waitfor([&] { return t.capture(); },
                      [&](const std::string& s) {
                        std::vector<std::string> now = lines(s);
                        return !now.empty() && now.back().find(port) != std::string::npos;
                      },
                      &screen))
      << screen;

  t.keys("Escape");
  EXPECT_TRUE(t.ended(screen, true))
      << screen;
  // On the shell's screen, once, between the lines around the run.
  EXPECT_NE(screen.find("before-run\nkeyrelay: " + peer.spec() + ": " + said +
                        "; it is read again when one comes back\nafter-run-0-same\n"),
            std::string::npos)
      << screen;
}

TEST(TermView, WithoutAPortTheStatusLineAndStderrSayWhy) {
  // No sequencer on this machine, no JACK server, nothing named.
  TempDir d;
  Tmux t(d, 100, 30, pane(KEYRELAY_BIN, ""));
  std::string screen;
  const std::string status = "no MIDI port: no /dev/snd/seq, no JACK server; see keyrelay --list";
  EXPECT_TRUE(waitfor([&] { return t.capture(); },
                      [&](const std::string& s) {
                        std::vector<std::string> l = lines(s);
                        return !l.empty() && l.back().find(status + " | GM") != std::string::npos &&
                               l.back().find("Esc ends") != std::string::npos;
                      },
                      &screen))
      << screen;
  t.keys("Escape");
  EXPECT_TRUE(t.ended(screen, true))
      << screen;
  EXPECT_NE(screen.find("before-run\nkeyrelay: no MIDI port: no ALSA sequencer here "
                        "(/dev/snd/seq), no JACK server, and nothing named in KEYRELAY_MPU; "
                        "keyrelay --list shows the ports it could join, "
                        "KEYRELAY_MPU='seq:in=KEYBOARD,out=synth' plays a keyboard on the "
                        "built-in synthesiser, scripts/demo (in the sources) plays a song "
                        "without MIDI\nafter-run-0-same\n"),
            std::string::npos)
      << screen;
}

// Through termdemo's bars, and through the program's own screen, where note 16 on channel 1 is
// a key in the top row's keyboard (y 9-16).
void notesshowandgo(const char* bin) {
  SCOPED_TRACE(bin);
  TempDir d;
  FifoPeer peer(d);
  Tmux t(d, 120, 40, pane(bin, peer));
  std::string screen;
  // The status line comes after the picture, so once it shows the picture is whole.
  ASSERT_TRUE(waitfor([&] { return t.capture(true); },
                      [](const std::string& s) { return s.find("Esc ends") != std::string::npos; },
                      &screen))
      << screen;
  if (std::string(bin) == KEYRELAY_BIN) {
    // Without pictures the program starts on its text screen: T shows the picture.
    // The picture is whole once the status line shows under it and stays as it is.
    t.keys("t");
    std::string last;
    ASSERT_TRUE(waitfor([&] { return t.capture(); },
                        [&](const std::string& s) {
                          bool whole = s == last && s.find("T picture") == std::string::npos &&
                                       s.find("Esc ends") != std::string::npos;
                          last = s;
                          return whole;
                        },
                        &screen))
        << screen;
    screen = t.capture(true);
  }
  std::string before = picture(screen);
  Box all = inked(t.capture());
  EXPECT_GT(all.cols(), 40);

  sendmidi(peer, "\x90\x10\x64");  // note 16 on: in the upper rows of the picture
  ASSERT_TRUE(waitfor([&] { return picture(t.capture(true)); },
                      [&](const std::string& s) { return s != before; }, &screen));
  std::vector<std::string> was = lines(before), now = lines(screen);
  ASSERT_EQ(was.size(), now.size());
  // Only rows of the upper fifth of the picture (y 0-40 of 200) changed.
  for (size_t y = 0; y < now.size(); y++) {
    if (was[y] != now[y]) {
      EXPECT_LE(int(y), all.top + all.rows() / 5 + 1) << "row " << y;
    }
  }

  sendmidi(peer, std::string("\x80\x10\x00", 3));
  EXPECT_TRUE(waitfor([&] { return picture(t.capture(true)); },
                      [&](const std::string& s) { return s == before; }, &screen))
      << "the note's cells did not come back as they were";

  t.keys("Escape");
  EXPECT_TRUE(t.ended(screen));
  EXPECT_NE(screen.find("before-run\nafter-run-0-same\n"), std::string::npos) << screen;
  EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1");
}

TEST(TermView, NotesShowWhereTheySoundAndGoWhenTheyEnd) {
  notesshowandgo(TERMDEMO_BIN);
  notesshowandgo(KEYRELAY_BIN);
}

// The text screen in a terminal of 80 x 24 without pictures: where the run starts, all of it
// as text, rows 0-23.
TEST(TermView, TextScreenInEightyByTwentyFour) {
  TempDir d;
  FifoPeer peer(d);
  EchoTaker synth(peer.fromkr);
  Tmux t(d, 80, 24, pane(KEYRELAY_BIN, peer));
  std::string screen;
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        std::vector<std::string> l = lines(s);
                        return l.size() == 24 && l.back().find("P panic") != std::string::npos;
                      },
                      &screen))
      << screen;
  std::vector<std::string> l = lines(screen);
  // The key line with where MIDI goes (the link, as the status line names it, cut to the room
  // left), the standard and the selection.
  EXPECT_EQ(l[23].rfind("Esc end T picture", 0), 0u) << l[23];
  EXPECT_NE(l[23].find("R setup P panic fifo:in=/"), std::string::npos) << l[23];
  EXPECT_EQ(l[23].substr(l[23].size() - 8), " GM ch -") << l[23];
  EXPECT_EQ(l[0].rfind("ch voice   C-1   C0", 0), 0u) << l[0];
  for (int c = 1; c <= 16; c++) {
    char want[16];
    std::snprintf(want, sizeof want, "%2d %s", c, c == 10 ? "GM Drums" : "GrandPno");
    EXPECT_EQ(l[size_t(c)].rfind(want, 0), 0u) << l[size_t(c)];
  }

  // A program change renames its label and shows in the log, newest last.
  sendmidi(peer, "\xC2\x13");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) { return lines(s)[3].rfind(" 3 ChrcOrgn", 0) == 0; },
                      &screen))
      << screen;
  EXPECT_EQ(lines(screen)[22].rfind("ch 3  program 19", 0), 0u) << screen;
  // A controller with its value.
  sendmidi(peer, "\xB4\x07\x64");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        return lines(s)[22].rfind("ch 5  control 7 (volume) = 100", 0) == 0;
                      },
                      &screen))
      << screen;
  EXPECT_EQ(lines(screen)[21].rfind("ch 3  program 19", 0), 0u) << screen;

  // A note changes only its channel's row (and the log); its note off brings the rows back.
  auto rows = [&](const std::string& s, size_t from, size_t to) {
    std::vector<std::string> a = lines(s);
    return std::vector<std::string>(a.begin() + long(from), a.begin() + long(to));
  };
  std::string before = t.capture(true);
  sendmidi(peer, "\x95\x3C\x64");  // channel 6, note 60
  ASSERT_TRUE(waitfor([&] { return t.capture(true); },
                      [&](const std::string& s) { return rows(s, 0, 17) != rows(before, 0, 17); },
                      &screen));
  std::vector<std::string> was = rows(before, 0, 17), now = rows(screen, 0, 17);
  for (size_t y = 0; y < now.size(); y++)
    if (y != 6) {
      EXPECT_EQ(was[y], now[y]) << "row " << y;
    }
  EXPECT_NE(lines(screen)[22].find("ch 6  note on 60 velocity 100"), std::string::npos) << screen;
  sendmidi(peer, std::string("\x85\x3C\x00", 3));
  EXPECT_TRUE(waitfor([&] { return t.capture(true); },
                      [&](const std::string& s) { return rows(s, 0, 17) == rows(before, 0, 17); },
                      &screen))
      << "the note's cell did not come back as it was";

  // R and P each say in the log what they did.
  t.keys("r");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        return lines(s)[22].rfind("set-up sent to fifo:in=", 0) == 0;
                      },
                      &screen))
      << screen;
  t.keys("p");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        return lines(s)[22].rfind("panic: all notes off", 0) == 0;
                      },
                      &screen))
      << screen;

  // T shows the picture (the view's status line under it), T again the text.
  t.keys("t");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        return s.find("Esc ends") != std::string::npos &&
                               s.find("GrandPno") == std::string::npos;
                      },
                      &screen))
      << screen;
  t.keys("t");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        std::vector<std::string> l = lines(s);
                        return l.size() == 24 && l[3].rfind(" 3 ChrcOrgn", 0) == 0 &&
                               l.back().find("P panic") != std::string::npos;
                      },
                      &screen))
      << screen;

  // C shows the ports page in place of the monitor: a FIFO's input has no port to choose
  // here, the built-in synthesiser is an output. C again brings the monitor back as it was.
  t.keys("c");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        return s.rfind("Ports: Up/Down, Enter joins, C/Esc close", 0) == 0;
                      },
                      &screen))
      << screen;
  l = lines(screen);
  EXPECT_EQ(l[2], "In: where keyrelay reads MIDI from") << screen;
  EXPECT_EQ(l[3], "   nothing to join") << screen;
  EXPECT_EQ(l[5], "Out: where keyrelay sends it") << screen;
  EXPECT_EQ(l[6].rfind("   synth  built-in: ", 0), 0u) << screen;
  t.keys("c");
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        std::vector<std::string> l = lines(s);
                        return l.size() == 24 && l[3].rfind(" 3 ChrcOrgn", 0) == 0 &&
                               l.back().find("C ports") != std::string::npos;
                      },
                      &screen))
      << screen;

  t.keys("Escape");
  EXPECT_TRUE(t.ended(screen));
  EXPECT_NE(screen.find("before-run\nafter-run-0-same\n"), std::string::npos) << screen;
}

TEST(TermView, ResizingTheWindowFitsThePictureAgain) {
  TempDir d;
  FifoPeer peer(d);
  Tmux t(d, 120, 40, pane(TERMDEMO_BIN, peer));
  std::string screen;
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) { return s.find("Esc ends") != std::string::npos; },
                      &screen));
  // tmux knows no cell size: cells are taken as twice as high as wide, so a 4:3 picture is
  // 8 columns for every 3 rows.
  auto is43 = [](const Box& b) { return std::abs(3 * b.cols() - 8 * b.rows()) <= 8; };
  Box big = inked(screen);
  EXPECT_EQ(big.rows(), 39) << screen;
  EXPECT_TRUE(is43(big)) << big.cols() << " x " << big.rows();

  t.run({"resize-window", "-x", "60", "-y", "30"});
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) {
                        std::vector<std::string> l = lines(s);
                        return l.size() == 30 && l.back().find("Esc ends") != std::string::npos;
                      },
                      &screen))
      << screen;
  // Fitted to the width now: 60 columns.
  ASSERT_TRUE(waitfor([&] { return t.capture(); },
                      [](const std::string& s) { return inked(s).cols() == 60; }, &screen))
      << screen;
  Box small = inked(screen);
  EXPECT_TRUE(is43(small)) << small.cols() << " x " << small.rows();
  EXPECT_LE(small.bottom, 28);
  t.keys("Escape");
}

// The program's process in a pane: the shell's child.
pid_t child(const Tmux& t) {
  std::string shell = t.format("#{pane_pid}");
  std::string kids = readfile("/proc/" + shell + "/task/" + shell + "/children");
  return pid_t(std::atoi(kids.c_str()));
}

TEST(TermView, TheTerminalComesBackAfterASignalOrACrash) {
  struct Case {
    int sig;
    const char* after;  // the shell's line after the run: exit code, terminal modes
  };
  for (const Case& c : {Case{SIGTERM, "after-run-0-same"}, Case{SIGSEGV, "after-run-139-same"}}) {
    TempDir d;
    FifoPeer peer(d);
    Tmux t(d, 100, 30, pane(TERMDEMO_BIN, peer));
    std::string screen;
    ASSERT_TRUE(waitfor([&] { return t.capture(); },
                        [](const std::string& s) { return s.find("Esc ends") != std::string::npos; },
                        &screen));
    // A message held while the view is up comes out after the screen is back, even so.
    close(peer.tokr);
    peer.tokr = -1;
    ASSERT_TRUE(waitfor([&] { return t.capture(); },
                        [](const std::string& s) {
                          std::vector<std::string> l = lines(s);
                          return !l.empty() && l.back().starts_with("fifo:in=");
                        },
                        &screen))
        << screen;
    pid_t pid = child(t);
    ASSERT_GT(pid, 0);
    kill(pid, c.sig);
    EXPECT_TRUE(t.ended(screen, true))
        << screen;
    EXPECT_NE(screen.find("\nkeyrelay: " + peer.spec() + ": the writer closed the input"),
              std::string::npos)
        << strsignal(c.sig) << "\n" << screen;
    // (The shell may say why its child ended in between.)
    EXPECT_EQ(screen.find("before-run\n"), 0u) << strsignal(c.sig) << "\n" << screen;
    EXPECT_NE(screen.find(std::string("\n") + c.after + "\n"), std::string::npos)
        << strsignal(c.sig) << "\n" << screen;
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1") << strsignal(c.sig);
  }
}

TEST(TermView, APipeNeverGetsTerminalGraphics) {
  for (const char* video : {"terminal", ""}) {
    TempDir d;
    RunOptions o;
    o.cwd = d.path();
    o.in = "\x1b";
    o.env = {{"KEYRELAY_VIDEO", video}, {"KEYRELAY_MPU", "none"}, {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"TERM", "xterm-256color"}};
    RunResult r = runprog(KEYRELAY_BIN, {}, o);
    EXPECT_EQ(r.exitcode, 0) << video;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "KEYRELAY_VIDEO=" << video;
    EXPECT_EQ(r.err, "") << video;
  }
}

// ---- sixel ------------------------------------------------------------------------------

struct PtyProgram {
  int master = -1;
  pid_t pid = -1;
  std::string out;
  int exitcode = -1;

  PtyProgram(const std::string& bin, const std::vector<std::pair<std::string, std::string>>& env,
             winsize ws) {
    int slave;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
    pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
      close(master);
      for (const char* v : kMachineVars) unsetenv(v);
      for (const char* v : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TMUX", "TERM_PROGRAM"}) unsetenv(v);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      execl(bin.c_str(), bin.c_str(), nullptr);
      _exit(127);
    }
    close(slave);
  }
  ~PtyProgram() {
    if (pid > 0 && exitcode < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads what comes until check holds.
  bool readuntil(const std::function<bool()>& check, int ms = 20000) {
    bool open = true;  // until the program has closed the terminal
    for (long long end = monotonicms() + ms; monotonicms() < end;) {
      if (check()) return true;
      pollfd p{master, POLLIN, 0};
      if (!open) {
        usleep(5000);
      } else if (poll(&p, 1, 20) > 0) {
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        open = n > 0;
      }
    }
    return check();
  }
  bool wait(int ms = 10000) {
    readuntil([&] {
      int st;
      if (exitcode < 0 && waitpid(pid, &st, WNOHANG) == pid)
        exitcode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return exitcode >= 0;
    }, ms);
    return exitcode >= 0;
  }
};

// A sixel picture in the output, whole, with the cell where the cursor put it (0-based).
struct Sixel {
  std::string data;
  int col = 0, row = 0;
};

// The sixel pictures in out that start at or after from.
std::vector<Sixel> sixels(const std::string& out, size_t from = 0) {
  std::vector<Sixel> found;
  for (size_t at = out.find("\x1bP", from); at != std::string::npos; at = out.find("\x1bP", at + 2)) {
    size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) break;
    Sixel s;
    s.data = out.substr(at, end + 2 - at);
    // The cursor move just before it: ESC [ row ; col H.
    size_t csi = out.rfind("\x1b[", at);
    int row = 0, col = 0;
    if (csi != std::string::npos && std::sscanf(out.c_str() + csi, "\x1b[%d;%dH", &row, &col) == 2) {
      s.row = row - 1;
      s.col = col - 1;
    }
    found.push_back(s);
  }
  return found;
}

// The terminal's pixels after the pictures, each decoded with sixel2png and put at its cell.
struct Screen {
  int w, h, cellw, cellh;
  std::vector<uint8_t> rgb;
  Screen(int w_, int h_, int cw, int ch) : w(w_), h(h_), cellw(cw), cellh(ch), rgb(size_t(3 * w * h)) {}
  bool paint(const TempDir& d, const Sixel& s, RgbImage* image = nullptr) {
    FILE* f = fopen((d / "one.six").c_str(), "wb");
    if (!f) return false;
    fwrite(s.data.data(), 1, s.data.size(), f);
    fclose(f);
    RunResult dec = runprog("/usr/bin/sixel2png", {"-i", d / "one.six", "-o", d / "one.png"});
    RgbImage pic;
    if (dec.exitcode != 0 || !readrgb(d / "one.png", pic)) return false;
    for (int y = 0; y < pic.h && s.row * cellh + y < h; y++)
      for (int x = 0; x < pic.w && s.col * cellw + x < w; x++)
        std::copy_n(&pic.rgb[size_t(3 * (y * pic.w + x))], 3,
                    &rgb[size_t(3 * ((s.row * cellh + y) * w + s.col * cellw + x))]);
    if (image) *image = pic;
    return true;
  }
};

TEST(TermView, SixelPictureHasTheScreenshotsColours) {
  TempDir d;
  FifoPeer peer(d);
  // 80 x 25 cells of 10 x 20 pixels: the picture is 64 x 24 cells, 640 x 480 pixels, from
  // column 8.
  winsize ws{25, 80, 800, 500};
  PtyProgram p(TERMDEMO_BIN,
               {{"TERM", "mlterm"}, {"KEYRELAY_VIDEO", "terminal"},
                {"KEYRELAY_SCREENSHOT", d / "shot.png"}, {"KEYRELAY_MPU", peer.spec()}},
               ws);
  ASSERT_TRUE(p.readuntil([&] { return !sixels(p.out).empty(); })) << p.out.size() << " bytes";
  size_t mark = p.out.size();
  sendmidi(peer, "\x90\x10\x64");
  // Only the cells the note changed come again.
  ASSERT_TRUE(p.readuntil([&] { return !sixels(p.out, mark).empty(); }));
  ASSERT_EQ(write(p.master, "\x1b", 1), 1);
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(p.exitcode, 0);

  std::vector<Sixel> all = sixels(p.out);
  ASSERT_GE(all.size(), 2u);
  Screen screen(800, 500, 10, 20);
  RgbImage first;
  ASSERT_TRUE(screen.paint(d, all[0], &first));
  EXPECT_EQ(first.w, 640);
  EXPECT_EQ(first.h, 480);
  EXPECT_EQ(all[0].col, 8);
  EXPECT_EQ(all[0].row, 0);
  for (size_t i = 1; i < all.size(); i++) {
    ASSERT_TRUE(screen.paint(d, all[i])) << "picture " << i;
    EXPECT_LT(all[i].data.size(), all[0].data.size()) << "picture " << i << " is not a band";
  }

  Png shot;
  ASSERT_TRUE(readpng(d / "shot.png", shot));
  ASSERT_EQ(shot.w, 320);
  ASSERT_EQ(shot.h, 200);
  struct Mark {
    const char* what;
    int x, y;  // in the frame
  };
  for (Mark m : {Mark{"label", 36, 22}, Mark{"note", 133, 22}, Mark{"border", 1, 100},
                 Mark{"background", 160, 150}, Mark{"silent note", 141, 22}}) {
    const png_color& want = shot.palette[shot.pixels[size_t(m.y * 320 + m.x)]];
    // The centre of the frame pixel in the picture, 80 pixels from the screen's left edge.
    int px = 80 + (2 * m.x + 1) * 640 / (2 * 320), py = (2 * m.y + 1) * 480 / (2 * 200);
    const uint8_t* got = &screen.rgb[size_t(3 * (py * screen.w + px))];
    // Sixel colours are percentages: within 3 of the 8-bit value.
    EXPECT_NEAR(got[0], want.red, 3) << m.what;
    EXPECT_NEAR(got[1], want.green, 3) << m.what;
    EXPECT_NEAR(got[2], want.blue, 3) << m.what;
  }
  EXPECT_NE(shot.pixels[22 * 320 + 133], shot.pixels[150 * 320 + 160]) << "the note is drawn";
}

// ---- the locale and the terminal ---------------------------------------------------------

// Whether out sets a colour (SGR 30-49 or 90-107, the 256 and direct ones among them).
bool setscolour(const std::string& out) {
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string params = out.substr(at + 2, end - at - 2);
    for (size_t from = 0; from <= params.size();) {
      size_t to = params.find(';', from);
      if (to == std::string::npos) to = params.size();
      int n = params.substr(from, to - from).empty() ? 0 : std::stoi(params.substr(from, to - from));
      if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) return true;
      from = to + 1;
    }
  }
  return false;
}

// The text screen and the picture are plain ASCII where the locale's characters are not UTF-8,
// and carry no colour where the terminal has none; both as before where they are.
TEST(TermView, TheScreenFollowsTheLocalesCharactersAndTheTerminalsColours) {
  const struct {
    const char *lc, *term;
    bool utf8, colour;
  } cases[] = {
      {"C", "xterm-256color", false, true},
      {"C.UTF-8", "vt100", true, false},
      {"C", "vt100", false, false},
      {"C.UTF-8", "xterm-256color", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lc) + " " + c.term);
    TempDir d;
    FifoPeer peer(d);
    PtyProgram p(KEYRELAY_BIN,
                 {{"LC_ALL", c.lc}, {"TERM", c.term}, {"KEYRELAY_VIDEO", "terminal"},
                  {"HOME", d.path()}, {"KEYRELAY_MPU", peer.spec()}},
                 winsize{24, 80, 0, 0});
    ASSERT_TRUE(p.readuntil([&] { return p.out.find("panic") != std::string::npos; }))
        << p.out.size() << " bytes";
    sendmidi(peer, "\x90\x3C\x64");
    ASSERT_EQ(write(p.master, "t", 1), 1);  // the picture
    ASSERT_TRUE(p.readuntil([&] { return p.out.find("Esc ends") != std::string::npos; }));
    ASSERT_EQ(write(p.master, "\x1b", 1), 1);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.exitcode, 0);
    bool ascii = std::all_of(p.out.begin(), p.out.end(), [](char b) { return uint8_t(b) < 0x80; });
    EXPECT_EQ(!ascii, c.utf8);
    EXPECT_EQ(setscolour(p.out), c.colour);
  }
}

}  // namespace
