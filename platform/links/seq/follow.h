// One side of the sequencer link that follows a port named by a part of its name: joined to
// the first port whose name contains the part, waiting while there is none, waiting again when
// the port joined goes, and joined to one of that name that comes, whatever the sequencer now
// calls it apart from the part. Plain logic: the watch brings the names.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The first of names that contains part, or "" when none does.
std::string pickport(const std::vector<std::string>& names, const std::string& part);

class Follower {
 public:
  explicit Follower(std::string part = "") : part_(std::move(part)) {}

  // A part was named: the side follows it (an empty part is a virtual port).
  bool following() const { return !part_.empty(); }
  const std::string& part() const { return part_; }
  bool waiting() const { return following() && peer_.empty(); }
  // The port joined, "" while waiting.
  const std::string& peer() const { return peer_; }

  void joined(const std::string& peer) { peer_ = peer; }
  // The ports that went since the last look: true when the one joined is among them, after
  // which the side waits.
  bool lost(const std::vector<std::string>& went);
  // While waiting: the port of those there are now to join, or "".
  std::string candidate(const std::vector<std::string>& now) const;

 private:
  std::string part_, peer_;
};

}  // namespace platform
