// Throughput of smfkit over the files of Debian's openttd-openmsx package held in memory (or the
// folder in SMF_CORPUS): the reader with callbacks that do nothing, the copier into a writer,
// and the player merging all tracks in time order without waiting.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/smfkit.h"

namespace {

struct Corpus {
  std::vector<std::vector<uint8_t>> files;
  size_t bytes = 0;
  long events = 0;
};

// Counts events once, outside the timing: every delta time announces one.
struct Counter : MidiFile {
  using MidiFile::MidiFile;
  long n = 0;
  void deltatime(uint32_t) override { n++; }
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus c;
    const char* env = std::getenv("SMF_CORPUS");
    std::string dir = env ? env : "/usr/share/games/openttd/baseset/openmsx";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".mid") continue;
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (b.empty()) continue;
        c.bytes += b.size();
        Counter k(b.data(), static_cast<uint32_t>(b.size()), 0);
        k.readfile();
        c.events += k.n;
        c.files.push_back(std::move(b));
      }
      closedir(d);
    }
    std::fprintf(stderr, "corpus %s: %zu files, %zu bytes, %ld events\n", dir.c_str(),
                 c.files.size(), c.bytes, c.events);
    return c;
  }();
  return c;
}

void finish(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.counters["events/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * c.events), benchmark::Counter::kIsRate);
}

// Memory streams: the whole file is the window.
void BM_ReadMemory(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) return state.SkipWithError("no corpus files");
  for (auto _ : state) {
    for (const auto& b : c.files) {
      MidiFile m(const_cast<uint8_t*>(b.data()), static_cast<uint32_t>(b.size()), 0);
      benchmark::DoNotOptimize(m.readfile());
    }
  }
  finish(state, c);
}
BENCHMARK(BM_ReadMemory);

// File streams over the same bytes (fmemopen): the usual 8192-byte window and its refills.
void BM_ReadFileStream(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) return state.SkipWithError("no corpus files");
  for (auto _ : state) {
    for (const auto& b : c.files) {
      FILE* f = fmemopen(const_cast<uint8_t*>(b.data()), b.size(), "rb");
      {
        MidiFile m(nullptr, f, BS_READ);
        benchmark::DoNotOptimize(m.readfile());
      }
      std::fclose(f);
    }
  }
  finish(state, c);
}
BENCHMARK(BM_ReadFileStream);

// A copy of every file through MidiCopy into a MidiWriter, both over memory (fmemopen), so
// the figure is smfkit's own work: reading, remapping and encoding.
void BM_Copy(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) return state.SkipWithError("no corpus files");
  std::vector<uint8_t> out;
  for (const auto& b : c.files) out.resize(std::max(out.size(), 2 * b.size() + 4096));
  for (auto _ : state) {
    for (const auto& b : c.files) {
      FILE* in = fmemopen(const_cast<uint8_t*>(b.data()), b.size(), "rb");
      FILE* to = fmemopen(out.data(), out.size(), "wb");
      int16_t ok;
      {
        MidiCopy copy(nullptr, in);
        MidiWriter writer(nullptr, to);
        copy.setdest(&writer);
        copy.mapchannel(1, 2);  // a remap, so that the channel map is on the path
        ok = copy.readfile();
        ok = writer.close() && ok;
      }
      std::fclose(to);
      std::fclose(in);
      if (!ok) return state.SkipWithError("a copy failed");
    }
  }
  finish(state, c);
}
BENCHMARK(BM_Copy);

// Every track merged in time order, each instant at once (no waiting), from memory.
void BM_Play(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) return state.SkipWithError("no corpus files");
  for (auto _ : state) {
    for (const auto& b : c.files) {
      TrackPlayer p(const_cast<uint8_t*>(b.data()), static_cast<uint32_t>(b.size()), 0);
      benchmark::DoNotOptimize(p.readfile());
    }
  }
  finish(state, c);
}
BENCHMARK(BM_Play);

}  // namespace
