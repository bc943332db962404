// Drive letters: A to Z, in either case.
#ifndef VARNHOLT_BASE_DRIVE_LETTER_H
#define VARNHOLT_BASE_DRIVE_LETTER_H

// 0 for drive A (or a) to 25 for Z; -1 for any other character.
constexpr int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

#endif
