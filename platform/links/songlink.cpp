#include "platform/links/songlink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/links/linkkinds.h"
#include "platform/links/songplayer.h"

namespace platform {
namespace {

constexpr int64_t kLateUs = 1000000;  // held up longer than this: go on from here
// A pass lasts at least this long, so a song whose events all sit at one instant repeats
// them at a pace a screen can show, not as fast as the card takes them.
constexpr int64_t kMinPassUs = 250000;
constexpr off_t kMaxSize = 16 << 20;  // far beyond any song; keeps a wrong path from filling memory

class TimerClock : public SongClock {
 public:
  explicit TimerClock(int fd) : fd_(fd) {}
  ~TimerClock() override { ::close(fd_); }
  int64_t now() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  void alarm(int64_t at) override {
    at = std::max<int64_t>(at, 1);  // an it_value of 0 would disarm the timer
    itimerspec t{};
    t.it_value.tv_sec = time_t(at / 1000000);
    t.it_value.tv_nsec = long(at % 1000000) * 1000;
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &t, nullptr);
  }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

std::string failed(const std::string& path) { return path + ": " + std::strerror(errno); }

// The whole of a regular file, or false with the reason in why.
bool readwhole(const std::string& path, std::vector<uint8_t>& data, std::string& why) {
  // Not blocking: a FIFO named by mistake must not hold up the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = failed(path);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    why = failed(path);
  } else if (!S_ISREG(st.st_mode)) {
    why = path + ": not a regular file";
  } else if (st.st_size > kMaxSize) {
    why = path + ": larger than 16 MB, not a song";
  } else if (st.st_size == 0) {
    why = path + ": empty";
  } else {
    data.resize(size_t(st.st_size));
    size_t got = 0;
    int err = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n > 0) {
        got += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0) err = errno;
        break;
      }
    }
    data.resize(got);  // a file that shrank while it was read plays as far as it went
    if (err) {
      errno = err;
      why = failed(path);
    } else if (got == 0) {
      why = path + ": empty";
    } else {
      ok = true;
    }
  }
  ::close(fd);
  return ok;
}

bool parsesong(const std::string& path, LinkSpec& s, std::string& why) {
  if (path.empty()) {
    why = "no MIDI file given";
    return false;
  }
  s.path = path;
  return true;
}

std::unique_ptr<MidiLink> opensong(const LinkSpec& spec, std::string& why) {
  return opensonglink(spec, why);
}

}  // namespace

const LinkKind songkind = {
    "song", "song:FILE.mid",
    "a Standard MIDI File played in real time as if a keyboard played it, over and over, for a "
    "demo without MIDI hardware",
    parsesong, opensong, nullptr};

std::unique_ptr<SongClock> timerclock(std::string& why) {
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) {
    why = std::string("no timer: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<TimerClock>(fd);
}

SongLink::SongLink(std::string name, std::vector<uint8_t> data, FILE* f,
                   std::unique_ptr<SongPlayer> player, std::unique_ptr<SongClock> clock)
    : name_(std::move(name)),
      data_(std::move(data)),
      file_(f),
      player_(std::move(player)),
      clock_(std::move(clock)) {
  watch_ = watch(*this);
  // The check that opened the song played it through once: said now, not when a pass ends.
  if (const PauseCut& c = player_->cut(); c.ticks) {
    report("track " + std::to_string(c.track) + ": a pause of " + std::to_string(c.ticks) +
           " ticks at tick " + std::to_string(c.at) +
           " is taken for a mistake; the song loops before it, and the " +
           std::to_string(c.unread) +
           (c.unread == 1 ? " event from there on is" : " events from there on are") +
           " never played");
  }
}

SongLink::~SongLink() {
  watch_.reset();
  player_.reset();  // reads file_ up to its end
  if (file_) std::fclose(file_);
}

void SongLink::next() {
  if (!in_.empty()) in_.pop();
  if (in_.empty()) {
    inready_ = false;
    looked_ = false;  // the next instant may be due already: the card's next look finds it
  }
  setfront(in_.empty() ? MidiMessage{} : in_.front());
}

int SongLink::wakefd() const {
  // Only while the card has taken everything: until then the next instant has to wait anyway.
  return started_ && havestaged_ && in_.empty() ? clock_->fd() : -1;
}

void SongLink::onwake(short) {
  release(clock_->now());
  // Set again whatever happened, so that a timer found readable early never keeps poll()
  // from sleeping.
  if (havestaged_ && in_.empty()) clock_->alarm(due_);
}

bool SongLink::look() {
  // Once after each instant the card took, so an idle card's status reads stay free.
  if (looked_) return false;
  looked_ = true;
  const int64_t now = clock_->now();
  if (!started_) start(now);
  release(now);
  return inready_;
}

void SongLink::start(int64_t now) {
  started_ = true;
  passstart_ = now;
  stage();
  // A song whose first sound is later than its start is woken for it like any later instant.
  if (havestaged_) clock_->alarm(due_);
}

void SongLink::release(int64_t now) {
  if (!havestaged_ || !in_.empty() || now < due_) return;
  if (now - due_ > kLateUs) passstart_ += now - due_;
  std::swap(in_, staged_);
  inready_ = !in_.empty();
  setfront(in_.empty() ? MidiMessage{} : in_.front());
  stage();
  if (havestaged_) clock_->alarm(due_);
}

void SongLink::stage() {
  staged_.clear();
  havestaged_ = true;
  // At most one end of a pass in a row: the song was checked to have something to play.
  for (int pass = 0; pass < 2; pass++) {
    int64_t at;
    if (player_->next(staged_, at)) {
      due_ = passstart_ + at;
      return;
    }
    // The end of the song: the notes that still sound stop where it ends, then it starts over.
    const int64_t end = player_->endus();
    player_->notesoff(staged_);
    due_ = passstart_ + end;
    passstart_ += std::max(end, kMinPassUs);
    loops_++;
    if (!player_->begin()) break;
    if (!staged_.empty()) return;
  }
  staged_.clear();
  havestaged_ = false;
}

std::unique_ptr<SongLink> opensonglink(const LinkSpec& spec, std::string& why,
                                       std::unique_ptr<SongClock> clock) {
  std::vector<uint8_t> data;
  if (!readwhole(spec.path, data, why)) return nullptr;
  FILE* f = fmemopen(data.data(), data.size(), "rb");
  if (!f) {
    why = failed(spec.path);
    return nullptr;
  }
  std::string reason;
  auto player = SongPlayer::load(f, reason);
  if (!player) {
    std::fclose(f);
    why = spec.path + ": " + reason;
    return nullptr;
  }
  if (!clock && !(clock = timerclock(why))) {
    player.reset();
    std::fclose(f);
    return nullptr;
  }
  // The vector's storage moves with it, so the stream over it stays valid.
  return std::make_unique<SongLink>(spec.text, std::move(data), f, std::move(player),
                                    std::move(clock));
}

}  // namespace platform
