// faultfs's calls on libfuse's low-level API. Each is counted, failed when
// a rule says so, and otherwise does the same call on the source; its reply
// goes out at once or, when its op is delayed, through the ReplyQueue.
// main() sets the state below before the session starts and leaves it
// alone while the session runs.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <atomic>
#include <string>

#include "fault_options.h"
#include "reply_queue.h"

namespace faultfs {

extern Options g_options;
extern std::string g_source;  // absolute, no trailing '/' ("" for the root directory)
extern int g_source_fd;
extern ReplyQueue* g_replies;  // while the session runs, when calls are delayed
extern std::atomic<unsigned long long> g_counts[kOpCount];

fuse_lowlevel_ops passthrough_operations();

}  // namespace faultfs
