#pragma once
// The calls that only some systems offer, each with a fallback that the callers already cope
// with, so that the rest of core builds anywhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the system can still give this process, in bytes: the memory it calls available plus free
// swap, held to the address-space limit; none when it cannot tell.
std::optional<std::int64_t> AvailableMemory();

// A new file in `folder` that has no name yet, open for writing; if the program dies before the
// file gets one, nothing is left behind. Returns -1 with errno set otherwise: EOPNOTSUPP, EISDIR
// or EINVAL where the system or the file system has no such files.
int OpenUnnamedFile(const std::string& folder);
// Gives the file that OpenUnnamedFile opened as `fd` the path `name`. Returns false with errno
// set otherwise (EEXIST: the name is taken).
bool NameUnnamedFile(int fd, const std::string& name);

// The processor cores this process may run on (its affinity, where the system has one; at
// least 1): what work split among threads is split by.
int UsableCores();

// Whether PrefaultPagesForWrite can work here at all; where it cannot, nobody should start a
// thread to call it.
bool CanPrefaultPages();
std::size_t MemoryPageSize();
// Has the system map and clear the whole pages of [at, at + bytes) for writing without touching
// them. Returns false when it cannot (kernels before 5.14); the first writes then map them.
bool PrefaultPagesForWrite(void* at, std::size_t bytes);
