#pragma once
// A triangle list's triangles as the model file's strip packets.

#include <vector>

#include "formats/model/model_writer.h"

// The list's corners, three per triangle as a list group stores them, as strip packets through
// meshoptimizer's stripifier: the same triangles, wound the same way, every packet within the
// format's limits (255 strips, 255 units of bytes, strips of at most 254 corners).
std::vector<WriterPacket> stripPackets(const std::vector<WriterCorner>& list);
