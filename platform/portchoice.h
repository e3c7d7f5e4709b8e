// The ports chosen on the ports page, kept in a small file of their own beside the settings
// file ("keyrelay.cfg" keeps them in "keyrelay.ports"), whose format stays as it is. The file
// holds one link description; it is what the MPU-401's link opens at the next start when
// KEYRELAY_MPU names nothing.
#pragma once

#include <string>

namespace platform {

// The settings file the run uses, whose name the ports file's is made from.
void portchoicebeside(const std::string& settings);
// The file's name, "" before portchoicebeside.
std::string portchoicefile();
// The description kept, "" when there is none (no file, or not one the file's form has); a
// file that cannot be read as one is said so in one line.
std::string keptportchoice();
// Keeps description; false with the reason in why.
bool keepportchoice(const std::string& description, std::string& why);

}  // namespace platform
