#include "runtime/xattr_value.h"

#include <pthread.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <utility>

namespace tavrik {
namespace {

// Large enough for every DOS value we know of in one call; a longer one
// costs a second call for its size and a third for its bytes.
constexpr std::size_t kFirstTry = 256;
// The value may grow between asking its size and reading it.
constexpr int kAttempts = 4;

// `get(buffer, size)` is getxattr or fgetxattr bound to the file and name.
// Throws std::bad_alloc when the value cannot be held.
// The calling thread's buffer for values. Plain thread-locals, freed when
// the thread ends through a key of its own: a thread-local with a
// destructor would have to be registered when first used, which aborts the
// process where memory is short.
thread_local char* buffer_data = nullptr;
thread_local std::size_t buffer_size = 0;

pthread_key_t buffer_key;
pthread_once_t buffer_key_once = PTHREAD_ONCE_INIT;

void make_buffer_key() noexcept {
    ::pthread_key_create(&buffer_key, [](void* buffer) { delete[] static_cast<char*>(buffer); });
}

void grow_buffer(std::size_t size) {
    char* const grown = new char[size];
    delete[] buffer_data;
    buffer_data = grown;
    buffer_size = size;
    ::pthread_once(&buffer_key_once, make_buffer_key);
    ::pthread_setspecific(buffer_key, grown);  // should it fail, the buffer outlives its thread
}

template <typename Get>
std::optional<std::string_view> read_whole(Get get, int& error) {
    error = 0;
    if (buffer_size < kFirstTry) grow_buffer(kFirstTry);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t got = get(buffer_data, buffer_size);
        if (got >= 0) return std::string_view(buffer_data, static_cast<std::size_t>(got));
        if (errno != ERANGE) break;
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0) break;
        grow_buffer(static_cast<std::size_t>(needed) + kFirstTry);
    }
    if (errno != ERANGE && !is_no_value_error(errno)) error = errno;
    return std::nullopt;
}

// A value we cannot hold says nothing.
template <typename Get>
std::optional<std::string_view> read_or_nothing(Get get) noexcept {
    int ignored = 0;
    try {
        return read_whole(get, ignored);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

void free_xattr_buffer() noexcept {
    if (buffer_data == nullptr) return;
    ::pthread_setspecific(buffer_key, nullptr);
    delete[] std::exchange(buffer_data, nullptr);
    buffer_size = 0;
}

bool is_no_value_error(int err) noexcept {
    return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP || err == EACCES || err == EPERM;
}

std::optional<std::string_view> read_xattr(const char* path, const char* name, int& error) {
    return read_whole([path, name](char* data, std::size_t size) { return ::getxattr(path, name, data, size); }, error);
}

std::optional<std::string_view> read_xattr(const char* path, const char* name) noexcept {
    return read_or_nothing([path, name](char* data, std::size_t size) { return ::getxattr(path, name, data, size); });
}

std::optional<std::string_view> read_xattr_fd(int fd, const char* name) noexcept {
    return read_or_nothing([fd, name](char* data, std::size_t size) { return ::fgetxattr(fd, name, data, size); });
}

}  // namespace tavrik
