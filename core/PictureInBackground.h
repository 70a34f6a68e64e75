#pragma once
// Opening a large JPEG without making the user wait for all of it: the picture is decoded whole
// on a worker thread, by the very decoder a plain open uses, while the redraws of the open show
// the part of it that the view needs, decoded quickly on its own (JpegPreview.h). Every other
// use of the picture (each accessor of Picture) waits for the whole decode and takes its
// outcome, so nothing but those first redraws ever sees less than the whole picture.

#include <QByteArray>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/Canvas.h"
#include "core/JpegPreview.h"
#include "core/Picture.h"

// What a window that opens a picture in the background tells the decode.
struct BackgroundDecodeRequest {
  // The control that shows the drawing surface: the first view need not be finer than it.
  QSize control;
  // Called on the worker thread once the decode has ended, whatever its outcome. It may only
  // pass the news on to the receiver's own thread, and the receiver must take the outcome
  // (Finish) before it goes away.
  std::function<void()> decoded;
  // Called on a worker thread once a part of a first view that was too slow to decode on the
  // spot has been decoded there (see DrawFirstView); like `decoded` it may only pass the news
  // on. Without it every part is decoded on the spot.
  std::function<void()> partDecoded;
  // A part whose decode has to read more of the file than this (everything up to its last row)
  // is decoded on a worker, so that no first view keeps the caller waiting long.
  std::int64_t quickPartBytes = std::int64_t{1} << 20;
  // The threads that read the whole picture at 1/8 from its DC coefficients, for a first view
  // at that scale or one that would take far longer to decode sharp; 0 for one per core.
  int coarseThreads = 0;
};

class PictureInBackground {
 public:
  // What a finished decode left behind.
  struct Outcome {
    // There was a decode to finish.
    bool ended = false;
    // Why the picture could not be loaded, in the words of the load; the picture is then what
    // the failed load left.
    std::optional<std::string> failure;
  };

  // Sets `picture` up to be loaded in the background by `load` (which may throw), the old
  // picture going first; `bytes` are the file, for the first view. The worker starts when the
  // first view ends (EndFirstView), so that the first view has the processor to itself; a use
  // of the picture before that loads it on the spot. Only a JPEG whose first rows decode and
  // whose whole picture the memory can hold goes to the background, so that a picture that
  // cannot be opened is found out at once, as always; for anything else this returns false and
  // leaves `picture` alone, to be loaded at once. A progressive JPEG shows its first scan, at
  // 1/8, in every first view.
  static bool Start(Picture& picture, const QByteArray& bytes, BackgroundDecodeRequest request,
                    std::function<void(Picture&)> load);
  // Whether `picture` still waits for a decode that has not been taken into it.
  static bool Pending(const Picture& picture);
  // Whether that decode is still running.
  static bool Running(const Picture& picture);
  // From now on `picture` is never drawn from a part: every use waits for the whole, which
  // the worker now decodes.
  static void EndFirstView(Picture& picture);
  // While the first view is allowed and the decode still runs, draws the part of the picture
  // that falls on `canvas`, with the picture's top-left corner at (x, y), and returns true.
  // Returns false when the picture is to be drawn as it is (waiting for it, if need be). A part
  // too slow to decode on the spot (quickPartBytes) is decoded on a worker thread instead, when
  // the request says whom to tell (partDecoded): until then the first view draws nothing of the
  // picture, and returns true.
  static bool DrawFirstView(const Picture& picture, Canvas& canvas, int x, int y);
  // Whether a part decoded on a worker for a first view is there to be drawn, while the whole
  // decode still runs.
  static bool LatePartReady(const Picture& picture);
  // Whether a first view waits for such a part, decoded or not, while the whole decode runs.
  static bool LatePartAwaited(const Picture& picture);
  // Runs `redraw` with DrawFirstView standing in for the picture while its whole decode runs
  // after the first view: it draws the part the first view has where that part fits, or
  // nothing of the picture, and never waits. For a redraw that is drawn again once the whole
  // picture is there; anything else waits for the whole picture as ever.
  static void DrawStandIn(const Picture& picture, const std::function<void()>& redraw);
  // Runs `redraw` with the first view allowed once more, so that the first view that waited
  // for its part draws it, and ends the first view again. Nothing when no part is ready.
  static void DrawLatePart(Picture& picture, const std::function<void()>& redraw);
  // Waits for the decode, takes its outcome into `picture` if that has not happened yet, and
  // forgets the decode.
  static Outcome Finish(Picture& picture);

  PictureInBackground(const QByteArray& bytes, BackgroundDecodeRequest request,
                      std::function<void(Picture&)> load);
  // Waits for the worker: nothing may outlive the bytes and the result it works on.
  ~PictureInBackground();
  PictureInBackground(const PictureInBackground&) = delete;
  PictureInBackground& operator=(const PictureInBackground&) = delete;

 private:
  friend class Picture;
  void Launch();
  void Run();
  // Joins the worker and moves its picture into `picture`.
  void TakeInto(const Picture& picture);

  // Touched by the worker until `done_`, and read by this thread only after the join.
  QByteArray bytes_;
  const BackgroundDecodeRequest request_;
  const std::function<void(Picture&)> load_;
  Picture result_;
  std::optional<std::string> failure_;
  std::atomic<bool> done_{false};
  std::thread worker_;

  // This thread's own.
  QSize pictureSize_;
  bool launched_ = false;
  bool taken_ = false;
  bool firstViewAllowed_ = true;
  bool standIn_ = false;
  // The last part decoded for a first view, and what it was decoded for.
  std::optional<JpegPart> part_;
  QRect partWanted_;
  // The part is the whole picture, coarse, and serves every view.
  bool partIsWhole_ = false;
  // The threads of DecodeJpegDcPicture.
  int CoarseThreads() const;
  bool partFailed_ = false;

  // A part decoded on a worker of its own: what it is decoded for is this thread's; the part
  // (none when its decode failed) belongs to the worker until `latePartDone_`.
  std::thread partWorker_;
  bool latePartStarted_ = false;
  QRect lateWanted_;
  int lateScale_ = 0;
  std::optional<JpegPart> latePart_;
  std::atomic<bool> latePartDone_{false};
  // Set before the whole decode's worker starts, and read by it: that decode waits for the part.
  bool latePartFirst_ = false;
  // Joins the part's worker, if it runs.
  void JoinPartWorker();
  // Runs `decode` for the part of (wanted, scale) on the part's worker; false when no thread
  // could be had.
  bool StartLatePart(QRect wanted, int scale, std::function<JpegPart()> decode);
};
