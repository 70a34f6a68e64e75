#include "core/PictureInBackground.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/JpegDcPicture.h"
#include "core/Os.h"

// A first view larger than this (64 MiB of pixels) would not come much sooner than the whole.
constexpr std::int64_t kMaxFirstViewPixels = std::int64_t{1} << 24;

namespace {

int DcPictureThreads(int asked) {
  if (asked > 0) return std::min(asked, 64);
  return std::clamp(UsableCores(), 1, 16);
}

// Whether a part is the whole picture, as the DC picture is: it then serves every view.
bool CoversThePicture(const JpegPart& part) {
  return part.origin == QPoint(0, 0) &&
         std::int64_t{part.image.width()} * part.scale >= part.picture.width() &&
         std::int64_t{part.image.height()} * part.scale >= part.picture.height();
}

// A progressive file's first scan at 1/8. Read by hand it needs none of the decoder's memory
// for the later scans, which libjpeg sets aside and clears first; libjpeg reads the first
// scans that are not every component's DC.
JpegPart FirstScanOf(const QByteArray& bytes, int threads) {
  try {
    return DecodeJpegDcFirstScan(bytes, kMaxPicturePixels, kMaxFirstViewPixels, threads);
  } catch (const PictureError&) {
  }
  return DecodeJpegFirstScan(bytes, kMaxPicturePixels, kMaxFirstViewPixels);
}

}  // namespace

void Picture::Settle() const {
  if (background_ && !background_->taken_) background_->TakeInto(*this);
}

PictureInBackground::PictureInBackground(const QByteArray& bytes, BackgroundDecodeRequest request,
                                         std::function<void(Picture&)> load)
    : bytes_(bytes), request_(std::move(request)), load_(std::move(load)) {}

PictureInBackground::~PictureInBackground() {
  JoinPartWorker();
  if (worker_.joinable()) worker_.join();
}

void PictureInBackground::JoinPartWorker() {
  if (partWorker_.joinable()) partWorker_.join();
}

bool PictureInBackground::StartLatePart(QRect wanted, int scale, std::function<JpegPart()> decode) {
  // A part drawn already has been joined; one never drawn is replaced.
  JoinPartWorker();
  latePart_.reset();
  latePartDone_.store(false, std::memory_order_relaxed);
  latePartStarted_ = true;
  lateWanted_ = wanted;
  lateScale_ = scale;
  try {
    partWorker_ = std::thread([this, decode = std::move(decode)] {
      try {
        latePart_ = decode();
      } catch (const PictureError&) {
        latePart_.reset();
      } catch (const std::bad_alloc&) {
        latePart_.reset();
      }
      latePartDone_.store(true, std::memory_order_release);
      request_.partDecoded();
    });
  } catch (const std::system_error&) {
    latePartStarted_ = false;  // no thread to spare
    return false;
  }
  return true;
}

bool PictureInBackground::Start(Picture& picture, const QByteArray& bytes,
                                BackgroundDecodeRequest request,
                                std::function<void(Picture&)> load) {
  if (DecoderForContent(bytes) != PictureCodec::Jpeg) return false;
  std::optional<JpegPart> coarse;
  bool firstScanLate = false;
  QSize size;
  try {
    // The first row of blocks at 1/8: the header, the tables and the start of the data. Past
    // them a baseline JPEG meets nothing but warnings, which the decoder repairs, and memory.
    try {
      size = DecodeJpegPart(bytes, QRect(0, 0, 1, 1), 8, kMaxPicturePixels, 64).picture;
    } catch (const PictureError&) {
      // No part of a progressive file decodes on its own, but its first scan is a coarse copy
      // of all of it, which serves every first view. Before it shows that scan the decoder
      // sets aside memory for all of them (hundreds of megabytes for a large plan): a worker
      // does that, where someone is there to be told.
      if (request.partDecoded) {
        size = CheckJpegFirstScan(bytes, kMaxPicturePixels, kMaxFirstViewPixels);
        firstScanLate = true;
      } else {
        coarse = FirstScanOf(bytes, DcPictureThreads(request.coarseThreads));
        size = coarse->picture;
      }
    }
    RequirePictureMemory(size.width(), size.height(), AvailableMemory());
  } catch (const PictureError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The old picture goes first, so that it and the new one are never in memory together.
  picture.Clear();
  picture.background_ =
      std::make_unique<PictureInBackground>(bytes, std::move(request), std::move(load));
  picture.background_->pictureSize_ = size;
  PictureInBackground* job = picture.background_.get();
  if (coarse) {
    job->part_ = std::move(coarse);
    job->partIsWhole_ = true;
  }
  if (firstScanLate) {
    job->partIsWhole_ = true;
    job->latePartFirst_ = job->StartLatePart(
        QRect(), 8, [job] { return FirstScanOf(job->bytes_, job->CoarseThreads()); });
  }
  return true;
}

void PictureInBackground::Launch() {
  if (launched_) return;
  launched_ = true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    Run();  // no thread to spare: the decode runs here and now
  }
}

void PictureInBackground::Run() {
  // A progressive file's first scan and its whole decode each set aside the decoder's memory
  // for every scan of the whole picture: one after the other, never both at once. A picture
  // at 1/8 from its DC coefficients is read on every core, and a large plan's whole decode
  // takes every core too: a part for a first view comes first, rather than take turns with it.
  while (latePartFirst_ && !latePartDone_.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  try {
    load_(result_);
    // The levels of the reduced views are built here too, off the window's thread.
    result_.Pyramid();
  } catch (const std::exception& e) {
    // The picture is left as the failed load left it, as when the load runs at once.
    failure_ = e.what();
  }
  done_.store(true, std::memory_order_release);
  if (request_.decoded) request_.decoded();
}

void PictureInBackground::TakeInto(const Picture& picture) {
  if (!launched_) {
    launched_ = true;
    Run();
  }
  if (worker_.joinable()) worker_.join();
  // The part's worker reads the bytes that go below.
  JoinPartWorker();
  taken_ = true;
  picture.kind_ = result_.kind_;
  picture.image_ = std::move(result_.image_);
  picture.source_ = std::move(result_.source_);
  picture.undecoded_ = std::move(result_.undecoded_);
  picture.pyramid_ = std::move(result_.pyramid_);
  part_.reset();
  bytes_ = QByteArray();
}

int PictureInBackground::CoarseThreads() const { return DcPictureThreads(request_.coarseThreads); }

bool PictureInBackground::Pending(const Picture& picture) {
  return picture.background_ && !picture.background_->taken_;
}

bool PictureInBackground::Running(const Picture& picture) {
  return Pending(picture) && !picture.background_->done_.load(std::memory_order_acquire);
}

void PictureInBackground::EndFirstView(Picture& picture) {
  if (!picture.background_) return;
  picture.background_->firstViewAllowed_ = false;
  picture.background_->Launch();
}

bool PictureInBackground::DrawFirstView(const Picture& picture, Canvas& canvas, int x, int y) {
  PictureInBackground* job = picture.background_.get();
  // A decode that has ended gives the whole picture at no more cost than a part.
  if (!Running(picture)) return false;
  const TRect clip = canvas.ClipRect();
  const QRect wanted = SurfaceInPicture(clip, x, y);
  const int scale =
      PartScaleFor(QSize(clip.right - clip.left, clip.bottom - clip.top), job->request_.control);
  const bool partFits = job->part_ && (job->partIsWhole_ ||
                                       (job->partWanted_ == wanted && job->part_->scale == scale));
  if (!job->firstViewAllowed_) {
    if (!job->standIn_) return false;
    // Standing in: what the first view has, where it fits this view, and nothing else.
    if (partFits) DrawJpegPart(canvas, *job->part_, x, y);
    return true;
  }
  if (job->partFailed_) return false;
  if (job->partIsWhole_) {
    // A first scan still on its worker: nothing of the picture until DrawLatePart.
    if (job->part_) DrawJpegPart(canvas, *job->part_, x, y);
    return true;
  }
  if (!job->part_ || job->partWanted_ != wanted || job->part_->scale != scale) {
    job->part_.reset();
    if (job->latePartStarted_ && job->lateWanted_ == wanted && job->lateScale_ == scale) {
      // Its decode runs on its worker: nothing of the picture until DrawLatePart.
      return true;
    }
    // The decoder reads every byte up to the part's last row, wherever the part begins.
    const std::int64_t height = std::max(1, job->pictureSize_.height());
    const std::int64_t rowsRead = std::clamp<std::int64_t>(wanted.bottom() + 1, 0, height);
    const bool slow = job->bytes_.size() * rowsRead / height > job->request_.quickPartBytes;
    // At 1/8 the whole picture's DC coefficients serve, read on every core while the whole
    // decode waits. Finer, they give a coarse first view of any part, which goes first when it
    // comes at least twice as soon as the sharp part: that costs one pass over the data shared
    // among the threads, the part a pass over the rows down to its last on one thread.
    const int threads = job->CoarseThreads();
    const bool coarse = scale == 8 || rowsRead * threads > 2 * height;
    if (slow && job->request_.partDecoded && !job->latePartStarted_ &&
        job->StartLatePart(wanted, scale, [job, wanted, scale, coarse, threads] {
          if (coarse) {
            // libjpeg reads the kinds of JPEG the DC picture does not.
            try {
              return DecodeJpegDcPicture(job->bytes_, kMaxPicturePixels, kMaxFirstViewPixels,
                                         threads);
            } catch (const PictureError&) {
            }
          }
          return DecodeJpegPart(job->bytes_, wanted, scale, kMaxPicturePixels, kMaxFirstViewPixels);
        })) {
      // The part goes first: see Run.
      if (!job->launched_) job->latePartFirst_ = true;
      return true;
    }
    try {
      job->part_ =
          DecodeJpegPart(job->bytes_, wanted, scale, kMaxPicturePixels, kMaxFirstViewPixels);
      job->partWanted_ = wanted;
    } catch (const PictureError&) {
      job->partFailed_ = true;
    } catch (const std::bad_alloc&) {
      job->partFailed_ = true;
    }
    if (job->partFailed_) return false;  // the whole picture, then, once it is there
  }
  DrawJpegPart(canvas, *job->part_, x, y);
  return true;
}

bool PictureInBackground::LatePartReady(const Picture& picture) {
  const PictureInBackground* job = picture.background_.get();
  return Running(picture) && job->latePartStarted_ &&
         job->latePartDone_.load(std::memory_order_acquire);
}

bool PictureInBackground::LatePartAwaited(const Picture& picture) {
  return Running(picture) && picture.background_->latePartStarted_;
}

void PictureInBackground::DrawLatePart(Picture& picture, const std::function<void()>& redraw) {
  if (!LatePartReady(picture)) return;
  PictureInBackground* job = picture.background_.get();
  job->JoinPartWorker();
  job->latePartStarted_ = false;
  if (!job->latePart_) return;  // the whole picture, then, once it is there
  job->part_ = std::move(job->latePart_);
  job->latePart_.reset();
  job->partWanted_ = job->lateWanted_;
  job->partIsWhole_ = job->partIsWhole_ || CoversThePicture(*job->part_);
  const bool allowed = job->firstViewAllowed_;
  job->firstViewAllowed_ = true;
  redraw();
  job->firstViewAllowed_ = allowed;
}

void PictureInBackground::DrawStandIn(const Picture& picture, const std::function<void()>& redraw) {
  PictureInBackground* job = Running(picture) ? picture.background_.get() : nullptr;
  if (job == nullptr || job->standIn_) {
    redraw();
    return;
  }
  job->standIn_ = true;
  struct Back {
    PictureInBackground* job;
    ~Back() { job->standIn_ = false; }
  } back{job};
  redraw();
}

PictureInBackground::Outcome PictureInBackground::Finish(Picture& picture) {
  if (!picture.background_) return {};
  picture.Settle();
  Outcome outcome{true, std::move(picture.background_->failure_)};
  picture.background_.reset();
  return outcome;
}
