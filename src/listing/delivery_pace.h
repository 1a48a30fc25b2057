// How the window takes a walk's lines, and how far the walk may run ahead of
// it. The figures depend on each other, so they stand together.
#pragma once

#include <chrono>
#include <cstddef>

namespace tavrik::delivery_pace {

// A turn of the window's event loop hands the memo lines for at most this
// long, so that no input or repaint waits longer than a frame (16 ms at
// 60 Hz) whatever the walk's speed. The memo takes some 20,000 lines a
// millisecond, so one turn can take tens of thousands.
inline constexpr std::chrono::milliseconds kSliceBudget{5};

// Once the memo has caught up, the next lines wait at most this long: a
// frame, so the memo follows the walk and repaints once per frame.
inline constexpr std::chrono::milliseconds kInterval{16};

// A local walk with workers makes up to about 4 lines a microsecond; in one
// interval that is some 64,000 lines. The walk pauses when twice that many
// are pending, so a memo that keeps up never holds it back, and what is in
// flight stays a few MB.
inline constexpr std::size_t kWalkLinesPerMs = 4000;
inline constexpr std::size_t kMaxPendingLines = 2 * kWalkLinesPerMs * static_cast<std::size_t>(kInterval.count());

}  // namespace tavrik::delivery_pace
