// Taking and letting go of the save lock, with the short wait for its holder.
#include "phonebook/save_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>

#include "phonebook/disk_io.h"

namespace qlkp::phonebook {

namespace {

// The byte the lock covers; any byte would do, as the lock only advises.
constexpr off_t SAVE_LOCK_OFFSET = 0;
// A lock that stays held is tried at waited = 0, 5, and so on to 5000, so 1001 times with 1000
// pauses between, unless signals interrupt.
constexpr int SAVE_LOCK_POLL_MS = 5;

int lock_range(const SystemCalls& system, int fd, short type)
{
    // The empty braces zero l_pid, which the F_OFD commands require; otherwise fcntl fails with
    // EINVAL.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = SAVE_LOCK_OFFSET;
    lock.l_len = 1;
    return system.fcntl(fd, F_OFD_SETLK, &lock);
}

void pause_for_poll()
{
    const timespec pause{0, SAVE_LOCK_POLL_MS * 1000L * 1000L};
    ::nanosleep(&pause, nullptr);
}

}  // namespace

SaveLockTaken take_save_lock(const SystemCalls& system, int fd, SaveLockKind kind)
{
    // fcntl wants fd open for writing for F_WRLCK and for reading for F_RDLCK.
    const short type = kind == SaveLockKind::EXCLUSIVE ? F_WRLCK : F_RDLCK;
    for (int waited = 0;; waited += SAVE_LOCK_POLL_MS) {
        if (lock_range(system, fd, type) == 0) return SaveLockTaken::TAKEN;
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOLCK || errno == ENOSYS || errno == EOPNOTSUPP)
            return SaveLockTaken::UNSUPPORTED;
        // EAGAIN and EACCES both mean that another holder is in the way; only these lead to the
        // wait.
        if (errno != EAGAIN && errno != EACCES) return SaveLockTaken::FAILED;
        // Tested after the try, so even the last pause is followed by one more attempt.
        if (waited >= SAVE_LOCK_WAIT_MS) return SaveLockTaken::BUSY;
        pause_for_poll();
    }
}

void let_go_save_lock(const SystemCalls& system, int fd) { lock_range(system, fd, F_UNLCK); }

ExclusiveSaveLock::ExclusiveSaveLock(const SystemCalls& system, int fd) : system_(system), fd_(fd)
{
    switch (take_save_lock(system_, fd_, SaveLockKind::EXCLUSIVE)) {
    case SaveLockTaken::TAKEN: held_ = true; break;
    case SaveLockTaken::UNSUPPORTED: break;
    case SaveLockTaken::BUSY:
        outcome_ = failure("another program is reading the phone book; nothing was written, try again");
        break;
    case SaveLockTaken::FAILED: outcome_ = failure("cannot lock the phone book: " + system_reason(errno)); break;
    }
}

ExclusiveSaveLock::~ExclusiveSaveLock()
{
    // Without held_, this could drop a lock that the same open file description took elsewhere.
    if (held_) let_go_save_lock(system_, fd_);
}

}  // namespace qlkp::phonebook
