// What the tests of replacing files need from the system: a disk that fills
// up on demand, and an owner other than the default that the user may give
// a file.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace testing_support {

// Writes to regular files past `bytes` fail with EFBIG while it lives
// (SIGXFSZ ignored, so the process is not killed for trying).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

struct Owner {
  uid_t user;
  gid_t group;
};

// An owner other than the one new files get that this process may give a
// file: for root "nobody", for anyone else themselves with another of
// their groups; none for a user of a single group.
inline std::optional<Owner> OtherOwnerWeMaySet() {
  if (::geteuid() == 0) return Owner{65534, 65534};
  std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(
      ::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t group : groups) {
    if (group != ::getegid()) return Owner{::geteuid(), group};
  }
  return std::nullopt;
}

}  // namespace testing_support
