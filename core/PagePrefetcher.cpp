#include "core/PagePrefetcher.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/Os.h"

PagePrefetcher::PagePrefetcher(uchar* pixels, std::size_t bytes) {
  constexpr std::size_t kWorthAThread = std::size_t{64} << 20;
  if (bytes < kWorthAThread || !CanPrefaultPages()) return;
  const auto page = static_cast<std::uintptr_t>(MemoryPageSize());
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(pixels) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(pixels) + bytes) & ~(page - 1);
  try {
    thread_ = std::thread([this, begin, end] {
      constexpr std::uintptr_t kStep = std::uintptr_t{8} << 20;
      for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed);
           at += kStep) {
        // Fails on kernels before 5.14; the decoder's own writes then map the pages.
        if (!PrefaultPagesForWrite(reinterpret_cast<void*>(at), std::min(kStep, end - at))) break;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the decoder maps the pages as it writes them.
  }
}

PagePrefetcher::~PagePrefetcher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}
