#pragma once
// Screen geometry shared by recognition and the platform layer: plain integers in physical
// screen pixels, nothing else included, so that the Windows files need only the Windows API.

namespace lanzhou::recognition {

// Integer screen rectangle; right and bottom are exclusive edges.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

}  // namespace lanzhou::recognition
