/*
 * Turns the text of a link description into a LinkSpec. parselink resets the spec, cuts the text
 * at its first colon and hands the remainder to the parser its table gives for that kind. The
 * parsers write straight into the caller's spec, so after a failure it may hold part of a
 * description; only a true result makes it usable.
 */
#include "platform/links/linkspec.h"

namespace platform {
namespace {

// "jack", "alsa", "in=NAME", "out=NAME", separated by commas.
bool parseseq(const std::string& opts, LinkSpec& s, std::string& why) {
  size_t pos = 0;
  while (pos < opts.size()) {
    // Every comma splits here, so a port name cannot contain one: in=a,b fails on the item b.
    size_t end = opts.find(',', pos);
    if (end == std::string::npos) end = opts.size();
    std::string item = opts.substr(pos, end - pos);
    if (item == "jack") {
      s.jack = true;
    } else if (item == "alsa") {
      s.jack = false;
    } else if (item.rfind("in=", 0) == 0) {
      s.in = item.substr(3);
    } else if (item.rfind("out=", 0) == 0) {
      s.out = item.substr(4);
    } else {
      why = "unknown option in \"" + opts + "\"";
      return false;
    }
    // Steps over the comma; after the last item this lands one past the end, which stops the loop.
    pos = end + 1;
  }
  return true;
}

bool parsetty(const std::string& path, LinkSpec& s, std::string& why) {
  if (path.empty()) {
    why = "no path given";
    return false;
  }
  s.path = path;
  return true;
}

// "in=PATH,out=PATH", either part optional; a path runs to the next ",in=" or ",out=".
bool parsefifo(const std::string& opts, LinkSpec& s, std::string& why) {
  size_t pos = 0;
  while (pos < opts.size()) {
    std::string* dst;
    if (opts.compare(pos, 3, "in=") == 0) {
      dst = &s.in;
      pos += 3;
    } else if (opts.compare(pos, 4, "out=") == 0) {
      dst = &s.out;
      pos += 4;
    } else {
      break;
    }
    size_t end = pos;
    for (;;) {
      end = opts.find(',', end);
      // A comma stays in the path unless in= or out= follows it: in=a,b,out=c gives the paths
      // "a,b" and "c".
      if (end == std::string::npos || opts.compare(end + 1, 3, "in=") == 0 ||
          opts.compare(end + 1, 4, "out=") == 0)
        break;
      end++;
    }
    *dst = opts.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? opts.size() : end + 1;
  }
  // Text is left over only when the first item was neither in= nor out=, since the loop moves on
  // just past a comma that one of them follows. A bare in= is read to the end but leaves both
  // paths empty, so it fails too.
  if (pos < opts.size() || (s.in.empty() && s.out.empty())) {
    why = "expected in=PATH,out=PATH";
    return false;
  }
  return true;
}

bool parsesong(const std::string& path, LinkSpec& s, std::string& why) {
  if (path.empty()) {
    why = "no MIDI file given";
    return false;
  }
  s.path = path;
  return true;
}

bool parsenone(const std::string&, LinkSpec&, std::string&) { return true; }

using Parser = bool (*)(const std::string& rest, LinkSpec& s, std::string& why);

// In the order they are matched; the kind is the text before the first ':'.
const struct {
  const char* name;
  LinkSpec::Kind kind;
  Parser parse;
} kinds[] = {
    {"seq", LinkSpec::Kind::Seq, parseseq},
    {"tty", LinkSpec::Kind::Tty, parsetty},
    {"fifo", LinkSpec::Kind::Fifo, parsefifo},
    {"song", LinkSpec::Kind::Song, parsesong},
    {"none", LinkSpec::Kind::None, parsenone},
};

}  // namespace

bool parselink(const std::string& text, LinkSpec& spec, std::string& why) {
  spec = LinkSpec{};
  spec.text = text;
  why.clear();
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  // Without a colon the rest is empty, which seq and none accept and the other kinds refuse.
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  for (const auto& k : kinds) {
    if (name != k.name) continue;
    spec.kind = k.kind;
    return k.parse(rest, spec, why);
  }
  why = "unknown kind of link (seq, tty, fifo, song or none)";
  return false;
}

}  // namespace platform
