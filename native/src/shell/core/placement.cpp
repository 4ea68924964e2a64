// Where a window kept above the others is shown so that it does not cover the app's other windows.
#include "shell/core/placement.hpp"

#include <algorithm>

namespace quillory::shell {
namespace {

constexpr int kGap = 8;

// Each other window's overlap is added separately, so a region where two others overlap each other
// counts twice.
long long covered(const Rect& place, const std::vector<Rect>& others) {
  long long area = 0;
  for (const Rect& other : others) area += overlap_area(place, other);
  return area;
}

// Moved the least that brings it inside; a window larger than the area keeps its top left inside.
Rect inside(Rect place, const Rect& area) {
  // Example with area {0,0,1920,1080}: x 1700 and width 380 give min(1700, 1540) = 1540; width
  // 2000 gives min(x, -80), and max then lifts it to 0.
  place.x = std::max(area.x, std::min(place.x, area.x + area.width - place.width));
  place.y = std::max(area.y, std::min(place.y, area.y + area.height - place.height));
  return place;
}

bool fits(const Rect& place, const Rect& area) {
  return place.x >= area.x && place.y >= area.y && place.x + place.width <= area.x + area.width &&
         place.y + place.height <= area.y + area.height;
}

// Four candidates per other window, in the order right, left, below and above, each keeping
// `wanted`'s size and its coordinate along the shared edge.
std::vector<Rect> beside(const Rect& wanted, const std::vector<Rect>& others) {
  std::vector<Rect> places;
  for (const Rect& other : others) {
    // Header example: other {0,0,1120,740} and wanted {940,90,380,300} give {1128,90,380,300}.
    places.push_back({other.x + other.width + kGap, wanted.y, wanted.width, wanted.height});
    places.push_back({other.x - kGap - wanted.width, wanted.y, wanted.width, wanted.height});
    places.push_back({wanted.x, other.y + other.height + kGap, wanted.width, wanted.height});
    places.push_back({wanted.x, other.y - kGap - wanted.height, wanted.width, wanted.height});
  }
  return places;
}

}  // namespace

long long overlap_area(const Rect& a, const Rect& b) {
  // A zero or negative span means the rectangles only touch or lie apart, so the result is 0.
  const long long width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

Rect clear_place(const Rect& wanted, const std::vector<Rect>& others, const Rect& work_area) {
  if (covered(wanted, others) == 0) return wanted;
  const std::vector<Rect> sides = beside(wanted, others);
  for (const Rect& place : sides) {
    if (fits(place, work_area) && covered(place, others) == 0) return place;
  }
  // The work area's bottom right and bottom left corners for `wanted`'s size.
  const int right = work_area.x + work_area.width - wanted.width;
  const int bottom = work_area.y + work_area.height - wanted.height;
  std::vector<Rect> fallbacks{{right, bottom, wanted.width, wanted.height},
                              {work_area.x, bottom, wanted.width, wanted.height}};
  for (const Rect& place : sides) fallbacks.push_back(inside(place, work_area));
  fallbacks.push_back(inside(wanted, work_area));
  // `min_element` keeps the first of equal minima, so ties go to bottom right, then bottom left,
  // then the sides in order, then `wanted` moved inside.
  return *std::min_element(fallbacks.begin(), fallbacks.end(), [&](const Rect& a, const Rect& b) {
    return covered(a, others) < covered(b, others);
  });
}

}  // namespace quillory::shell
