#include "toolkit/Placement.h"

#include <algorithm>

namespace toolkit {
namespace {

// The start of a span of `length` at `start`, moved into [`from`, `from` +
// `room`), its beginning first.
int KeptInside(int start, int length, int from, int room)
{
    return std::max(std::min(start, from + room - length), from);
}

} // namespace

TScreenRect KeptInside(const TScreenRect& window, const TScreenRect& workArea)
{
    TScreenRect placed = window;
    placed.left = KeptInside(window.left, window.width, workArea.left, workArea.width);
    placed.top = KeptInside(window.top, window.height, workArea.top, workArea.height);
    return placed;
}

} // namespace toolkit
