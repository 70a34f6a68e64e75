#pragma once
// A failure that ends a command: its message becomes the one line on stderr.

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message on one line: line breaks and other control characters (which a file name or a
// key from a file may carry) are shown as '?'.
std::string OneLine(std::string text);
