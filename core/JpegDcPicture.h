#pragma once
// A plan at 1/8 from the first coefficient of each block alone, read on several threads.
//
// At 1/8 a decoder shows each 8 x 8 block by its average, which is the block's DC coefficient;
// it still has to read every other coefficient to find where the next block begins. That
// reading is sequential by nature and is most of the time of a look at the whole of a large
// plan. Huffman codes fall back into step on their own a little after a wrong start, so each
// thread starts reading at a guess in its share of the data, and the thread before it reads on
// into that share until both agree on where a block begins: from there the later thread's
// reading is right. Restart markers, where a file has them, give exact places to start.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "core/JpegPreview.h"

// The whole picture of the JPEG `data` at 1/8, each pixel as libjpeg-turbo decodes it at that
// scale, from the entropy-coded data read on `threads` threads (1 or more). Reads one
// interleaved baseline scan of a grey or YCbCr picture with whole-number sampling ratios; throws
// PictureError for any other JPEG, a picture above `maxPicturePixels` or a result above
// `maxPartPixels`. Damaged data gives some picture of the right size, never a fault: where the
// data ends early, the blocks not reached are mid-grey, as libjpeg leaves them.
JpegPart DecodeJpegDcPicture(const QByteArray& data, std::int64_t maxPicturePixels,
                             std::int64_t maxPartPixels, int threads);

// The first scan of a progressive JPEG, which holds the DC coefficients of the whole picture,
// at 1/8 and read as DecodeJpegDcPicture reads a baseline file: the coarse look at such a file
// without the decoder's memory for all of its scans. Each pixel is libjpeg-turbo's at that scan
// but for components at half the finest rate, where libjpeg guesses a few AC coefficients from
// the neighbouring blocks and this leaves them flat. Throws PictureError as DecodeJpegDcPicture
// does, and for a JPEG that is not progressive or whose first scan is not the DC of every
// component.
JpegPart DecodeJpegDcFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                               std::int64_t maxPartPixels, int threads);

// One band of rows of a JPEG, made a JPEG of its own: the same headers with the band's height,
// and the band's entropy-coded data, whose first DCs are given whole.
struct JpegBand {
  QByteArray jpeg;
  // The picture row of the first row kept, the rows decoded before it (a row of MCUs above,
  // which the decoder's smoothing of colour needs), and the rows kept.
  int top = 0;
  int skip = 0;
  int rows = 0;
};

// The whole picture of a baseline JPEG cut into `bands` bands of rows of MCUs, which decode each
// on its own to the very rows of the whole decode, found by reading its entropy-coded data on
// `threads` threads as DecodeJpegDcPicture does. Empty when the file is not one to cut so
// (another kind of JPEG, restart markers, too few rows), when any code of its data is not in
// its tables, or when a band's first DC has no code in its table: the file is then decoded
// whole.
std::vector<JpegBand> CutJpegIntoBands(const QByteArray& data, int bands, int threads);
