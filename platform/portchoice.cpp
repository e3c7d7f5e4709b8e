/*
 * Keeps one link description in a small text file named after the settings file, and reads it
 * back. portchoicebeside has to run first: until the name is set, reading gives "" and keeping
 * fails with a reason.
 */
#include "platform/portchoice.h"

#include <fstream>

#include "files/putfile.h"
#include "platform/machine/say.h"

namespace platform {
namespace {

constexpr const char* kKey = "link=";
constexpr const char* kHead =
    "# keyrelay's ports, as chosen on the ports page (key C); KEYRELAY_MPU wins over them\n";

std::string& filename() {
  static std::string name;
  return name;
}

}  // namespace

void portchoicebeside(const std::string& settings) {
  const size_t slash = settings.rfind('/');
  const size_t dot = settings.rfind('.');
  // A dot counts only after the last slash: "run.d/keys" becomes "run.d/keys.ports", and
  // "run.d/keys.cfg" gives the same name.
  const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  filename() = (ext ? settings.substr(0, dot) : settings) + ".ports";
}

std::string portchoicefile() { return filename(); }

std::string keptportchoice() {
  if (filename().empty()) return "";
  std::ifstream in(filename());
  if (!in) return "";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind(kKey, 0) == 0 && line.size() > std::string(kKey).size())
      return line.substr(std::string(kKey).size());
    // The first line that is neither empty nor a comment decides, so a bare "link=" ends here too.
    break;
  }
  say("%s: not a ports file (a line \"link=DESCRIPTION\"); the ports are chosen as without it",
      filename().c_str());
  return "";
}

bool keepportchoice(const std::string& description, std::string& why) {
  if (filename().empty()) {
    why = "no settings file to keep the ports beside";
    return false;
  }
  // keptportchoice reads a single line, so a break would cut the description short.
  if (description.find_first_of("\r\n") != std::string::npos) {
    why = "a port name with a line break cannot be kept";
    return false;
  }
  return putfile(filename().c_str(), kHead + std::string(kKey) + description + "\n", why) == 1;
}

}  // namespace platform
