// Where a window kept above the others is shown so that it does not cover the app's other windows.
//
//   Rect place = quillory::shell::clear_place({940, 90, 380, 300}, {{0, 0, 1120, 740}}, {0, 0, 1920, 1080});
//   // {1128, 90, 380, 300}: beside the main window, at the same height
#pragma once

#include <vector>

namespace quillory::shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// The overlap of two rectangles, in square pixels.
long long overlap_area(const Rect& a, const Rect& b);

// `wanted` itself when it covers none of `others`; otherwise the first clear place beside one of
// them (right, left, below, above, a small gap apart, moved inside the work area); when none is
// clear, the place among those and the work area's bottom corners that covers the least of them,
// the bottom corners first: the windows' controls sit at their top.
Rect clear_place(const Rect& wanted, const std::vector<Rect>& others, const Rect& work_area);

}  // namespace quillory::shell
