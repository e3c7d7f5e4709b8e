// CPU per poll that finds nothing, the paths an idle echo run takes a million times a second:
// a status read of an MPU-401 in UART mode with nothing waiting, and a key test with no key.
// The pacer sleeps in poll() between them, which costs no CPU, so the figure to read is the
// CPU time per iteration (the real time is the pacing). Something is due at every wait, so
// the machine sleeps only what the polls owe and a million of them take a second, not the
// long sleeps of a machine that has nothing to do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/cards/mpu401.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"

namespace {

class IdleLink : public platform::MidiLink {
 public:
  const std::string& name() const override { return name_; }
  void next() override {}
  bool send(const uint8_t*, size_t) override { return true; }
  int wakefd() const override { return -1; }
  void onwake(short) override {}

 private:
  std::string name_ = "idle";
};

struct AlwaysDue : platform::Wakeable {
  int wakefd() const override { return -1; }
  void onwake(short) override {}
  int64_t due() override { return 0; }
};

void BM_IdleStatusRead(benchmark::State& state) {
  platform::ScopedMachine m;
  AlwaysDue due;
  platform::PaceHandle h = m->pacer.watch(due);
  m->plug(0x330, 2, std::make_unique<platform::Mpu401>(std::make_unique<IdleLink>()));
  outb(0x331, 0x3F);  // UART mode
  inb(0x330);         // its acknowledge
  for (auto _ : state) benchmark::DoNotOptimize(inb(0x331));
}
BENCHMARK(BM_IdleStatusRead)->Iterations(1000000);

void BM_KeyTest(benchmark::State& state) {
  platform::ScopedMachine m;
  AlwaysDue due;
  platform::PaceHandle h = m->pacer.watch(due);
  for (auto _ : state) benchmark::DoNotOptimize(kbhit());
}
BENCHMARK(BM_KeyTest)->Iterations(1000000);

}  // namespace
