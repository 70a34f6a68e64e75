/*
 * Checks the conversion between QString and the one-byte code page Windows-1251 in both
 * directions, with the replacement of characters it lacks.
 */
#include <gtest/gtest.h>

#include "core/Cp1251.h"

TEST(Cp1251, CyrillicAndEveryByteRoundTrip) {
  const QString text = QString::fromUtf8("Осадка №5 — ёЁ «т.1»");
  const std::string bytes = QStringToCp1251(text);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(text.size()));
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xCE);  // О
  EXPECT_EQ(Cp1251ToQString(bytes), text);

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(QStringToCp1251(Cp1251ToQString(all)), all);
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // The emoji takes two UTF-16 units in a QString but must give one question mark.
  EXPECT_EQ(QStringToCp1251(QString::fromUtf8("a中b😀")), "a?b?");
  EXPECT_EQ(Cp1251ToQString(""), QString());
}
