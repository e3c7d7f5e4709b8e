// The sequencer link against a JACK server of the test's own, with a JACK client of the
// test's as the peer.
#include "platform/links/seq/jacklink.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>


#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/links/linkspec.h"
#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "tests/support/cardside.h"
#include "tests/support/jackserver.h"
#include "tests/support/runprog.h"
#include "tests/support/stderrfile.h"

namespace {

using namespace platform;

// A JACK client with one MIDI output that sends a note on every cycle from the first one in
// which its port is connected, the notes numbered 0, 1, 2...
class NoteSource {
 public:
  explicit NoteSource(const char* name) {
    jack_status_t status;
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~NoteSource() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<NoteSource*>(arg);
    void* buf = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buf);
    if (jack_port_connected(self->port_) && self->sent_ < 100) {
      jack_midi_data_t note[3] = {0x90, jack_midi_data_t(self->sent_++), 0x40};
      jack_midi_event_write(buf, 0, note, sizeof note);
    }
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<int> sent_{0};
};

// A JACK client with one MIDI input that keeps every byte it gets.
class Listener {
 public:
  explicit Listener(const char* name) {
    jack_status_t status;
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Listener() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  std::vector<uint8_t> got() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Listener*>(arg);
    void* buf = jack_port_get_buffer(self->port_, frames);
    std::lock_guard<std::mutex> lock(self->mu_);
    for (uint32_t i = 0, n = jack_midi_get_event_count(buf); i < n; i++) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buf, i) == 0)
        self->got_.insert(self->got_.end(), e.buffer, e.buffer + e.size);
    }
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::mutex mu_;
  std::vector<uint8_t> got_;
};

// Gathers what the link receives until it holds n bytes or nothing more comes for a while.
std::vector<uint8_t> receive(MidiLink& link, size_t n) {
  std::vector<uint8_t> got;
  CardSide card(link);
  for (int idle = 0; got.size() < n && idle < 300;) {
    if (card.waiting()) {
      got.push_back(card.read());
      idle = 0;
    } else {
      waitevents(10000);
      idle++;
    }
  }
  return got;
}

// Lets the machine wait (and the link hear of its server and look for it) until ok() holds or
// ten seconds are over.
bool until(const std::function<bool()>& ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    waitevents(10000);
  }
  return true;
}

// Input that arrives the moment the link connects to an existing port is not lost: the first
// note the link delivers is the first one the source sent.
TEST(SeqLink, InputFromTheFirstCycleConnected) {
  ScopedMachine m;
  JackServer jack;
  ASSERT_TRUE(jack.up());
  NoteSource source("kr_source");
  ASSERT_TRUE(source.ok());
  std::string why;
  auto link = openlink("seq:jack,in=kr_source", why);
  ASSERT_NE(link, nullptr) << why;
  std::vector<uint8_t> got = receive(*link, 6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x90, 0, 0x40, 0x90, 1, 0x40}));
  // Across the seam each note is a message of its own, in order, with the time it came.
  int64_t before = 0;
  for (int i = 2; i < 20; i++) {
    ASSERT_TRUE(until([&] { return link->waiting(); })) << i;
    const MidiMessage msg = link->message();
    EXPECT_EQ(std::vector<uint8_t>(msg.bytes, msg.bytes + msg.length),
              (std::vector<uint8_t>{0x90, uint8_t(i), 0x40}));
    EXPECT_GE(msg.at, before);
    before = msg.at;
    link->next();
  }
}

// A keyboard named that is not there at the start is waited for, as a synth is: one line in
// keyrelay's words, the link opens, and the keyboard is joined and heard when it comes.
TEST(SeqLink, AKeyboardThatComesAfterTheStartIsJoinedAndHeard) {
  ScopedMachine m;
  JackServer jack;
  ASSERT_TRUE(jack.up());
  TempDir d;
  StderrFile err(d / "stderr");
  std::string why;
  auto link = openlink("seq:jack,in=kr_late_keys", why);
  ASSERT_NE(link, nullptr) << why;
  EXPECT_TRUE(until([&] { return link->peers().find("waiting for \"kr_late_keys\"") !=
                                 std::string::npos; }))
      << link->peers();
  NoteSource source("kr_late_keys");
  ASSERT_TRUE(source.ok());
  std::vector<uint8_t> got = receive(*link, 3);
  ASSERT_EQ(got.size(), 3u) << link->peers();
  EXPECT_EQ(got[0], 0x90);
  EXPECT_EQ(err.text(), "keyrelay: seq:jack,in=kr_late_keys: input: waiting for a port named like "
                        "\"kr_late_keys\"\nkeyrelay: seq:jack,in=kr_late_keys: input: joined "
                        "kr_late_keys:out\n");
}

// A keyboard that plays the messages given once it is connected, and nothing more.
class Keys {
 public:
  Keys(const char* name, std::vector<std::vector<uint8_t>> messages)
      : messages_(std::move(messages)) {
    jack_status_t status;
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Keys() { close(); }
  void close() {
    if (client_) jack_client_close(client_);
    client_ = nullptr;
  }
  bool ok() const { return client_ != nullptr; }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Keys*>(arg);
    void* buf = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buf);
    if (jack_port_connected(self->port_) && !self->played_) {
      for (const auto& m : self->messages_) jack_midi_event_write(buf, 0, m.data(), m.size());
      self->played_ = true;
    }
    return 0;
  }
  std::vector<std::vector<uint8_t>> messages_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> played_{false};
};

// A keyboard that goes while it holds notes and the pedal down: the link ends them at once, as
// the keyboard's own note offs and pedal release would have, and only them.
TEST(SeqLink, AKeyboardThatGoesLeavesNothingSounding) {
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> played;
    std::vector<uint8_t> ended;
  } cases[] = {
      {"a chord, one note let go",
       {{0x90, 60, 100}, {0x90, 64, 90}, {0x90, 67, 80}, {0x80, 64, 0}},
       {0x80, 60, 0, 0x80, 67, 0}},
      {"notes on two channels and the pedal down",
       {{0xB3, 64, 127}, {0x93, 40, 1}, {0x99, 36, 127}, {0x99, 38, 0}},
       {0x83, 40, 0, 0xB3, 64, 0, 0x89, 36, 0}},
      {"the pedal let up, all notes let go", {{0xB0, 64, 127}, {0x90, 50, 50}, {0xB0, 64, 0},
                                             {0x80, 50, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine m;
    JackServer jack;
    ASSERT_TRUE(jack.up());
    std::string why;
    auto link = openlink("seq:jack,in=kr_leaving_keys", why);
    ASSERT_NE(link, nullptr) << why;
    Keys keys("kr_leaving_keys", c.played);
    ASSERT_TRUE(keys.ok());
    size_t playedbytes = 0;
    for (const auto& p : c.played) playedbytes += p.size();
    ASSERT_EQ(receive(*link, playedbytes).size(), playedbytes);
    keys.close();
    std::vector<uint8_t> ended;
    ASSERT_TRUE(until([&] {
      CardSide card(*link);
      while (card.waiting()) ended.push_back(card.read());
      return link->peers().find("waiting for") != std::string::npos;
    }));
    // What came with the going, and nothing after it.
    std::vector<uint8_t> more = receive(*link, 1);
    ended.insert(ended.end(), more.begin(), more.end());
    EXPECT_EQ(ended, c.ended);
  }
}

void sendnotes(MidiLink& link, int n) {
  CardSide card(link);
  for (int i = 0; i < n; i++)
    for (uint8_t b : {0x90, i % 128, 0x40}) card.write(uint8_t(b));
}

// A burst far beyond what one cycle of a small buffer carries (a set-up: a reset and every
// channel's bank and program, then a long exclusive message) reaches the peer whole and in
// order, spread over the cycles that follow.
TEST(SeqLink, ABurstGoesOutWholeOverTheCyclesOfASmallBuffer) {
  ScopedMachine m;
  JackServer jack(64);  // a cycle carries 256 bytes
  ASSERT_TRUE(jack.up());
  Listener peer("kr_peer");
  ASSERT_TRUE(peer.ok());
  std::string why;
  auto link = openlink("seq:jack,out=kr_peer", why);
  ASSERT_NE(link, nullptr) << why;
  std::vector<uint8_t> sent = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  for (int ch = 0; ch < 16; ch++)
    for (uint8_t b : {0xB0 + ch, 0x00, ch, 0xB0 + ch, 0x20, 0x00, 0xC0 + ch, ch * 3})
      sent.push_back(uint8_t(b));
  sent.push_back(0xF0);
  for (int i = 0; i < 150; i++) sent.push_back(uint8_t(i & 0x7F));
  sent.push_back(0xF7);
  CardSide card(*link);
  for (int k = 0; k < 4; k++)
    for (uint8_t b : sent) card.write(b);
  std::vector<uint8_t> want;
  for (int k = 0; k < 4; k++) want.insert(want.end(), sent.begin(), sent.end());
  EXPECT_TRUE(until([&] { return peer.got().size() >= want.size(); })) << peer.got().size();
  EXPECT_EQ(peer.got(), want);
}

// The server goes: one line, writes go nowhere without waiting for it, and the link lets go
// of its clients at once (closing them would wait for cycles that never come). The server
// comes back: the link opens its ports again by itself and input flows as before.
TEST(SeqLink, AServerThatGoesIsReportedAndTheLinkOpensAgainWhenItIsBack) {
  ScopedMachine m;
  TempDir d;
  StderrFile err(d / "stderr");
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->up());
  std::optional<NoteSource> source;
  source.emplace("kr_source");
  ASSERT_TRUE(source->ok());
  std::string why;
  auto link = openlink("seq:jack,in=kr_source", why);
  ASSERT_NE(link, nullptr) << why;
  auto* seq = static_cast<SeqLink*>(link.get());
  EXPECT_EQ(receive(*link, 3), (std::vector<uint8_t>{0x90, 0, 0x40}));
  const std::string joined = "keyrelay: seq:jack,in=kr_source: input: joined kr_source:out\n";
  const std::string line =
      "keyrelay: seq:jack,in=kr_source: the JACK server went away; the ports open again when "
      "it is back\n";
  // Joined at the start and at each return of the server; the going said once.
  std::string said = joined;

  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    source.reset();
    jack.reset();
    EXPECT_TRUE(until([&] { return !seq->connected(); }));
    if (round == 0) said += line;
    EXPECT_EQ(err.text(), said);
    sendnotes(*link, 20000);  // far more than the client's ring holds

    jack = std::make_unique<JackServer>();
    ASSERT_TRUE(jack->up());
    source.emplace("kr_source");
    ASSERT_TRUE(source->ok());
    EXPECT_TRUE(until([&] { return seq->connected(); }));
    std::vector<uint8_t> note = receive(*link, 3);
    ASSERT_EQ(note.size(), 3u);
    EXPECT_EQ(note[0], 0x90);
    EXPECT_EQ(note[2], 0x40);
    said += joined;
  }
  source.reset();
  jack.reset();
  ASSERT_TRUE(until([&] { return !seq->connected(); }));
  auto t0 = std::chrono::steady_clock::now();
  link.reset();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 200 * 2.5) << "closing a link whose server went away";
  EXPECT_EQ(err.text(), said);
}

// A server that stops running cycles (stopped, or gone and not yet heard of) takes nothing
// from the client's ring; the link holds what it can and drops what would not fit instead of
// waiting for room, so that once cycles run again every note the synthesiser heard played
// is let go.
TEST(SeqLink, AServerThatRunsNoCyclesGetsNoMoreThanItsBufferHolds) {
  ScopedMachine m;
  TempDir d;
  StderrFile err(d / "stderr");
  JackServer jack;
  ASSERT_TRUE(jack.up());
  Listener peer("kr_peer");
  ASSERT_TRUE(peer.ok());
  std::string why;
  auto link = openlink("seq:jack,out=kr_peer", why);
  ASSERT_NE(link, nullptr) << why;
  auto* seq = static_cast<JackLink*>(link.get());
  ASSERT_TRUE(until([&] { return link->peers().find("out -> kr_peer") != std::string::npos; }));
  kill(jack.pid(), SIGSTOP);
  CardSide card(*link);
  // Chords of every key played and let go, far beyond what the link holds for the server.
  for (int chord = 0; chord < 200; chord++)
    for (uint8_t type : {0x90, 0x80})
      for (int key = 0; key < 128; key++)
        for (uint8_t b : {type, uint8_t(key), uint8_t(0x40)}) card.write(b);
  kill(jack.pid(), SIGCONT);
  EXPECT_TRUE(until([&] { return seq->held() == 0; })) << seq->held();
  const std::vector<uint8_t> last = {0x9F, 0x7F, 0x7F, 0x8F, 0x7F, 0x00};
  for (uint8_t b : last) card.write(b);
  ASSERT_TRUE(until([&] {
    std::vector<uint8_t> got = peer.got();
    return got.size() >= last.size() &&
           std::equal(last.begin(), last.end(), got.end() - long(last.size()));
  }));
  std::vector<uint8_t> got = peer.got();
  std::array<int, 128> sounding{};
  int ons = 0;
  for (size_t i = 0; i + 3 <= got.size() - last.size(); i += 3) {
    ASSERT_EQ(got[i] & 0xE0, 0x80) << i;  // whole note messages, each with its status
    if (got[i] == 0x90) {
      sounding[got[i + 1]]++;
      ons++;
    } else if (sounding[got[i + 1]] > 0) {
      sounding[got[i + 1]]--;
    }
  }
  EXPECT_GT(ons, 0);
  int hanging = 0;
  for (int n : sounding) hanging += n;
  EXPECT_EQ(hanging, 0) << "of " << ons << " notes played";
  EXPECT_EQ(err.text(), "keyrelay: seq:jack,out=kr_peer: output: joined kr_peer:in\n"
                        "keyrelay: seq:jack,out=kr_peer: the JACK server is not taking the "
                        "output; messages are dropped\n");
}

}  // namespace
