// synth_probe MIDI_PORT AUDIO_PORT MODE: a JACK client that plays a synthesiser through its MIDI
// input port and listens to one of its audio outputs, on the server the environment names.
//   latency N  N notes a fifth of a second apart; for each, the time from the frame its note on
//              was written at to the first frame of sound after it. Prints "median_ms p99_ms".
//   hold S     16 channels of 8 notes each struck and held for S seconds (a full arrangement's
//              voices), then let go. Prints nothing; the caller measures the synthesiser meanwhile.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kSound = 0.001f;  // louder than this is sound

struct Probe {
  jack_client_t* client = nullptr;
  jack_port_t *midi = nullptr, *audio = nullptr;
  std::mutex mu;
  std::vector<std::vector<uint8_t>> queue;  // messages for the next cycle
  std::atomic<int64_t> sentat{-1};          // frame time of the last note on, -1 while none waits
  std::atomic<int64_t> heardat{-1};         // first frame of sound after it
  std::atomic<bool> quiet{true};            // the last cycle was silent
};

int process(jack_nframes_t frames, void* arg) {
  auto* p = static_cast<Probe*>(arg);
  const jack_nframes_t start = jack_last_frame_time(p->client);
  void* out = jack_port_get_buffer(p->midi, frames);
  jack_midi_clear_buffer(out);
  {
    std::unique_lock<std::mutex> lock(p->mu, std::try_to_lock);
    if (lock) {
      for (const auto& m : p->queue) {
        jack_midi_event_write(out, 0, m.data(), m.size());
        if ((m[0] & 0xF0) == 0x90 && m[2]) p->sentat.store(start);
      }
      p->queue.clear();
    }
  }
  const float* in = static_cast<const float*>(jack_port_get_buffer(p->audio, frames));
  bool silent = true;
  for (jack_nframes_t i = 0; i < frames; i++) {
    if (std::fabs(in[i]) > kSound) {
      silent = false;
      if (p->sentat.load() >= 0 && p->heardat.load() < 0) p->heardat.store(int64_t(start) + i);
    }
  }
  p->quiet.store(silent);
  return 0;
}

void send(Probe& p, std::initializer_list<uint8_t> m) {
  std::lock_guard<std::mutex> lock(p.mu);
  p.queue.emplace_back(m);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: synth_probe MIDI_PORT AUDIO_PORT latency N | hold SECONDS\n");
    return 2;
  }
  Probe p;
  jack_status_t status;
  p.client = jack_client_open("kr_probe", JackNoStartServer, &status);
  if (!p.client) {
    std::fprintf(stderr, "synth_probe: no JACK server\n");
    return 1;
  }
  p.midi = jack_port_register(p.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  p.audio = jack_port_register(p.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(p.client, process, &p);
  if (!p.midi || !p.audio || jack_activate(p.client) != 0) return 1;
  if (jack_connect(p.client, jack_port_name(p.midi), argv[1]) != 0 ||
      jack_connect(p.client, argv[2], jack_port_name(p.audio)) != 0) {
    std::fprintf(stderr, "synth_probe: cannot connect %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  pause(500);
  const double rate = jack_get_sample_rate(p.client);
  const std::string mode = argv[3];
  const int n = std::atoi(argv[4]);
  if (mode == "latency") {
    std::vector<double> ms;
    for (int i = 0; i < n; i++) {
      // Wait for silence, then one note, heard, and let go.
      for (int w = 0; w < 200 && !p.quiet.load(); w++) pause(5);
      p.heardat.store(-1);
      p.sentat.store(-1);
      const uint8_t key = uint8_t(60 + i % 12);
      send(p, {0x90, key, 0x64});
      for (int w = 0; w < 200 && p.heardat.load() < 0; w++) pause(1);
      if (p.heardat.load() >= 0 && p.sentat.load() >= 0)
        ms.push_back(double(p.heardat.load() - p.sentat.load()) * 1000 / rate);
      pause(60);
      send(p, {0x80, key, 0x00});
      pause(140);
    }
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f\n", ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
  } else {
    for (uint8_t c = 0; c < 16; c++) {
      send(p, {uint8_t(0xC0 | c), uint8_t(c * 8)});
      for (uint8_t k = 0; k < 8; k++) send(p, {uint8_t(0x90 | c), uint8_t(48 + k * 3), 0x50});
    }
    pause(n * 1000);
    for (uint8_t c = 0; c < 16; c++) send(p, {uint8_t(0xB0 | c), 123, 0});
    pause(200);
  }
  jack_client_close(p.client);
  return 0;
}
