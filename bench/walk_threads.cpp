// The listing file of tavrik-list -o, with a given number of walk threads,
// for the lister's benchmark: 1 is the walk without workers, to compare
// with and to check that the workers change no byte of the output.
//
// Usage: walk_threads THREADS STATES FILE ROOT
//   THREADS  threads in all (1: none besides the walking one; 0: the default)
//   STATES   the six filter states, as tavrik-list -a takes them
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "listing/attr_filter.h"
#include "listing/listing_commands.h"
#include "listing/walk.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: walk_threads THREADS STATES FILE ROOT\n");
        return 2;
    }
    const auto states = tavrik::parse_filter_states(argv[2]);
    if (!states) {
        std::fprintf(stderr, "walk_threads: bad STATES %s\n", argv[2]);
        return 2;
    }
    tavrik::WalkOptions options;
    options.masks = tavrik::masks_from_states(*states);
    options.threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    // Named as tavrik-list names them, so that a difference between two
    // walks can be told from a folder that failed to read in one of them.
    int status = 0;
    options.on_read_failure = [&status](const tavrik::ReadFailure& failure) {
        std::fprintf(stderr, "walk_threads: %s: errno %d\n", failure.path.c_str(), failure.error);
        status = 1;
    };
    try {
        tavrik::save_listing(argv[3], argv[4], options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "walk_threads: %s\n", error.what());
        return 1;
    }
    return status;
}
