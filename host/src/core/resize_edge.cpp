/*
 * Tests a point against four edge bands and combines them into a side or corner.
 */
#include "core/resize_edge.hpp"

namespace corvane {

std::optional<window_edge> resize_edge_at(double x, double y, int width, int height, int band) {
  // At width 800 and band 5, x = 4.9 is left and x = 795 is right.
  bool left = x < band, right = x >= width - band;
  bool top = y < band, bottom = y >= height - band;
  if (top && left) return window_edge::north_west;
  if (top && right) return window_edge::north_east;
  if (bottom && left) return window_edge::south_west;
  if (bottom && right) return window_edge::south_east;
  if (top) return window_edge::north;
  if (bottom) return window_edge::south;
  if (left) return window_edge::west;
  if (right) return window_edge::east;
  return std::nullopt;
}

}  // namespace corvane
