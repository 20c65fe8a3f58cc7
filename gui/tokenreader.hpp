// Reads the project and catalogue files token by token, as a text stream
// does: a letter, a word, a number, or the rest of a line. CR LF and LF both
// end a line. Integers are decimal (a leading 0 is not octal).
//
// A read that finds no data, or no number where a number is due, returns an
// empty value (a number read leaves the text where it was) and sets the
// error flag, which stays set until cleared.
#pragma once

#include <QString>

class TokenReader {
 public:
  explicit TokenReader(QString text);

  // The next character that is not white space; a null character at the end.
  QChar readLetter();
  // White space skipped, then everything up to the next white space.
  QString readWord();
  int readInt();
  double readReal();
  // A real rounded to single precision, then widened.
  double readSingle();
  // The rest of the current line, blanks at both ends removed; empty at the end
  // of the data (not an error).
  QString readRestOfLine();

  bool hasError() const { return error; }
  void clearError() { error = false; }
  // Only white space is left.
  bool atEnd() const;
  // Characters not yet read: no count of entries can exceed it.
  qsizetype remaining() const { return text.size() - pos; }

 private:
  void skipSpace();
  // Length of the number that starts at pos (0 when none); integer or real form.
  qsizetype integerLength() const;
  qsizetype realLength() const;

  QString text;
  qsizetype pos = 0;
  bool error = false;
};
