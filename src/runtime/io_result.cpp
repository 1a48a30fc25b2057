#include "runtime/io_result.h"

#include "runtime/error_codes.h"
#include "runtime/exceptions.h"

namespace tavrik {
namespace {

// One pending code per thread: a failing operation leaves it for the check
// that follows on the same thread.
thread_local int g_pending_io_code = 0;

}  // namespace

int pending_io_code() noexcept { return g_pending_io_code; }

void set_pending_io_code(int code) noexcept { g_pending_io_code = code; }

int take_io_result() noexcept {
    const int code = g_pending_io_code;
    g_pending_io_code = 0;
    return code;
}

void throw_in_out_error(int code) { throw EInOutError(in_out_error_message(code), code); }

void io_check() {
    const int code = take_io_result();
    if (code != error_code::kNone) throw_in_out_error(code);
}

}  // namespace tavrik
