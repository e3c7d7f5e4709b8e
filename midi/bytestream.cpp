#include "midi/bytestream.h"

#include <climits>
#include <cstdlib>


ByteStream::ByteStream(const char* name, FILE* f, uint8_t mode) : filename(name), ownbuffer(1) {
  if (f) {
    fp = f;
    ownfile = 0;
  } else {
    ownfile = 1;
    if (name) fp = std::fopen(name, mode == BS_WRITE ? "wb" : "rb");
  }
  // Set even when the open failed, so that close can report the lost output.
  if (mode == BS_WRITE && (f || name)) writing = 1;
  if (fp && mode != BS_WRITE) {
    if (std::fseek(fp, 0, SEEK_END) == 0) {
      long end = std::ftell(fp);
      // Positions are signed 32-bit; a larger file is read as far as they reach.
      if (end > 0) length = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    }
    std::fseek(fp, 0, SEEK_SET);
  }
  // A file of 5000 bytes gets a 5000-byte window loaded at once; one of 40000 falls through to the
  // fixed buffer.
  if (mode == BS_READALL && length > 0 && length <= readallmax) {
    bufsize = static_cast<uint16_t>(length);
    buffer = static_cast<uint8_t*>(std::malloc(bufsize));
    if (buffer) access(0, bufsize);
  }
  if (fp && !buffer) {
    bufsize = filebufsize;
    buffer = static_cast<uint8_t*>(std::malloc(bufsize));
  }
  // The 16-byte member still serves small requests when allocation fails, and must not be freed.
  if (!buffer) {
    buffer = smallbuf;
    bufsize = sizeof smallbuf;
    ownbuffer = 0;
  }
}

ByteStream::ByteStream(uint8_t* block, uint32_t len, uint8_t ownblock) {
  if (block && len > 0xFFFF) {
    // The window over memory is 16-bit: a larger block is read as a file over the memory,
    // through the file buffer.
    if (ownblock) heldblock = block;
    const uint32_t n = len > INT32_MAX ? INT32_MAX : len;
    fp = fmemopen(block, n, "rb");
    if (!fp) return;  // no data: every read fails, as for a file that cannot be opened
    ownfile = 1;
    length = static_cast<int32_t>(n);
    bufsize = filebufsize;
    buffer = static_cast<uint8_t*>(std::malloc(bufsize));
    ownbuffer = 1;
    if (!buffer) {
      buffer = smallbuf;
      bufsize = sizeof smallbuf;
      ownbuffer = 0;
    }
    return;
  }
  buffer = block;
  ownbuffer = ownblock;
  if (block) {
    memblock = 1;
    bufsize = bufcount = static_cast<uint16_t>(len);
    length = static_cast<int32_t>(len);
  }
}

ByteStream::~ByteStream() {
  close();
  if (buffer && ownbuffer) std::free(buffer);
  buffer = nullptr;
  std::free(heldblock);
}

int16_t ByteStream::close() {
  if (closed) return writing && writefailed ? 0 : 1;
  closed = 1;
  if (writing && !fp) writefailed = 1;  // nothing could be written anywhere
  flush();
  // What a failed write-back left in the window is lost now; it was reported.
  bufcount = 0;
  // fclose comes before the writing test so that an owned file opened for reading is closed too.
  if (fp && ownfile && std::fclose(fp) != 0 && writing && !writefailed) {
    error("write error (maybe disk full)");
    writefailed = 1;
  }
  fp = nullptr;
  return writing && writefailed ? 0 : 1;
}

void ByteStream::error(const char* text) { std::fprintf(stderr, "error: %s\n", text); }

void ByteStream::warning(const char* text) { std::fprintf(stderr, "warning: %s\n", text); }

uint16_t ByteStream::available(int32_t pos) const {
  if (pos < 0) return 0;
  // A write may start anywhere up to length, appending included, but may not leave a gap.
  if (writing) return pos > length ? 0 : bufsize;
  if (pos >= length) return 0;
  int32_t rest = length - pos;
  return rest < bufsize ? static_cast<uint16_t>(rest) : bufsize;
}

uint8_t* ByteStream::reload(int32_t pos, uint16_t n) {
  if (pos < 0 || !buffer || n > bufsize) return nullptr;
  // 64-bit ends: a position near the top of the range must not wrap.
  const int64_t end = int64_t{pos} + n;
  const int64_t winend = int64_t{bufpos} + bufcount;
  if (!writing) {
    if (end > length) return nullptr;
    if (fp && (bufpos > pos || winend < end)) {
      // Emptied first, so that a failed seek or read cannot leave old bytes looking valid.
      bufcount = 0;
      if (std::fseek(fp, pos, SEEK_SET) != 0) return nullptr;
      bufpos = pos;
      uint16_t want = available(pos);
      if (std::fread(buffer, 1, want, fp) != want) return nullptr;
      bufcount = want;
      return buffer;
    }
    if (bufpos <= pos && end <= winend) return buffer + (pos - bufpos);
    return nullptr;
  }
  if (pos > length) return nullptr;
  // With 8190 bytes held from position 0, 4 more at 8190 would pass 8192: the window is flushed
  // and restarts at 8190 with 4 bytes. They hold leftovers until the caller fills them.
  if (fp && (bufpos > pos || winend < pos || int64_t{bufpos} + bufsize < end)) {
    flush();
    bufpos = pos;
    bufcount = n;
  } else if (winend < end) {
    // Without a file the window cannot move, so a request past its capacity fails.
    if (!fp && end > int64_t{bufpos} + bufsize) return nullptr;
    bufcount = static_cast<uint16_t>(end - bufpos);
  }
  if (end > length) length = static_cast<int32_t>(end);
  return buffer + (pos - bufpos);
}

int16_t ByteStream::flush() {
  if (!writing || !fp || bufcount == 0) return 1;
  if (std::fseek(fp, bufpos, SEEK_SET) == 0 && std::fwrite(buffer, 1, bufcount, fp) == bufcount &&
      std::fflush(fp) == 0) {
    // Emptying the window prevents a second write of the same bytes; after a failure they stay, so
    // a later flush can retry.
    bufcount = 0;
    return 1;
  }
  writefailed = 1;
  error("write error (maybe disk full)");
  return 0;
}
