#include "platform/links/seq/follow.h"

#include <algorithm>

namespace platform {

std::string pickport(const std::vector<std::string>& names, const std::string& part) {
  for (const std::string& n : names)
    if (n.find(part) != std::string::npos) return n;
  return "";
}

bool Follower::lost(const std::vector<std::string>& went) {
  if (peer_.empty() || std::find(went.begin(), went.end(), peer_) == went.end()) return false;
  peer_.clear();
  return true;
}

std::string Follower::candidate(const std::vector<std::string>& now) const {
  return waiting() ? pickport(now, part_) : "";
}

}  // namespace platform
