#pragma once
// A fresh picture of 100 megapixels is 400 MiB that the system must map and clear page by page
// when the decoder first writes it, which costs about half as long again as the decoding. A
// helper thread has the system map the pages ahead of the decoder, which fills the rows from the
// top, so that the two overlap. It never touches the pixels itself.

#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <thread>

class PagePrefetcher {
 public:
  PagePrefetcher(uchar* pixels, std::size_t bytes);
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
