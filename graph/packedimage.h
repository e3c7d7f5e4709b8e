// Packed images: run-list images that store only the runs of pixels to be drawn, drawn by
// Surface::drawimage with the surface's g_op and key colour.
#pragma once

#include <cstdint>

#include "graph/surface.h"

// A packed image record, 16-bit little-endian words throughout. The header is followed by the
// row table, bottom - top + 1 words, one per row from top to bottom: the byte offset of that
// row's run list from the start of the record, or 0 for an empty row. Run lists and pixel
// bytes may lie anywhere after it; a run's last pixel byte may be the record's last byte.
struct PackedImage {
  uint16_t size;   // of the whole record, in bytes
  int16_t left;    // first and last column: only an empty image (left > right) is told by them
  int16_t top;     // first and last row, relative to the drawing position
  int16_t right;
  int16_t bottom;
};

// One run of a run list; a run whose srcofs is 0 ends the list.
struct ImageRun {
  uint16_t srcofs;  // of the pixel bytes, from the start of the record
  uint16_t srclen;
  int16_t dstofs;   // column of the first pixel, relative to the drawing position
};
