// A real filesystem of a few KiB, so a test can fill a disk for real.
#pragma once

#include <string>

namespace testenv {

// Mounts a tmpfs of `size` (mount's notation, "64k") on the empty folder
// `path` and unmounts it at destruction. Mounting needs root
// (CAP_SYS_ADMIN), which the CI machines have.
class SmallFilesystem {
public:
    SmallFilesystem(const std::string& path, const std::string& size);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    // Why mounting failed, for the test's skip or failure message.
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace testenv
