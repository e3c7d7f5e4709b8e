// How in= and out= choose an existing port: by a part of the name the sequencer lists it by, the
// first name that contains the text. The port list picks texts that this same rule resolves
// back to the one port they stand for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

bool namematches(const std::string& name, const std::string& part);
// The index of the first name that part matches, names.size() for none.
size_t matchport(const std::vector<std::string>& names, const std::string& part);

// The name of an ALSA sequencer port: "CLIENT:PORT C:P".
std::string alsaportname(const std::string& client, const std::string& port, int clientid,
                         int portid);

// A text for in= or out= that matches names[index] and no other name, tried in the order of
// the forms given and, for a form with commas (which separate the link's options), its
// comma-free pieces, longest first; failing that, a text this port is the first to match.
// Empty when no text resolves to it.
std::string nametext(const std::vector<std::string>& names, size_t index,
                     const std::vector<std::string>& forms);

}  // namespace platform
