// The terminal view's parts: the picture's fit, the symbol cells sent as changes (checked
// against a small model of a terminal that plays the bytes back), and the view on a pty: its
// status line, what it does to the terminal, and a terminal that takes nothing.
#include <chafa.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/waituntil.h"

#include "platform/machine/machine.h"
#include "platform/machine/say.h"
#include "platform/machine/vga.h"
#include "platform/video/termcells.h"
#include "platform/video/termimage.h"
#include "platform/video/termtext.h"
#include "platform/video/termview.h"

namespace {

TEST(TermFit, LargestFourByThreeAboveTheStatusLine) {
  struct Case {
    int cols, rows, cellw, cellh;
    platform::TermFit want;
  };
  for (const Case& c : std::vector<Case>{
           {80, 25, 10, 20, {8, 0, 64, 24}},   // pixels known: 640 x 480
           {160, 50, 0, 0, {14, 0, 131, 49}},  // cells taken as 1 x 2
           {60, 30, 0, 0, {0, 3, 60, 23}},     // as wide as the screen, centred
           {80, 25, 8, 8, {24, 0, 32, 24}},    // square cells
           {3, 2, 0, 0, {0, 0, 3, 1}},
           {80, 1, 0, 0, {0, 0, 0, 0}},        // no room beside the status line
           {0, 0, 0, 0, {0, 0, 0, 0}}}) {
    EXPECT_EQ(platform::fitpicture(c.cols, c.rows, c.cellw, c.cellh), c.want)
        << c.cols << " x " << c.rows << " cells of " << c.cellw << " x " << c.cellh;
  }
}

// A terminal as far as the view uses one: cursor moves, colours, clearing and characters.
class Model {
 public:
  struct Cell {
    std::string ch = " ";
    std::string fg, bg;  // the SGR parameters in force when it was written
    bool operator==(const Cell&) const = default;
  };
  Model(int cols, int rows) : cols_(cols), rows_(rows), cells_(size_t(cols * rows)) {}
  void play(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) end++;
        csi(s.substr(i + 2, end - i - 2), s[end]);
        i = end + 1;
        continue;
      }
      size_t n = 1;
      while (i + n < s.size() && (uint8_t(s[i + n]) & 0xC0) == 0x80) n++;
      if (x_ < cols_ && y_ < rows_) cells_[size_t(y_ * cols_ + x_)] = {s.substr(i, n), fg_, bg_};
      x_++;
      i += n;
    }
  }
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  void csi(const std::string& p, char f) {
    if (f == 'H') {
      int r = 1, c = 1;
      std::sscanf(p.c_str(), "%d;%d", &r, &c);
      y_ = r - 1, x_ = c - 1;
    } else if (f == 'J') {
      cells_.assign(cells_.size(), Cell{});
    } else if (f == 'm') {
      // Colours as the parameters that set them: 38;... and 3x / 9x for the foreground.
      std::vector<std::string> a;
      for (size_t at = 0; at <= p.size();) {
        size_t e = p.find(';', at);
        if (e == std::string::npos) e = p.size();
        a.push_back(p.substr(at, e - at));
        at = e + 1;
      }
      for (size_t k = 0; k < a.size(); k++) {
        int v = std::atoi(a[k].c_str());
        if (a[k].empty() || v == 0) {
          fg_.clear(), bg_.clear();
        } else if (v == 38 || v == 48) {
          size_t n = k + 1 < a.size() && a[k + 1] == "2" ? 4 : 2;
          std::string c;
          for (size_t j = k + 1; j <= k + n && j < a.size(); j++) c += a[j] + ";";
          (v == 38 ? fg_ : bg_) = c;
          k += n;
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
          fg_ = a[k];
        } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
          bg_ = a[k];
        }
      }
    }
  }
  int cols_, rows_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  std::string fg_, bg_;
};

ChafaTermInfo* term(const char* name) {
  std::string t = std::string("TERM=") + name;
  char* env[] = {t.data(), nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), env);
}

// A frame with something in every part of the picture: a border, a label, bars.
struct Frame {
  std::vector<uint8_t> px = std::vector<uint8_t>(320 * 200);
  uint8_t dac[768];
  Frame() {
    for (int i = 0; i < 256; i++) dac[3 * i] = uint8_t(i / 4), dac[3 * i + 1] = uint8_t(i % 64),
                                  dac[3 * i + 2] = uint8_t((i * 7) % 64);
    box(0, 0, 320, 3, 9);
    box(0, 197, 320, 3, 9);
    box(2, 9, 64, 8, 255);
    for (int n = 0; n < 100; n += 7) box(67 + 2 * n, 9 + 9 * (n % 16), 1, 9, uint8_t(130 + n));
  }
  void box(int x, int y, int w, int h, uint8_t c) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) px[size_t(j * 320 + i)] = c;
  }
};

struct Case {
  const char* what;
  void (*change)(Frame&);
};
const Case kChanges[] = {
    {"one pixel", [](Frame& f) { f.px[100 * 320 + 100] = 200; }},
    {"a note bar", [](Frame& f) { f.box(67 + 2 * 40, 9 + 9 * 3, 1, 9, 191); }},
    {"the note bar again, silent", [](Frame& f) { f.box(67 + 2 * 40, 9 + 9 * 3, 1, 9, 0); }},
    {"a label, red behind it", [](Frame& f) { f.box(2, 36, 64, 8, 191); }},
    {"a used colour changed", [](Frame& f) { f.dac[3 * 9] = 63; }},
    {"the right edge", [](Frame& f) { f.box(316, 50, 4, 100, 15); }},
    {"half the screen", [](Frame& f) { f.box(0, 100, 320, 100, 77); }},
};

TEST(TermCells, ChangesSentLeaveTheScreenAsAWholeDrawingWould) {
  for (const char* name : {"xterm-256color", "xterm", "linux"}) {
    ChafaTermInfo* info = term(name);
    for (int mode : {int(CHAFA_CANVAS_MODE_TRUECOLOR), int(CHAFA_CANVAS_MODE_INDEXED_240),
                     int(CHAFA_CANVAS_MODE_INDEXED_16)}) {
      Frame f;
      platform::TermCells cells(info, mode);
      cells.place(3, 1, 70, 26);
      Model screen(80, 30);
      std::string out;
      cells.update(f.px.data(), 320, 200, 320, f.dac, out);
      screen.play(out);
      size_t whole = out.size();
      for (const Case& c : kChanges) {
        c.change(f);
        out.clear();
        cells.update(f.px.data(), 320, 200, 320, f.dac, out);
        screen.play(out);
        // A new view of the same frame, drawn whole on an empty screen.
        platform::TermCells fresh(info, mode);
        fresh.place(3, 1, 70, 26);
        Model want(80, 30);
        std::string all;
        fresh.update(f.px.data(), 320, 200, 320, f.dac, all);
        want.play(all);
        EXPECT_TRUE(screen.cells() == want.cells()) << name << ", mode " << mode << ", " << c.what;
        if (std::string(c.what) != "half the screen") {
          EXPECT_LT(out.size(), whole / 4) << name << ", mode " << mode << ", " << c.what;
        }
      }
    }
    chafa_term_info_unref(info);
  }
}

TEST(TermCells, OnlyWhatChangedIsSent) {
  ChafaTermInfo* info = term("xterm-256color");
  Frame f;
  platform::TermCells cells(info, CHAFA_CANVAS_MODE_TRUECOLOR);
  cells.place(0, 0, 120, 40);
  std::string out;
  EXPECT_EQ(cells.update(f.px.data(), 320, 200, 320, f.dac, out), 120u * 40u);

  struct Step {
    const char* what;
    void (*change)(Frame&);
    size_t most;  // cells sent at most
  };
  for (const Step& s : std::vector<Step>{
           {"nothing", [](Frame&) {}, 0},
           {"a colour no pixel has", [](Frame& f) { f.dac[3 * 3 + 1] ^= 1; }, 0},
           {"a pixel to the colour it had", [](Frame& f) { f.px[5000] = f.px[5000]; }, 0},
           {"one pixel", [](Frame& f) { f.px[150 * 320 + 200] = 255; }, 2 * 2},
           {"a note bar, 1 x 9 pixels", [](Frame& f) { f.box(101, 45, 1, 9, 191); }, 2 * 3}}) {
    s.change(f);
    out.clear();
    size_t sent = cells.update(f.px.data(), 320, 200, 320, f.dac, out);
    EXPECT_LE(sent, s.most) << s.what;
    if (s.most == 0) {
      EXPECT_EQ(out, "") << s.what;
    } else {
      EXPECT_GT(sent, 0u) << s.what;
      EXPECT_LT(out.size(), 200u) << s.what;
    }
  }
  chafa_term_info_unref(info);
}

// Bands of a sixel picture put at their cells must land on the whole picture's own pixel rows:
// each starts on a cell and on one of the whole picture's sixel rows, has whole sixel rows, and
// the bands of the changed rows cover them.
TEST(SixelBand, StartsOnACellAndASixelRowOfTheWholePicture) {
  struct Range {
    int first, last;  // changed cell rows
  };
  for (int cellh : {16, 17, 18, 20, 24}) {
    for (int rows : {23, 24, 30}) {
      int shown = platform::sixelheight(rows * cellh);
      for (int y : {0, 1, 3}) {  // the picture's top cell row on the screen
        for (Range ch : {Range{0, 0}, Range{2, 4}, Range{5, 7}, Range{rows - 1, rows - 1},
                         Range{0, rows - 1}}) {
          std::string what = std::to_string(cellh) + " px, " + std::to_string(rows) +
                             " rows from " + std::to_string(y) + ", changed " +
                             std::to_string(ch.first) + ".." + std::to_string(ch.last);
          for (int r = ch.first; r <= ch.last; r++) {
            platform::SixelBand b = platform::sixelband(r, rows, cellh);
            int top = b.row * cellh;  // in the whole picture
            EXPECT_LE(b.row, r) << what;
            EXPECT_GT(b.row + b.rows, r) << what;
            EXPECT_EQ(top % platform::kSixelRows, 0) << what;
            // Put at its cell, the band's first row is where the whole picture had it.
            EXPECT_EQ((y + b.row) * cellh, y * cellh + top) << what;
            EXPECT_EQ(b.height % platform::kSixelRows, 0) << what;
            EXPECT_LE(b.height, b.rows * cellh) << what;
            EXPECT_LE(top + b.height, shown) << what;
            // The changed row is covered down to the last pixel row the picture shows.
            EXPECT_GE(top + b.height, std::min((r + 1) * cellh, shown)) << what;
            // The next band starts where this one ends.
            if (b.row + b.rows < rows) {
              EXPECT_EQ(b.height, b.rows * cellh) << what;
              EXPECT_EQ(platform::sixelband(b.row + b.rows, rows, cellh).row, b.row + b.rows) << what;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(platform::sixelband(0, 0, 17), platform::SixelBand{});
  EXPECT_EQ(platform::sixelband(24, 24, 17), platform::SixelBand{});
}

// A terminal's pixels, painted by the sixel pictures in out, each at the cell the cursor was
// moved to: enough of sixel for chafa's pictures (colours, repeats, carriage return, next row;
// pixels not set are left as they were).
TEST(TermText, CodePage437AsUtf8AndAsAscii) {
  const struct {
    uint8_t c;
    const char* utf8;
    char ascii;
  } cases[] = {
      {'A', "A", 'A'},           {' ', " ", ' '},           {0x00, " ", ' '},
      {0x01, "\u263A", '@'},     {0x18, "\u2191", '^'},     {0x1A, "\u2192", '>'},
      {0x7F, "\u2302", '^'},     {0x80, "\u00C7", 'C'},     {0xA5, "\u00D1", 'N'},
      {0xB0, "\u2591", '.'},     {0xB3, "\u2502", '|'},     {0xC4, "\u2500", '-'},
      {0xCD, "\u2550", '='},     {0xDA, "\u250C", '+'},     {0xDB, "\u2588", '#'},
      {0xDD, "\u258C", '#'},     {0xDE, "\u2590", '#'},     {0xE1, "\u00DF", 'B'},
      {0xFE, "\u25A0", '#'},     {0xFF, " ", ' '},
  };
  for (const auto& c : cases) {
    std::string out;
    platform::appendutf8(out, platform::cp437(c.c));
    EXPECT_EQ(out, c.utf8) << int(c.c);
    EXPECT_EQ(platform::cp437ascii(c.c), c.ascii) << int(c.c);
  }
}

// Text as the terminal's text: characters in the 16 colours, and changes sent as only the
// cells that differ, leaving the screen as a whole drawing would.
TEST(TermText, ColoursAndChangesAsAWholeDrawingWould) {
  std::vector<uint8_t> text(80 * 25 * 2);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = ' ', text[i + 1] = 0x07;
  auto put = [&](int c, int r, uint8_t ch, uint8_t attr) {
    text[size_t(2 * (80 * r + c))] = ch;
    text[size_t(2 * (80 * r + c) + 1)] = attr;
  };
  const struct {
    uint8_t attr;
    const char *fg, *bg;
  } colours[] = {{0x07, "37", "40"}, {0x1F, "97", "44"}, {0x4E, "93", "41"},
                 {0x70, "30", "47"}, {0xC2, "32", "101"}, {0x86, "33", "100"}};
  platform::TermText view;
  view.place(80, 24);
  Model screen(80, 24);
  std::string out;
  for (int i = 0; i < 6; i++) put(i, 2, 'a', colours[i].attr);
  EXPECT_EQ(view.update(text.data(), 80, out), 80u * 24u);
  screen.play(out);
  for (int i = 0; i < 6; i++) {
    const Model::Cell& cell = screen.cells()[size_t(2 * 80 + i)];
    EXPECT_EQ(cell.fg, colours[i].fg) << i;
    EXPECT_EQ(cell.bg, colours[i].bg) << i;
  }
  out.clear();
  EXPECT_EQ(view.update(text.data(), 80, out), 0u);
  EXPECT_EQ(out, "");

  const struct {
    int col, row;
    uint8_t ch, attr;
    size_t most;  // cells sent at most
  } changes[] = {{40, 5, 0xDD, 0x47, 1}, {40, 5, 0xDD, 0x07, 1}, {79, 23, 'x', 0x07, 1},
                 {0, 24, 'y', 0x07, 0},  // below the rows shown
                 {10, 10, 0xDE, 0xE0, 1}};
  for (const auto& c : changes) {
    put(c.col, c.row, c.ch, c.attr);
    out.clear();
    EXPECT_EQ(view.update(text.data(), 80, out), c.most) << c.col << "," << c.row;
    EXPECT_LT(out.size(), 40u);
    screen.play(out);
    platform::TermText fresh;
    fresh.place(80, 24);
    Model want(80, 24);
    std::string all;
    fresh.update(text.data(), 80, all);
    want.play(all);
    EXPECT_TRUE(screen.cells() == want.cells()) << c.col << "," << c.row;
  }
}

// The view on a pty of its own, the machine's card in mode 0x13.
struct Pty {
  int master = -1, slave = -1;
  platform::ScopedMachine m;
  explicit Pty(winsize ws = {30, 100, 0, 0}) {
    openpty(&master, &slave, nullptr, nullptr, &ws);
    fcntl(master, F_SETFL, O_NONBLOCK);
    Regs r;
    r.ax = 0x0013;
    int10(r);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // What the terminal has received so far (the pty hands bytes on a moment after they were
  // written).
  std::string take() {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    return got;
  }
  // What it receives until the text ends with end, or it has come and nothing more does.
  std::string takeuntil(const std::string& end) {
    std::string got;
    for (int i = 0; i < 500; i++) {
      got += take();
      if (got.find(end) != std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return got;
        continue;
      }
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 10);
    }
    return got;
  }
};

class TermEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TERM", "TMUX", "COLORTERM", "TERM_PROGRAM"})
      if (const char* s = getenv(v)) saved_[v] = s;
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TMUX");
    unsetenv("COLORTERM");
    unsetenv("TERM_PROGRAM");
  }
  void TearDown() override {
    for (const char* v : {"TERM", "TMUX", "COLORTERM", "TERM_PROGRAM"}) unsetenv(v);
    for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  std::map<std::string, std::string> saved_;
};

TEST_F(TermEnv, OpensOnlyOnATerminal) {
  platform::ScopedMachine m;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  platform::TermView pipeview(m->video, p[1]);
  EXPECT_FALSE(pipeview.open());
  close(p[0]);
  close(p[1]);

  Pty t;
  platform::TermView view(t.m->video, t.slave);
  ASSERT_TRUE(view.open());
  EXPECT_STREQ(view.modename(), "symbols");
  EXPECT_TRUE(view.present());
  std::string on = t.takeuntil("Esc ends");
  view.close();
  std::string off = t.takeuntil("\x1b[?1049l");
  // In the alternate screen with the cursor hidden; put back in the opposite order.
  EXPECT_EQ(on.rfind("\x1b[?1049h", 0), 0u) << on.substr(0, 40);
  EXPECT_NE(on.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(on.find("Esc ends"), std::string::npos);
  EXPECT_EQ(off.front(), '\x18');  // CAN: a sequence cut short ends here
  EXPECT_NE(off.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(off.substr(off.size() - 8), "\x1b[?1049l");
}

TEST_F(TermEnv, StatusLineIsPlainTextAndAlwaysSaysHowToStop) {
  struct Case {
    int cols;
    const char* status;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {80, "MPU-401 at 330 <-> seq", "MPU-401 at 330 <-> seq   Esc ends"},
           {80, "", "keyrelay   Esc ends"},
           {80, "COM1 at 3F8 <-> tty:/dev/\x1b]0;x\x07\xc3\xa9", "COM1 at 3F8 <-> tty:/dev/?]0;x???   Esc ends"},
           {30, "MPU-401 at 330 <-> fifo:in=/tmp/a,out=/tmp/b", "MPU-401 at 330 <->   Esc ends"},
           {8, "MPU-401 at 330", "Esc end"}}) {
    Pty t({24, uint16_t(c.cols), 0, 0});
    platform::TermView view(t.m->video, t.slave);
    view.setstatus(c.status);
    ASSERT_TRUE(view.open());
    view.present();
    EXPECT_EQ(view.statusline(), c.want) << c.cols;
    EXPECT_NE(t.takeuntil(c.want).find(c.want), std::string::npos) << c.cols;
  }
}

// What the test's own stderr got, read from where it was put.
std::string readall(int fd) {
  std::string got;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);  // (fails on a pty, which reads on from where it is)
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  return got;
}

TEST_F(TermEnv, StderrShowsInTheStatusLineAndComesOutInOrder) {
  // Held until the terminal is given back when stderr is a terminal; a file gets it at once.
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "stderr a terminal" : "stderr a file");
    int errmaster = -1, errslave = -1, sink = -1;
    if (terminal) {
      ASSERT_EQ(openpty(&errmaster, &errslave, nullptr, nullptr, nullptr), 0);
      termios t;
      tcgetattr(errslave, &t);
      cfmakeraw(&t);  // the bytes as they were written
      tcsetattr(errslave, TCSANOW, &t);
      fcntl(errmaster, F_SETFL, O_NONBLOCK);
      sink = errslave;
    } else {
      char name[] = "/tmp/keyrelay-stderr-XXXXXX";
      sink = mkstemp(name);
      ASSERT_GE(sink, 0);
      unlink(name);
    }
    int saved = dup(STDERR_FILENO);
    dup2(sink, STDERR_FILENO);
    int from = terminal ? errmaster : sink;
    std::string got;
    {
      Pty t;
      platform::TermView view(t.m->video, t.slave);
      view.setstatus("MPU-401 at 330 <-> seq");
      ASSERT_TRUE(view.open());
      view.present();
      auto shows = [&](const std::string& want) {
        return waituntil(
            [&] {
              platform::waitevents(1000);
              view.present();
              return view.statusline() == want;
            },
            5000);
      };
      platform::say("fifo:in=a: the writer closed the \x1b[2Jinput");
      EXPECT_TRUE(shows("fifo:in=a: the writer closed the ?[2Jinput   Esc ends")) << view.statusline();
      // A line in two writes, as a library's stdio may send it.
      ASSERT_EQ(write(STDERR_FILENO, "ALSA lib: ", 10), 10);
      ASSERT_EQ(write(STDERR_FILENO, "a complaint\n", 12), 12);
      EXPECT_TRUE(shows("ALSA lib: a complaint   Esc ends")) << view.statusline();
      got = readall(from);
      view.close();
    }
    std::string all = "keyrelay: fifo:in=a: the writer closed the \x1b[2Jinput\nALSA lib: a complaint\n";
    EXPECT_EQ(got, terminal ? "" : all);
    if (terminal) waituntil([&] { return (got += readall(from)).size() >= all.size(); }, 5000);
    else got = readall(from);
    EXPECT_EQ(got, all);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(sink);
    if (errmaster >= 0) close(errmaster);
  }
}

TEST_F(TermEnv, AQuietTerminalHoldsPicturesBackWithoutBlocking) {
  Pty t({50, 160, 0, 0});
  platform::TermView view(t.m->video, t.slave);
  ASSERT_TRUE(view.open());
  // Every cell different: more than a pty takes without being read.
  uint8_t* vga = segment(0xA000);
  for (int i = 0; i < 64000; i++) vga[i] = uint8_t(i * 13 + i / 320);
  EXPECT_TRUE(view.present());
  ASSERT_GT(view.queued(), 0u) << "the pty took it all: nothing left to test";
  uint64_t total = view.bytessent() + view.queued();
  for (int i = 0; i < 100; i++) {
    vga[i * 640] ^= 0x55;
    view.idle();  // no new picture while the last is still on its way
  }
  EXPECT_EQ(view.bytessent() + view.queued(), total);
  // The terminal reads: what was queued goes out, then the next picture.
  std::string got;
  for (int i = 0; i < 1000 && !view.drained(); i++) {
    got += t.take();
    view.onwake(POLLOUT);
  }
  EXPECT_TRUE(view.drained());
  got += t.takeuntil("Esc ends");
  EXPECT_NE(got.find("Esc ends"), std::string::npos);
  EXPECT_TRUE(view.present());
}

TEST_F(TermEnv, ANewSizeFitsThePictureAgain) {
  Pty t({30, 100, 0, 0});
  platform::TermView view(t.m->video, t.slave);
  ASSERT_TRUE(view.open());
  view.present();
  EXPECT_EQ(view.fit(), platform::fitpicture(100, 30, 0, 0));
  winsize ws{24, 60, 0, 0};
  ASSERT_EQ(ioctl(t.master, TIOCSWINSZ, &ws), 0);
  view.resized();
  EXPECT_TRUE(view.present());
  EXPECT_EQ(view.fit(), platform::fitpicture(60, 24, 0, 0));
  std::string out = t.takeuntil("Esc ends");
  EXPECT_NE(out.find("\x1b[24;1H"), std::string::npos) << "status line on the new last row";
}

// Text mode on the terminal: the text as text, no picture; the status line below the text
// where a row is left for it; back to graphics with a clear screen and the picture.
TEST_F(TermEnv, TextModeAsTheTerminalsOwnText) {
  for (int rows : {24, 25, 30}) {
    Pty t({uint16_t(rows), 80, 0, 0});
    platform::TermView view(t.m->video, t.slave);
    view.setstatus("MPU-401 at 330");
    ASSERT_TRUE(view.open());
    Regs r;
    r.ax = 0x0003;
    int10(r);
    uint8_t* text = segment(0xB800);
    const char hello[] = "Hello";
    for (int i = 0; hello[i]; i++) text[2 * (80 * 23 + 2 + i)] = uint8_t(hello[i]);
    text[2 * (80 * 1 + 20)] = 0xDD;
    text[2 * (80 * 1 + 20) + 1] = 0x4F;
    EXPECT_TRUE(view.present());
    std::string got = t.takeuntil("Hello");
    EXPECT_NE(got.find("\x1b[24;1H  Hello"), std::string::npos) << rows;
    EXPECT_NE(got.find("\x1b[97;41m\u258C"), std::string::npos) << rows;
    EXPECT_EQ(got.find("\x1bP"), std::string::npos) << "no sixel";
    bool status = got.find("Esc ends") != std::string::npos;
    EXPECT_EQ(status, rows > 24) << rows;
    if (status) {
      EXPECT_NE(got.find("\x1b[" + std::to_string(rows) + ";1H"), std::string::npos);
    }
    // One cell changed: one cell sent.
    text[2 * (80 * 5 + 5)] = 'Z';
    EXPECT_TRUE(view.present());
    EXPECT_EQ(view.cellsdrawn(), 1u);
    EXPECT_FALSE(view.present());
    r.ax = 0x0013;
    int10(r);
    segment(0xA000)[0] = 15;
    EXPECT_TRUE(view.present());
    EXPECT_GT(view.cellsdrawn(), 100u) << "the whole picture again";
    EXPECT_NE(t.takeuntil("Esc ends").find("\x1b[2J"), std::string::npos);
  }
}

// On 24 rows the text's last row is where the status would go: a message takes it over while
// it shows, the text under it is not written over it, and the row comes back after.
TEST_F(TermEnv, AMessageOverTheTextsLastRowAndTheRowBackAfter) {
  Pty t({24, 80, 0, 0});
  platform::TermView view(t.m->video, t.slave);
  ASSERT_TRUE(view.open());
  Regs r;
  r.ax = 0x0003;
  int10(r);
  uint8_t* text = segment(0xB800);
  const char keys[] = "Esc end";
  for (int i = 0; keys[i]; i++) text[2 * (80 * 23 + i)] = uint8_t(keys[i]);
  view.present();
  EXPECT_NE(t.takeuntil("Esc end").find("\x1b[24;1HEsc end"), std::string::npos);

  view.showmessage("the writer closed", 200000);
  view.present();
  std::string got = t.takeuntil("the writer closed");
  EXPECT_NE(got.find("\x1b[24;1H"), std::string::npos);
  EXPECT_NE(got.find("the writer closed"), std::string::npos);
  text[2 * (80 * 23 + 10)] = 'X';  // under the message: not sent while it shows
  view.present();
  EXPECT_EQ(t.take().find('X'), std::string::npos);

  std::string after;
  EXPECT_TRUE(waituntil(
      [&] {
        platform::waitevents(20);
        view.idle();
        after += t.take();
        return after.find("Esc end") != std::string::npos && after.find('X') != std::string::npos;
      },
      5000))
      << after;
}

// An idle machine sleeps until the view is due: only while the frame, the text or the status
// differs from what the terminal shows, or when a message is to go.
TEST_F(TermEnv, DueOnlyWhileSomethingIsToShow) {
  Pty t;
  platform::TermView view(t.m->video, t.slave);
  ASSERT_TRUE(view.open());
  // Brought up to date, and everything sent taken by the terminal.
  auto shown = [&] {
    return waituntil(
        [&] {
          view.present();
          t.take();
          view.idle();
          return view.drained() && !view.present() && view.drained();
        },
        5000);
  };
  constexpr int64_t kFrameUs = 1000000 / 30;
  ASSERT_TRUE(shown());
  EXPECT_EQ(view.due(), platform::kNever);

  segment(0xA000)[320 * 100 + 160] ^= 0x0F;
  EXPECT_LE(view.due(), platform::nowus() + kFrameUs);
  ASSERT_TRUE(shown());
  EXPECT_EQ(view.due(), platform::kNever);

  // A look that finds nothing keeps the next one near: after a wake the hooks run before the
  // program draws what woke it, which then shows within a quarter of a frame, not a whole one.
  int64_t sent = platform::nowus();
  ASSERT_TRUE(waituntil([&] { return platform::nowus() >= sent + kFrameUs; }, 1000, 1));
  view.idle();
  segment(0xA000)[320 * 100 + 160] ^= 0x0F;
  EXPECT_LE(view.due(), platform::nowus() + kFrameUs / 4);
  ASSERT_TRUE(shown());

  int64_t end = platform::nowus() + 300000;
  view.showmessage("the writer closed", 300000);
  EXPECT_LE(view.due(), platform::nowus() + kFrameUs) << "the message is to be shown";
  ASSERT_TRUE(shown());
  EXPECT_GE(view.due(), end);
  EXPECT_LE(view.due(), end + 1000);

  Regs r;
  r.ax = 0x0003;
  int10(r);
  EXPECT_LE(view.due(), platform::nowus() + kFrameUs) << "a new mode";
  ASSERT_TRUE(shown());
  segment(0xB800)[0] = 'Z';
  EXPECT_LE(view.due(), platform::nowus() + kFrameUs) << "a character";
}

}  // namespace

