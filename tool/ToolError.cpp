/*
 * Replaces each control byte with '?', so the text keeps its length.
 */
#include "tool/ToolError.h"

std::string OneLine(std::string text) {
  for (char& c : text) {
    // Where char is signed, bytes from 0x80 up would be negative without the cast and would be
    // replaced too, spoiling UTF-8 names.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
