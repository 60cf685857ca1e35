#pragma once

namespace toolkit {

// A rectangle of the screen, in the toolkit's coordinates.
struct TScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where a window laid out as `window` goes in `workArea`: where it was laid
// out if it fits there, otherwise moved in just far enough; a window larger
// than the work area keeps its top-left corner in it.
TScreenRect KeptInside(const TScreenRect& window, const TScreenRect& workArea);

} // namespace toolkit
