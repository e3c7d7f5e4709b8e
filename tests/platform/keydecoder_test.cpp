/*
 * Feeds terminal bytes to a KeyDecoder and checks the key codes it queues, where an extended key
 * is a 0 followed by a second byte, such as 0, 0x48 for Up. The table test runs each string
 * through a fresh decoder and flushes at the end; the other test looks at the queue and pending()
 * between bytes and never flushes.
 */
#include "platform/console/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The flush marks the end of input: a lone Esc is held back as a possible sequence start, and only
// the flush turns it into 27.
std::vector<uint8_t> decode(const std::string& in, bool flush = true) {
  platform::KeyDecoder d;
  std::deque<uint8_t> out;
  for (char c : in) d.feed(uint8_t(c), out);
  if (flush) d.flush(out);
  return {out.begin(), out.end()};
}

TEST(KeyDecoder, TerminalBytesToPcKeyCodes) {
  const struct {
    const char* what;
    std::string in;
    std::vector<uint8_t> out;
  } cases[] = {
      {"letters", "Kk", {'K', 'k'}},
      {"lone Esc", "\x1b", {27}},
      {"cursor keys", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
      {"application cursor keys", "\x1bOA\x1bOD", {0, 0x48, 0, 0x4B}},
      {"function keys", "\x1bOP\x1b[15~\x1b[24~", {0, 0x3B, 0, 0x3F, 0, 0x86}},
      {"modified cursor key", "\x1b[1;5C", {0, 0x4D}},
      {"paging keys", "\x1b[5~\x1b[6~\x1b[H", {0, 0x49, 0, 0x51, 0, 0x47}},
      {"unknown sequence is dropped", "\x1b[99~x", {'x'}},
      {"Esc then a letter: both", "\x1bq", {27, 'q'}},
      {"Esc Esc [A: Esc then Up", "\x1b\x1b[A", {27, 0, 0x48}},
      {"Enter and Backspace as the PC sends them", "\r\n\x7f", {13, 13, 8}},
      {"unfinished sequence at the end gives its Esc", "\x1b[", {27}},
      // Past any key number: no key, whatever the number comes to in int arithmetic.
      {"a parameter of 2^32 + 3 is not Del", "\x1b[4294967299~x", {'x'}},
      {"a parameter longer than any int", "\x1b[99999999999~x", {'x'}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
}

TEST(KeyDecoder, EscWaitsForTheRestOfASequence) {
  platform::KeyDecoder d;
  std::deque<uint8_t> out;
  d.feed(27, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed('[', out);
  d.feed('A', out);
  // The held Esc became part of the key, so no 27 precedes the 0.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), (std::vector<uint8_t>{0, 0x48}));
  EXPECT_FALSE(d.pending());
}

}  // namespace
