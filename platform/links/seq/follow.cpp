/*
 * Picks a port by part of its name and forgets the joined one once it is reported gone.
 */
#include "platform/links/seq/follow.h"

#include <algorithm>

#include "platform/links/seq/portmatch.h"

namespace platform {

std::string pickport(const std::vector<std::string>& names, const std::string& part) {
  size_t i = matchport(names, part);
  return i < names.size() ? names[i] : "";
}

bool Follower::lost(const std::vector<std::string>& went) {
  // Full names are compared, so a port renamed since joining is not matched.
  if (peer_.empty() || std::find(went.begin(), went.end(), peer_) == went.end()) return false;
  peer_.clear();
  return true;
}

std::string Follower::candidate(const std::vector<std::string>& now) const {
  return waiting() ? pickport(now, part_) : "";
}

}  // namespace platform
