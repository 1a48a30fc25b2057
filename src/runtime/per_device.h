// A value decided once per device and remembered for one walk (a device
// number may name another file system once the first is unmounted, so
// nothing outlives the walk). Safe to use from several threads.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <utility>
#include <vector>

namespace tavrik {

template <typename T>
class PerDevice {
public:
    // The value of `device`: `decide()` on the first call for it.
    template <typename Decide>
    T of(dev_t device, Decide decide) {
        std::lock_guard lock(mutex_);
        for (const auto& [known_device, value] : known_) {
            if (known_device == device) return value;
        }
        const T value = decide();
        known_.emplace_back(device, value);
        return value;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<dev_t, T>> known_;
};

}  // namespace tavrik
