#pragma once
// A picture that cannot be read, decoded, held or written, with the reason in its message.

#include <stdexcept>

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
