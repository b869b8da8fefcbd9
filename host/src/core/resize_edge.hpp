#pragma once
// Without decorations there is no frame to grab, so a thin band along the window's edges
// resizes it. Which band a point is on is plain geometry.
#include <optional>

namespace corvane {

// The eight edges and corners, in the order GDK numbers them (GdkWindowEdge).
enum class window_edge { north_west, north, north_east, west, east, south_west, south, south_east };

// Width of the band along the edges that resizes the window.
inline constexpr int kResizeBand = 5;

// The band the point (x, y) of a `width` × `height` window lies on; none inside. Corners
// win over sides.
std::optional<window_edge> resize_edge_at(double x, double y, int width, int height, int band = kResizeBand);

}  // namespace corvane
