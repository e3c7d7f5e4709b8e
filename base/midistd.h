// The synthesiser standards a channel's voice is named under, numbered as the settings file
// keeps them and the reset table (midi/resets.h) orders its rows.
#pragma once

#include <cstdint>

inline constexpr int16_t GM = 0, GS = 1, XG = 2;
