// The reset messages of the synthesiser standards, whole from F0 to F7, with device number
// 0x10 where they carry one: the one table of what the program sends to reset a synthesiser
// and of what the file reader recognises as a reset.
#pragma once

#include <cstdint>

struct ResetMessage {
  uint16_t length;
  uint8_t bytes[11];
};

// Rows of resetmessages. The first three follow the standards' encoding (GM 0, GS 1, XG 2),
// so a standard's number is the row of its reset.
enum : uint16_t { RESET_GM = 0, RESET_GS = 1, RESET_XG = 2, RESET_GS7F = 3 };

inline constexpr ResetMessage resetmessages[] = {
    {6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},                                // GM System On
    {11, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},  // GS Reset
    {9, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},              // XG System On
    {11, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}},  // GS, data 7F
};
