/*
 * Asks Linux about memory, pages and cores, and elsewhere gives portable or fixed answers that
 * report the feature as absent. The descriptor from OpenUnnamedFile goes to NameUnnamedFile when
 * the file is to appear under a path. Nothing is remembered between calls.
 */
#include "core/Os.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

#if defined(__linux__)

std::optional<std::int64_t> AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  std::string unit;
  std::optional<std::int64_t> available;
  std::int64_t swapFree = 0;
  // The loop ends soon after a line without a unit, as the HugePages counts are; MemAvailable and
  // SwapFree stand before those.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") available = kib * 1024;
    if (key == "SwapFree:") swapFree = kib * 1024;
  }
  if (!available) return std::nullopt;
  std::int64_t bytes = *available + swapFree;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<std::int64_t>(bytes, static_cast<std::int64_t>(limit.rlim_cur));
  }
  return bytes;
}

int OpenUnnamedFile(const std::string& folder) {
  // O_EXCL is left out because together with O_TMPFILE it would forbid giving the file a name
  // later.
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool NameUnnamedFile(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The flag makes linkat follow the /proc link to the open file itself. An existing `name` is not
  // replaced.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

#if defined(MADV_POPULATE_WRITE)
bool CanPrefaultPages() { return true; }

bool PrefaultPagesForWrite(void* at, std::size_t bytes) {
  return ::madvise(at, bytes, MADV_POPULATE_WRITE) == 0;
}
#else
bool CanPrefaultPages() { return false; }

bool PrefaultPagesForWrite(void*, std::size_t) { return false; }
#endif

std::size_t MemoryPageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

int UsableCores() {
  // A process held to a few cores (taskset, a container's cpuset) counts those, not the
  // machine's: more threads than that only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails where the kernel's CPU mask is larger than cpu_set_t. The fallback's
  // hardware_concurrency may answer 0, hence the floor of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

#else

std::optional<std::int64_t> AvailableMemory() { return std::nullopt; }

int OpenUnnamedFile(const std::string&) {
  errno = EOPNOTSUPP;
  return -1;
}

bool NameUnnamedFile(int, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}

bool CanPrefaultPages() { return false; }

bool PrefaultPagesForWrite(void*, std::size_t) { return false; }

std::size_t MemoryPageSize() { return 4096; }

int UsableCores() { return static_cast<int>(std::max(1U, std::thread::hardware_concurrency())); }

#endif
