// Files a test makes to hand a program: the names in a folder, a small MIDI file, and the kinds
// of name a program may be told to write to besides a plain file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Every name in a folder, sorted.
inline std::vector<std::string> dirnames(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        v.push_back(e->d_name);
    closedir(d);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// A small Standard MIDI File: a program change and one note.
inline const std::string kTinySong(
    "MThd\x00\x00\x00\x06"      // header, 6 bytes
    "\x00\x00\x00\x01\x00\x60"  // format 0, one track, 96 ticks a quarter
    "MTrk\x00\x00\x00\x0e"      // track, 14 bytes
    "\x00\xc0\x05"              // program 6
    "\x00\x90\x3c\x64"          // note on
    "\x60\x3c\x00"              // 96 ticks on, off by velocity 0
    "\x00\xff\x2f\x00",         // end of track
    36);

// A name that must stay what it is when written to: a FIFO (with or without a process reading
// it), a device node that takes everything or is always full, a symbolic link to a file, to
// nothing yet, or to a full device.
enum class OutKind { FifoRead, FifoUnread, NullDevice, FullDevice, LinkToFile, LinkToNothing, LinkToFull };

// Every kind, with the reason a writer gives when it cannot put its file there (null where it
// can), for the tests that write one file through each.
struct OutCase {
  const char* what;
  OutKind kind;
  const char* err;
};
inline constexpr OutCase kOutCases[] = {
    {"a FIFO with a reader", OutKind::FifoRead, nullptr},
    {"a FIFO without a reader", OutKind::FifoUnread, "no process reads the FIFO"},
    {"a null device", OutKind::NullDevice, nullptr},
    {"a device that is always full", OutKind::FullDevice, "No space left on device"},
    {"a link to a file", OutKind::LinkToFile, nullptr},
    {"a link to a file not there yet", OutKind::LinkToNothing, nullptr},
    {"a link to a device that is always full", OutKind::LinkToFull, "No space left on device"},
};

struct MadeOut {
  bool allowed = true;  // false where this system lets no test make a device node
  int reader = -1;      // the reading end of a FifoRead
  dev_t dev = 0;        // the device a NullDevice, FullDevice or LinkToFull is
};

// Makes out as that kind. A link points at target (relative to out's folder; for LinkToFile it
// holds old, for LinkToFull it is the device).
inline MadeOut makeout(OutKind kind, const std::string& out, const std::string& target = "",
                       const std::string& old = "old") {
  MadeOut m;
  const std::string dir = out.substr(0, out.rfind('/') + 1);
  switch (kind) {
    case OutKind::FifoRead:
    case OutKind::FifoUnread:
      EXPECT_EQ(mkfifo(out.c_str(), 0600), 0);
      if (kind == OutKind::FifoRead) m.reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
      break;
    case OutKind::NullDevice:
    case OutKind::FullDevice:
      m.dev = kind == OutKind::NullDevice ? makedev(1, 3) : makedev(1, 7);
      m.allowed = mknod(out.c_str(), S_IFCHR | 0666, m.dev) == 0;
      break;
    case OutKind::LinkToFile: {
      size_t slash = target.rfind('/');
      if (slash != std::string::npos) mkdir((dir + target.substr(0, slash)).c_str(), 0755);
      std::ofstream(dir + target, std::ios::binary) << old;
      EXPECT_EQ(symlink(target.c_str(), out.c_str()), 0);
      break;
    }
    case OutKind::LinkToNothing:
      EXPECT_EQ(symlink(target.c_str(), out.c_str()), 0);
      break;
    case OutKind::LinkToFull:
      m.dev = makedev(1, 7);
      m.allowed = mknod((dir + target).c_str(), S_IFCHR | 0666, m.dev) == 0;
      if (m.allowed) {
        EXPECT_EQ(symlink(target.c_str(), out.c_str()), 0);
      }
      break;
  }
  return m;
}

// After a write to out, made as kind with makeout: checks that it is still what it was (the
// FIFO, the device, the link to target) and returns what the write gave: what the FIFO's reader
// got, or what the link's target now holds; "" for the other kinds.
inline std::string keptas(OutKind kind, const std::string& out, const MadeOut& made,
                          const std::string& target = "") {
  struct stat st;
  if (lstat(out.c_str(), &st) != 0) {
    ADD_FAILURE() << out << " is gone";
    return "";
  }
  const std::string dir = out.substr(0, out.rfind('/') + 1);
  std::string got;
  switch (kind) {
    case OutKind::FifoRead: {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      char buf[4096];
      for (ssize_t n; (n = read(made.reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
      close(made.reader);
      break;
    }
    case OutKind::FifoUnread:
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      break;
    case OutKind::NullDevice:
    case OutKind::FullDevice:
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(st.st_rdev, made.dev);
      break;
    case OutKind::LinkToFile:
    case OutKind::LinkToNothing:
    case OutKind::LinkToFull: {
      char buf[256] = {};
      EXPECT_GT(readlink(out.c_str(), buf, sizeof buf - 1), 0) << "no longer a link";
      EXPECT_EQ(buf, target);
      if (kind == OutKind::LinkToFull) {
        EXPECT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_rdev, made.dev);
      } else {
        std::ifstream f(dir + target, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      }
      break;
    }
  }
  return got;
}
