#include "launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

void RecordingLauncher::open(const std::string& url, Callback done) {
    // One write with O_APPEND keeps lines whole even when several hosts share the file.
    const std::string line = url + "\n";
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return done(fail(std::string("cannot open the launcher file: ") + std::strerror(errno)));
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int write_errno = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        return done(fail(std::string("cannot write the launcher file: ") + std::strerror(write_errno)));
    done(Ok{});
}

}  // namespace qv
