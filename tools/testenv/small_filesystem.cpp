/*
 * Mounts a tmpfs for the lifetime of an object; failure is kept as text rather than thrown, so
 * callers have to check mounted().
 */
#include "small_filesystem.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testenv {

SmallFilesystem::SmallFilesystem(const std::string& path, const std::string& size) : path_(path)
{
    const std::string options = "size=" + size;
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_)
        error_ = "cannot mount a " + size + " tmpfs on " + path_ + " (" + std::strerror(errno) + "); it needs root";
}

SmallFilesystem::~SmallFilesystem()
{
    // MNT_DETACH works even while files there are still open, where a plain unmount fails as busy.
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace testenv
