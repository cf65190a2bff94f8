#pragma once
#include <cstdint>

struct ImDrawData;

namespace orvale {

// A cheap fingerprint of a finished frame's draw lists: equal fingerprints draw the same picture
// (same vertices, indices, clip rectangles and textures at the same display size).
uint64_t draw_data_fingerprint(const ImDrawData& draw_data);

// The frame asks the renderer to create or update a texture (new glyphs): it must be rendered
// even when its draw lists look like the last one's.
bool textures_pending(const ImDrawData& draw_data);

}  // namespace orvale
