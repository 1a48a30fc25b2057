// A walk on a thread of its own whose lines the calling thread takes in large
// chunks while the walk goes on, so that a slow consumer (the window's memo)
// and the walk overlap instead of running one after the other.
//
// The calling thread stays inside the call for the whole walk, sleeping on a
// condition variable whenever it has nothing to take: no event processing, no
// spinning. The walking thread touches nothing of the caller's but the lines
// it hands over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "listing/walk.h"

namespace tavrik {

class LineSink;

// Takes the lines made since its last call, in walk order, on the calling
// thread; it may move them out. An exception thrown here stops the producer
// and leaves stream_lines once the producer's thread has ended.
using LineChunkTaker = std::function<void(std::vector<std::string>& lines)>;

// Runs `produce` on a thread of its own with a sink whose lines reach `take`
// on the calling thread, each exactly once and in order. Returns when the
// producer has ended and every line has been taken. An exception that ends
// `produce` is rethrown here after every line it made before it was taken.
// The producer's thread has ended by the time this returns or throws.
void stream_lines(const std::function<void(LineSink&)>& produce, const LineChunkTaker& take);

// walk_tree from `root` through stream_lines: the walk runs on its own
// thread, its lines reach `take` on this one (the last line taken is the
// last line made). The walk's failure reports (on_read_failure) are made on
// the walk's thread.
void walk_in_background(const std::string& root, const WalkOptions& options, const LineChunkTaker& take);

}  // namespace tavrik
