// The save lock: a lock on the first byte of the data file, held by its open
// file description, beside the whole-file lock that keeps writers apart. A
// writer holds it alone while a save or a rollback is written; readers share
// it while they read, so that they never see a save half-written and never
// need to lock a running qlkp out.
#pragma once

#include "phonebook/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

enum class SaveLockKind { SHARED, EXCLUSIVE };

enum class SaveLockTaken {
    TAKEN,
    BUSY,         // still held by another after the wait
    UNSUPPORTED,  // the file system keeps no such locks
    FAILED,       // another error, in errno
};

// Takes the save lock on the open data file fd, waiting up to
// SAVE_LOCK_WAIT_MS while another holds it in a way that excludes this one.
SaveLockTaken take_save_lock(const SystemCalls& system, int fd, SaveLockKind kind);
void let_go_save_lock(const SystemCalls& system, int fd);

// How long a save waits for readers to finish, or a reader for a save.
inline constexpr int SAVE_LOCK_WAIT_MS = 5000;

// The exclusive save lock for the length of a scope: taken on creation
// (where the file system keeps no such locks, a writer, alone under the
// whole-file lock, goes ahead without it), let go at the end.
class ExclusiveSaveLock {
public:
    ExclusiveSaveLock(const SystemCalls& system, int fd);
    ~ExclusiveSaveLock();
    ExclusiveSaveLock(const ExclusiveSaveLock&) = delete;
    ExclusiveSaveLock& operator=(const ExclusiveSaveLock&) = delete;

    // Why the lock could not be had; success when it is held or not needed.
    const Outcome& outcome() const { return outcome_; }

private:
    const SystemCalls& system_;
    int fd_;
    bool held_ = false;
    Outcome outcome_;
};

}  // namespace qlkp::phonebook
