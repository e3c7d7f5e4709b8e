// keyrelay --list against a JACK server of the test's own: the MIDI ports of jack_midi_dump
// and of a client of the test's, with texts that a link then joins them by.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "platform/links/linkspec.h"
#include "platform/links/openlink.h"
#include "platform/links/portlist.h"
#include "tests/support/jackprogram.h"
#include "tests/support/jackserver.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;

std::string listed() {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  printports(f);
  std::fclose(f);
  std::string text(buf, len);
  free(buf);
  return text;
}

bool waitfor(const std::function<bool()>& ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

// A keyboard that plays nothing: its port's buffer emptied every cycle.
int silent(jack_nframes_t frames, void* port) {
  jack_midi_clear_buffer(jack_port_get_buffer(static_cast<jack_port_t*>(port), frames));
  return 0;
}

// The link description at the end of the list's line for that port.
LinkSpec textfor(const std::string& list, const std::string& port) {
  std::istringstream in(list);
  std::string line;
  LinkSpec spec;
  while (std::getline(in, line)) {
    if (line.rfind("  " + port + "  ", 0) != 0) continue;
    std::string why;
    size_t at = line.rfind("  seq:");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
      EXPECT_TRUE(parselink(line.substr(at + 2), spec, why)) << why;
    }
  }
  return spec;
}

TEST(PortListJack, ListsTheServersMidiPortsWithTextsThatJoinThem) {
  JackServer jack;
  ASSERT_TRUE(jack.up());
  TempDir d;
  JackProgram dump({"jack_midi_dump"}, kTestJackServer, d / "dump.out");
  jack_status_t status;
  jack_client_t* keys = jack_client_open("kr_keys", JackNoStartServer, &status);
  ASSERT_NE(keys, nullptr);
  jack_port_t* out =
      jack_port_register(keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  ASSERT_NE(out, nullptr);
  jack_set_process_callback(keys, silent, out);
  ASSERT_EQ(jack_activate(keys), 0);

  std::string list;
  ASSERT_TRUE(waitfor([&] {
    list = listed();
    return list.find("midi-monitor:input") != std::string::npos;
  })) << list;
  EXPECT_NE(list.find("\nJACK (KEYRELAY_MPU=TEXT;"), std::string::npos) << list;
  EXPECT_NE(list.find("\n  kr_keys:out  in  seq:jack,in=kr_keys:out\n"), std::string::npos)
      << list;
  EXPECT_NE(list.find("\n  midi-monitor:input  out  seq:jack,out=midi-monitor:input\n"),
            std::string::npos)
      << list;

  // The texts of the two lines, put together, join the two ports.
  LinkSpec from = textfor(list, "kr_keys:out"), to = textfor(list, "midi-monitor:input");
  ASSERT_TRUE(from.jack && to.jack);
  std::string why;
  auto link = openlink("seq:jack,in=" + from.inport + ",out=" + to.outport, why);
  ASSERT_TRUE(link) << why;
  EXPECT_TRUE(waitfor([&] {
    return jack_port_connected_to(out, "keyrelay:in") &&
           jack_port_connected_to(jack_port_by_name(keys, "keyrelay:out"),
                                  "midi-monitor:input");
  }));

  // A run's own ports are not offered, nor anything else of its client.
  list = listed();
  EXPECT_EQ(list.find("keyrelay:"), std::string::npos) << list;
  EXPECT_NE(list.find("\n  kr_keys:out  in"), std::string::npos) << list;
  link.reset();
  jack_client_close(keys);
}

}  // namespace
