#pragma once
// A levelling cycle from a text file: one point number and one settlement a line, an optional
// header line, the separator ";", "," or a tab as the file uses it, and a decimal comma where
// the separator is not a comma. Point numbers are the circles' table rows, from 1.

#include <QString>
#include <cstddef>
#include <string>
#include <vector>

struct CycleImport {
  // One value per circle, kNotSet for a point the file does not name.
  std::vector<double> values;
  // How many points took a value.
  std::size_t taken = 0;
  // The lines that gave nothing, each as "строка N: why", in file order.
  std::vector<QString> problems;
};

// Reads `text` (UTF-8) for a plan of `circleCount` points.
CycleImport ParseCycleCsv(const std::string& text, std::size_t circleCount);
