/*
 * Finds a port by a case-sensitive part of its name and, the other way round, picks a comma-free
 * text that leads back to a given port. A text that matches no other name is preferred; failing
 * that, one that matches the port first, which depends on the list's order.
 */
#include "platform/links/seq/portmatch.h"

#include <algorithm>

namespace platform {
namespace {

bool namesalone(const std::vector<std::string>& names, size_t index, const std::string& text) {
  // An empty text is found in every name, so it singles out none.
  if (text.empty() || !namematches(names[index], text)) return false;
  for (size_t i = 0; i < names.size(); i++)
    if (i != index && namematches(names[i], text)) return false;
  return true;
}

std::vector<std::string> commafree(const std::string& form) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    size_t end = form.find(',', pos);
    pieces.push_back(form.substr(pos, end == std::string::npos ? end : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // Longest first, equal lengths in their order: "a,bcd,ef" gives "bcd", "ef", "a". Empty pieces
  // stay in and the callers refuse them.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return pieces;
}

}  // namespace

bool namematches(const std::string& name, const std::string& part) {
  return name.find(part) != std::string::npos;
}

// Gives names.size() when nothing matches, so check before indexing.
size_t matchport(const std::vector<std::string>& names, const std::string& part) {
  size_t i = 0;
  while (i < names.size() && !namematches(names[i], part)) i++;
  return i;
}

std::string alsaportname(const std::string& client, const std::string& port, int clientid,
                         int portid) {
  return client + ":" + port + " " + std::to_string(clientid) + ":" + std::to_string(portid);
}

// With "Synth" and "Synth 2", the form "Synth" matches both, yet still serves index 0 as the first
// match; for index 1 it fails, and without another form the result is empty.
std::string nametext(const std::vector<std::string>& names, size_t index,
                     const std::vector<std::string>& forms) {
  if (index >= names.size()) return "";
  for (const std::string& f : forms)
    if (f.find(',') == std::string::npos && namesalone(names, index, f)) return f;
  for (const std::string& f : forms)
    for (const std::string& piece : commafree(f))
      if (namesalone(names, index, piece)) return piece;
  // Named alone by none: then by being first to match, which holds while no port that also
  // matches comes before it. The most particular form first.
  for (auto f = forms.rbegin(); f != forms.rend(); ++f)
    for (const std::string& piece : commafree(*f))
      if (!piece.empty() && matchport(names, piece) == index) return piece;
  return "";
}

}  // namespace platform
