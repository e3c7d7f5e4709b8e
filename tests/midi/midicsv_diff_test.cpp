// smfdump against an independent reader (Debian's midicsv) over the MIDI files of Debian's
// openttd-openmsx package: every event must agree in track, absolute tick, kind, channel and
// values. Both outputs are mapped mechanically to one canonical line per event, spelled in
// midicsv's vocabulary; every place where the two differ by design is in the two mapping
// functions below. Missing tools or files fail the test: CI installs both packages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/midi/corpus.h"
#include "tests/support/runprog.h"

namespace {

std::vector<std::string> words(const std::string& s) {
  std::stringstream in(s);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string join(const std::vector<long>& v) {
  std::string s;
  for (long x : v) s += " " + std::to_string(x);
  return s;
}

std::string hexbytes(const std::string& raw) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : raw) s += std::string(" ") + d[c >> 4] + d[c & 15];
  return s;
}

std::string hexbytes(const std::vector<long>& v) {
  std::string raw;
  for (long x : v) raw += static_cast<char>(x);
  return hexbytes(raw);
}

std::string filebytes(const std::string& file, long pos, long len) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(pos);
  std::string s(static_cast<size_t>(len), '\0');
  f.read(s.data(), len);
  s.resize(static_cast<size_t>(f.gcount()));
  return s;
}

// The four reset messages, compared as the reader compares them: any device number 0x10-0x1F.
std::string resetname(const std::string& data) {
  static const std::vector<std::pair<std::string, std::string>> resets = {
      {"gmsystemon", "\x7E\x7F\x09\x01\xF7"},
      {"gsreset", std::string("\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 10)},
      {"gsreset7f", std::string("\x41\x10\x42\x12\x40\x00\x7F\x7F\x42\xF7", 10)},
      {"xgsystemon", std::string("\x43\x10\x4C\x00\x00\x7E\x00\xF7", 8)}};
  for (auto& [name, t] : resets) {
    if (data.size() != t.size()) continue;
    bool same = true;
    for (size_t i = 0; i < t.size() && same; i++)
      same = i == 1 && (t[i] & 0xF0) == 0x10 ? (data[i] & 0xF0) == 0x10 : data[i] == t[i];
    if (same) return name;
  }
  return {};
}

const char* const textkinds[8] = {"", "Text_t", "Copyright_t", "Title_t",
                                  "Instrument_name_t", "Lyric_t", "Marker_t", "Cue_point_t"};

// Unescapes a text as smfdump writes it: \" \\ \xHH.
std::string dumptext(const std::string& line, size_t from) {
  std::string raw;
  size_t i = line.find('"', from) + 1;
  while (i < line.size() && line[i] != '"') {
    if (line[i] == '\\' && line[i + 1] == 'x') {
      raw += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      i += 4;
    } else if (line[i] == '\\') {
      raw += line[i + 1];
      i += 2;
    } else {
      raw += line[i++];
    }
  }
  return raw;
}

// smfdump's lines to canonical events. Problems (unknown kinds, errors) go to bad.
std::vector<std::string> fromsmfdump(const std::string& file, const std::string& dump,
                                     std::vector<std::string>& bad) {
  // Controllers that the reader gives their own operation, by number.
  static const std::map<std::string, int> named = {
      {"bankselectmsb", 0}, {"modulation", 1},    {"breath", 2},        {"footcontroller", 4},
      {"portamentotime", 5}, {"dataentry", 6},    {"volume", 7},        {"pan", 10},
      {"expression", 11},   {"bankselectlsb", 32}, {"sustain", 64},     {"reverb", 91},
      {"chorus", 93},       {"dataincrement", 96}, {"datadecrement", 97}, {"rpnlsb", 100},
      {"rpnmsb", 101}};
  std::vector<std::string> ev;
  std::stringstream lines(dump);
  std::string l;
  while (std::getline(lines, l)) {
    if (l.empty() || l[0] == '#') continue;
    std::vector<std::string> w = words(l);
    if (w[0] == "header") {
      ev.push_back("0 0 Header " + w[2] + " " + w[4] + " " + w[6]);
      continue;
    }
    if (w[0] == "endoffile") {
      ev.push_back("0 0 End_of_file");
      continue;
    }
    const std::string at = w[0] + " " + w[1] + " ";
    const std::string& kind = w[3];
    const std::string& ch = w[4];
    std::vector<long> v;
    for (size_t i = 5; i < w.size() && kind != "metatext"; i++)
      v.push_back(std::stol(w[i], nullptr, kind == "sysex" || kind == "escape" || kind == "meta" ? 16 : 10));
    if (kind == "sysex" || kind == "escape" || kind == "meta") v[0] = std::stol(w[5]);  // the length is decimal
    if (kind == "trackbegin") ev.push_back(at + "Start_track");
    else if (kind == "trackfinish") continue;  // midicsv's End_track is the meta event
    else if (kind == "metaendoftrack") ev.push_back(at + "End_track");
    else if (kind == "noteon") ev.push_back(at + "Note_on_c " + ch + join(v));
    else if (kind == "noteoff") ev.push_back(at + "Note_off_c " + ch + join(v));
    else if (kind == "polypressure") ev.push_back(at + "Poly_aftertouch_c " + ch + join(v));
    else if (kind == "channelpressure") ev.push_back(at + "Channel_aftertouch_c " + ch + join(v));
    else if (kind == "programchange") ev.push_back(at + "Program_c " + ch + join(v));
    else if (kind == "pitchbendchange") ev.push_back(at + "Pitch_bend_c " + ch + join(v));
    else if (kind == "controller") ev.push_back(at + "Control_c " + ch + join(v));
    else if (named.count(kind))
      ev.push_back(at + "Control_c " + ch + " " + std::to_string(named.at(kind)) + join(v));
    // By design: the reader delivers the pitch-bend sensitivity sequence (101=0, 100=0, 6=s
    // with zero delta times) as one call; midicsv shows its three control changes.
    else if (kind == "pitchbendrange") {
      ev.push_back(at + "Control_c " + ch + " 101 0");
      ev.push_back(at + "Control_c " + ch + " 100 0");
      ev.push_back(at + "Control_c " + ch + " 6" + join(v));
    } else if (kind == "metatempo") ev.push_back(at + "Tempo" + join(v));
    else if (kind == "metaportprefix") ev.push_back(at + "MIDI_port" + join(v));
    else if (kind == "metachannelprefix") ev.push_back(at + "Channel_prefix" + join(v));
    else if (kind == "metasequencenumber") ev.push_back(at + "Sequence_number" + join(v));
    // By design: the reader passes the denominator itself, midicsv its power of two.
    else if (kind == "metatimesignature") {
      long p = 0;
      while ((1L << p) < v[1]) p++;
      v[1] = p;
      ev.push_back(at + "Time_signature" + join(v));
    }
    // By design: the reader splits the hour byte into rate code and hours.
    else if (kind == "metasmpteoffset") {
      v[0] = v[0] << 5 | v[1];
      v.erase(v.begin() + 1);
      ev.push_back(at + "SMPTE_offset" + join(v));
    } else if (kind == "metakeysignature")
      ev.push_back(at + "Key_signature " + w[5] + (v[1] ? " minor" : " major"));
    else if (kind == "metatext") {
      int type = std::stoi(w[5]);
      std::string raw = dumptext(l, 0);
      if (type <= 7)
        ev.push_back(at + textkinds[type] + " \"" + hexbytes(raw) + "\"");
      else  // midicsv knows text kinds 1-7 only
        ev.push_back(at + "Unknown_meta_event " + std::to_string(type) + " " +
                     std::to_string(raw.size()) + hexbytes(raw));
    } else if (kind == "meta") {
      long type = v[0] = std::stol(w[5]), len = std::stol(w[6]);
      std::vector<long> data(v.begin() + 2, v.end());
      if (type == 0x7F)
        ev.push_back(at + "Sequencer_specific " + std::to_string(len) + hexbytes(data));
      else
        ev.push_back(at + "Unknown_meta_event " + std::to_string(type) + " " +
                     std::to_string(len) + hexbytes(data));
    } else if (kind == "sysex" || kind == "escape") {
      std::vector<long> data(v.begin() + 1, v.end());
      std::string raw;
      for (long x : data) raw += static_cast<char>(x);
      ev.push_back(at + (kind == "sysex" ? "System_exclusive " : "System_exclusive_packet ") +
                   std::to_string(v[0]) + hexbytes(raw));
    }
    // Data too long for the buffer is handed over by position: read it from the file.
    else if (kind == "sysexat") {
      std::string raw = filebytes(file, v[0], v[1]);
      ev.push_back(at + "System_exclusive " + std::to_string(v[1]) + hexbytes(raw));
    }
    // By design: the reader recognises the four reset messages; the midicsv side is mapped
    // to the same names below.
    else if (kind == "gmsystemon" || kind == "gsreset" || kind == "gsreset7f" ||
             kind == "xgsystemon")
      ev.push_back(at + kind);
    else bad.push_back(l);  // errors, warnings, and kinds midicsv has no record for
  }
  return ev;
}

// Splits one midicsv record; a quoted field is unescaped ("" \\ \ooo) and kept raw.
std::vector<std::string> csvfields(const std::string& l) {
  std::vector<std::string> f;
  size_t i = 0;
  while (i <= l.size()) {
    while (i < l.size() && l[i] == ' ') i++;
    std::string v;
    if (i < l.size() && l[i] == '"') {
      for (i++; i < l.size(); i++) {
        if (l[i] == '"' && i + 1 < l.size() && l[i + 1] == '"') {
          v += '"';
          i++;
        } else if (l[i] == '"') {
          i++;
          break;
        } else if (l[i] == '\\' && l[i + 1] == '\\') {
          v += '\\';
          i++;
        } else if (l[i] == '\\') {
          v += static_cast<char>(std::stoi(l.substr(i + 1, 3), nullptr, 8));
          i += 3;
        } else {
          v += l[i];
        }
      }
      f.push_back("\"" + v);  // marks a text
    } else {
      size_t e = l.find(',', i);
      if (e == std::string::npos) e = l.size();
      f.push_back(l.substr(i, e - i));
      i = e;
    }
    i = l.find(',', i);
    if (i == std::string::npos) break;
    i++;
  }
  return f;
}

std::vector<std::string> frommidicsv(const std::string& csv, std::vector<std::string>& bad) {
  std::vector<std::string> ev;
  std::stringstream lines(csv);
  std::string l;
  while (std::getline(lines, l)) {
    if (l.empty()) continue;
    std::vector<std::string> f = csvfields(l);
    const std::string at = f[0] + " " + f[1] + " ";
    const std::string& type = f[2];
    std::string rest;
    for (size_t i = 3; i < f.size(); i++) {
      if (f[i][0] == '"') rest += " \"" + hexbytes(f[i].substr(1)) + "\"";
      else rest += " " + f[i];
    }
    if (type == "Header") {
      ev.push_back("0 0 Header" + rest);
    } else if (type == "Note_on_c" && f[5] == "0") {
      // By design: the reader delivers a note on with velocity 0 as a note off.
      ev.push_back(at + "Note_off_c" + rest);
    } else if (type == "System_exclusive" || type == "System_exclusive_packet") {
      std::vector<long> v;
      for (size_t i = 4; i < f.size(); i++) v.push_back(std::stol(f[i]));
      std::string raw;
      for (long x : v) raw += static_cast<char>(x);
      std::string reset = type == "System_exclusive" ? resetname(raw) : "";
      ev.push_back(reset.empty() ? at + type + " " + f[3] + hexbytes(raw) : at + reset);
    } else if (type == "Sequencer_specific" || type == "Unknown_meta_event") {
      size_t first = type == "Sequencer_specific" ? 4 : 5;
      std::vector<long> v;
      for (size_t i = first; i < f.size(); i++) v.push_back(std::stol(f[i]));
      std::string head = type == "Sequencer_specific" ? f[3] : f[3] + " " + f[4];
      ev.push_back(at + type + " " + head + hexbytes(v));
    } else if (type == "Key_signature") {
      ev.push_back(at + type + " " + f[3] + " " + f[4].substr(1));
    } else if (type.size() > 2 && (type.compare(type.size() - 2, 2, "_c") == 0 ||
                                   type.compare(type.size() - 2, 2, "_t") == 0) ) {
      ev.push_back(at + type + rest);
    } else if (type == "Start_track" || type == "End_track" || type == "End_of_file" ||
               type == "Tempo" || type == "MIDI_port" || type == "Channel_prefix" ||
               type == "Sequence_number" || type == "Time_signature" || type == "SMPTE_offset") {
      ev.push_back(at + type + rest);
    } else {
      bad.push_back(l);
    }
  }
  return ev;
}

TEST(MidicsvDiff, EveryCorpusFileAgreesEventForEvent) {
  const std::string midicsv = onpath("midicsv");
  ASSERT_FALSE(midicsv.empty()) << "midicsv is not installed (Debian package midicsv)";
  const std::vector<std::string> files = corpus();
  ASSERT_FALSE(files.empty()) << "no MIDI files from Debian package openttd-openmsx";

  size_t total = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    RunResult dump = runprog(SMFDUMP_BIN, {file});
    RunResult csv = runprog(midicsv, {file});
    ASSERT_EQ(dump.exitcode, 0) << dump.err;
    ASSERT_EQ(csv.exitcode, 0) << csv.err;
    std::vector<std::string> bad;
    std::vector<std::string> ours = fromsmfdump(file, dump.out, bad);
    std::vector<std::string> theirs = frommidicsv(csv.out, bad);
    EXPECT_TRUE(bad.empty()) << "unmapped or error lines, first: " << bad.front();
    ASSERT_GT(ours.size(), 3u);
    size_t n = std::min(ours.size(), theirs.size());
    size_t i = 0;
    while (i < n && ours[i] == theirs[i]) i++;
    if (i < n || ours.size() != theirs.size()) {
      ADD_FAILURE() << "first difference at event " << i << " of " << ours.size() << " / "
                    << theirs.size() << "\n  smfdump: " << (i < ours.size() ? ours[i] : "(end)")
                    << "\n  midicsv: " << (i < theirs.size() ? theirs[i] : "(end)");
    }
    total += ours.size();
  }
  std::printf("%zu files, %zu events compared\n", files.size(), total);
}

}  // namespace
