#pragma once
// JPEG files written by libjpeg directly, for the kinds the program's own encoder never makes
// (grey, CMYK, YCCK, progressive, unusual scan scripts). For tests and fuzz seeds only: an
// error ends the process through libjpeg's default handler.

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

struct LibjpegInput {
  int width = 0;
  int height = 0;
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  // Fills row y: width x components samples.
  std::function<void(int y, unsigned char* row)> fillRow;
  // Runs after jpeg_set_defaults: stored colour space, quality, scan script and so on.
  std::function<void(jpeg_compress_struct&)> configure;
};

inline QByteArray WriteWithLibjpeg(const LibjpegInput& in) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(in.width);
  cinfo.image_height = static_cast<JDIMENSION>(in.height);
  cinfo.input_components = in.components;
  cinfo.in_color_space = in.space;
  jpeg_set_defaults(&cinfo);
  if (in.configure) in.configure(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(in.width) *
                                 static_cast<std::size_t>(in.components));
  while (cinfo.next_scanline < cinfo.image_height) {
    in.fillRow(static_cast<int>(cinfo.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  std::free(buffer);
  return out;
}
