// The byte stream: windows over a file or memory, whole-file reading, write-back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "tests/midi/smfbuild.h"

namespace {

// Counts the errors it reports instead of printing them.
struct Stream : ByteStream {
  using ByteStream::ByteStream;
  void error(const char* t) override { errors += t; }
  std::string errors;
  uint16_t count() const { return bufcount; }
  int32_t pos() const { return bufpos; }
};

Bytes numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(ByteStream, ReadallLoadsASmallFileOnce) {
  TempFile f(numbered(100));
  Stream s(f.path.c_str(), nullptr, BS_READALL);
  EXPECT_EQ(s.getbufsize(), 100);
  EXPECT_EQ(s.midilength(), 100);
  // Emptied on disk: later requests are served from the buffer, never from the file.
  ASSERT_EQ(truncate(f.path.c_str(), 0), 0);
  const uint8_t* p = s.access(90, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[9], static_cast<uint8_t>(99 * 7));
  EXPECT_EQ(s.access(91, 10), nullptr);
}

TEST(ByteStream, ReadWindows) {
  TempFile big(numbered(40000));
  EXPECT_EQ(Stream(big.path.c_str(), nullptr, BS_READALL).getbufsize(), 8192);

  TempFile f(numbered(10000));
  Stream s(f.path.c_str(), nullptr, 7);  // an unknown mode reads as BS_READ
  EXPECT_EQ(s.available(0), 8192);
  EXPECT_EQ(s.available(9000), 1000);
  EXPECT_EQ(s.available(10000), 0);
  EXPECT_EQ(s.available(-1), 0);
  EXPECT_EQ(s.access(9000, 2000), nullptr);
  const uint8_t* p = s.access(8190, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.pos(), 8190);
  EXPECT_EQ(s.count(), 1810);
  EXPECT_EQ(p[3], static_cast<uint8_t>(8193 * 7));
  EXPECT_EQ(s.access(8000, 8193), nullptr);  // more than the buffer
  EXPECT_EQ(s.access(-1, 1), nullptr);
}

TEST(ByteStream, EmptyAndMissingFiles) {
  TempFile empty(Bytes{});
  Stream e(empty.path.c_str(), nullptr, BS_READALL);
  EXPECT_EQ(e.available(0), 0);
  EXPECT_EQ(e.getbufsize(), 8192);

  ::testing::internal::CaptureStderr();
  Stream m("/nonexistent/x.mid", nullptr, BS_READ);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.getf(), nullptr);
  EXPECT_EQ(m.midilength(), 0);
  EXPECT_EQ(m.getbufsize(), 16);
  EXPECT_EQ(m.access(0, 1), nullptr);
  EXPECT_STREQ(m.getname(), "/nonexistent/x.mid");
}

TEST(ByteStream, MemoryStream) {
  Stream s(block(numbered(50)), 50, 1);
  EXPECT_EQ(s.midilength(), 50);
  EXPECT_NE(s.access(40, 10), nullptr);
  EXPECT_EQ(s.access(45, 10), nullptr);
  EXPECT_EQ(s.getf(), nullptr);

  uint8_t mine[4] = {1, 2, 3, 4};
  { Stream borrowed(mine, 4, 0); }  // must not free the caller's block
  EXPECT_EQ(mine[3], 4);
  EXPECT_EQ(Stream(nullptr, 10, 0).midilength(), 0);
}

TEST(ByteStream, PatchingWritesOnce) {
  TempFile f(Bytes{});
  {
    Stream s(f.path.c_str(), nullptr, BS_WRITE);
    uint8_t* p = s.access(0, 10);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) p[i] = static_cast<uint8_t>('a' + i);
    p = s.access(0, 4);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "WXYZ", 4);
    EXPECT_EQ(s.midilength(), 10);
    EXPECT_EQ(contents(f.path), "");  // nothing before the write-back
    EXPECT_EQ(s.access(20, 1), nullptr);  // no gaps
  }
  EXPECT_EQ(contents(f.path), "WXYZefghij");
}

TEST(ByteStream, FullWindowIsWrittenBackBeforeTheNext) {
  TempFile f(Bytes{});
  Stream s(f.path.c_str(), nullptr, BS_WRITE);
  uint8_t* p = s.access(0, 8192);
  ASSERT_NE(p, nullptr);
  std::memset(p, 'x', 8192);
  p = s.access(8192, 1);
  ASSERT_NE(p, nullptr);
  *p = 'y';
  EXPECT_EQ(s.pos(), 8192);
  EXPECT_EQ(contents(f.path).size(), 8192u);
  s.flush();
  EXPECT_EQ(contents(f.path).size(), 8193u);
  EXPECT_EQ(s.errors, "");
}

TEST(ByteStream, FailedWriteBackIsReported) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  ::testing::internal::CaptureStderr();
  {
    Stream s(nullptr, full, BS_WRITE);
    ASSERT_NE(s.access(0, 5), nullptr);
    s.flush();
    EXPECT_EQ(s.errors, "write error (maybe disk full)");
    EXPECT_EQ(s.count(), 5);  // kept for another try
  }
  // Not closed by its owner: the destructor tries once more, and only the base class can report.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: write error (maybe disk full)\n");
  // The stream did not close a handle it was given.
  EXPECT_NE(fcntl(fileno(full), F_GETFD), -1);
  std::fclose(full);
}

// A file whose writes fail while it is full.
struct Flaky {
  Flaky() {
    cookie_io_functions_t io = {};
    io.write = [](void* c, const char*, size_t n) -> ssize_t {
      Flaky* self = static_cast<Flaky*>(c);
      if (self->full) return 0;  // nothing written: a short write
      self->written += n;
      return static_cast<ssize_t>(n);
    };
    io.seek = [](void*, off64_t*, int) { return 0; };
    f = fopencookie(this, "wb", io);
    setvbuf(f, nullptr, _IONBF, 0);  // every write-back reaches the cookie at once
  }
  ~Flaky() { std::fclose(f); }
  FILE* f;
  bool full = false;
  size_t written = 0;
};

// An owner that closes the stream in its own destructor, while its error is still its own.
struct Owner : ByteStream {
  Owner(const char* name, FILE* f, std::string& log) : ByteStream(name, f, BS_WRITE), log(log) {}
  ~Owner() override { result = close(); }
  void error(const char* t) override { log += t; }
  std::string& log;
  static inline int16_t result = -1;
};

TEST(ByteStream, CloseReportsTheLastWriteBackToTheOwner) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::string log;
  ::testing::internal::CaptureStderr();
  {
    Owner s(nullptr, full, log);
    ASSERT_NE(s.access(0, 5), nullptr);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log, "write error (maybe disk full)");
  EXPECT_EQ(Owner::result, 0);
  std::fclose(full);
}

TEST(ByteStream, CloseResult) {
  std::string log;
  TempFile f(Bytes{});
  {
    Owner s(f.path.c_str(), nullptr, log);
    ASSERT_NE(s.access(0, 3), nullptr);
    std::memcpy(s.access(0, 3), "abc", 3);
  }
  EXPECT_EQ(Owner::result, 1);
  EXPECT_EQ(contents(f.path), "abc");

  // A window lost to a failed write-back is not forgotten when the last one succeeds.
  {
    Flaky disk;
    Stream s(nullptr, disk.f, BS_WRITE);
    ASSERT_NE(s.access(0, 8192), nullptr);
    disk.full = true;
    ASSERT_NE(s.access(8192, 1), nullptr);  // writes the first window back, and fails
    disk.full = false;
    EXPECT_EQ(s.errors, "write error (maybe disk full)");
    EXPECT_EQ(s.close(), 0);
    EXPECT_EQ(disk.written, 1u);  // the last window did reach the file
  }

  // A file that could not be created holds nothing: no success, no message.
  {
    Owner s("/nonexistent/dir/out.mid", nullptr, log);
    log.clear();
  }
  EXPECT_EQ(Owner::result, 0);
  EXPECT_EQ(log, "");

  // Reading streams have nothing to lose; closing twice gives the same answer.
  TempFile r(numbered(10));
  Stream rs(r.path.c_str(), nullptr, BS_READ);
  EXPECT_EQ(rs.close(), 1);
  EXPECT_EQ(rs.getf(), nullptr);
  EXPECT_EQ(rs.close(), 1);
}

TEST(ByteStream, CallersHandleStaysOpen) {
  TempFile f(numbered(20));
  FILE* fp = std::fopen(f.path.c_str(), "rb");
  { Stream s(nullptr, fp, BS_READ); EXPECT_NE(s.access(0, 20), nullptr); }
  EXPECT_EQ(std::fgetc(fp) >= 0 || std::feof(fp), true);
  EXPECT_NE(fcntl(fileno(fp), F_GETFD), -1);
  std::fclose(fp);
}

TEST(ByteStream, WritingWithoutAFileStaysInsideTheSmallBuffer) {
  Stream s("/nonexistent/dir/out.mid", nullptr, BS_WRITE);  // cannot be created
  EXPECT_EQ(s.getbufsize(), 16);
  EXPECT_NE(s.access(0, 16), nullptr);
  EXPECT_EQ(s.access(10, 7), nullptr);
}

}  // namespace
