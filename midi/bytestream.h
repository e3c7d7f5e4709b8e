// A random-access byte stream over a file (read or write) or over a block of memory. It hands
// out a pointer to a window of n consecutive bytes at any position and keeps one buffer of the
// file in memory, refilled (reading) or written back (writing) only when a request leaves it.
// Root of the library's error reporting: every smfkit class inherits error and warning.
#pragma once

#include <cstdint>
#include <cstdio>

enum : uint8_t {
  BS_READ = 0,     // read through a fixed buffer of 8192 bytes
  BS_READALL = 1,  // read; a file of 1 to 32767 bytes is loaded whole
  BS_WRITE = 2,    // write
};

class ByteStream {
 public:
  static constexpr uint16_t filebufsize = 8192;
  static constexpr int32_t readallmax = 32767;

  // Either a name (opened, and closed again by the stream) or an open handle (left open).
  ByteStream(const char* name, FILE* f, uint8_t mode);
  // A reading stream over length bytes of memory, freed when ownblock is 1. Up to 65535 bytes
  // are one window; a larger block is read through a file buffer, as a file is.
  ByteStream(uint8_t* block, uint32_t length, uint8_t ownblock);
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  virtual ~ByteStream();
  virtual void error(const char* text);
  virtual void warning(const char* text);

  // n bytes at pos, valid until the next access; null when they cannot be had.
  uint8_t* access(int32_t pos, uint16_t n) {
    // Reading inside the loaded window is the common case; the window never extends past
    // the data, so this answers exactly as the full rules do.
    if (!writing && pos >= bufpos && int64_t{pos} + n <= int64_t{bufpos} + bufcount)
      return buffer + (pos - bufpos);
    return reload(pos, n);
  }
  uint16_t available(int32_t pos) const;
  // Writes the window back; 0 when that failed (reported through error).
  int16_t flush();
  // Writes the window back and closes a file the stream opened; from then on the stream has no
  // file. 1 when everything handed out for writing reached the file, 0 when a write-back failed
  // at any time (each failure was reported through error) or the file was never open. The
  // destructor closes a stream that is still open, but a virtual call there reaches only this
  // class's error: an owner that wants to hear about its last write-back calls close itself,
  // in its own destructor at the latest.
  int16_t close();

  int32_t midilength() const { return length; }
  FILE* getf() const { return fp; }
  const char* getname() const { return filename; }
  uint16_t getbufsize() const { return bufsize; }
  // True when reads can be served: an open file, or a block of memory.
  bool hasdata() const { return fp != nullptr || memblock; }

 protected:
  uint8_t* reload(int32_t pos, uint16_t n);

  const char* filename = nullptr;
  FILE* fp = nullptr;
  uint8_t* buffer = nullptr;
  uint16_t bufsize = 0;
  uint16_t bufcount = 0;
  int32_t bufpos = 0;
  uint8_t writing = 0;
  uint8_t smallbuf[16] = {};
  uint8_t ownbuffer = 0;
  uint8_t ownfile = 0;
  int32_t length = 0;
  uint8_t memblock = 0;  // 1 for a stream over memory
  uint8_t writefailed = 0;  // a write-back failed: some bytes never reached the file
  uint8_t closed = 0;
  uint8_t* heldblock = nullptr;  // a block too large for one window, freed with the stream
};
