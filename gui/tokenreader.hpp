// Reads the project and catalogue files token by token, as a text stream
// does: a letter, a word, a number, or the rest of a line. CR LF and LF both
// end a line. Words are separated by blanks, tabs and line ends only, as the
// engine separates its fields.
//
// A number is a whole word, read by the engine's own number reading (E or D
// exponents, decimal integers, no hexadecimal, no nan or inf), so that the
// design program and the engine read one file alike. A read that finds no
// data, or a word that is not wholly a number where a number is due, returns
// an empty value (a number read leaves the word where it was) and sets the
// error flag, which stays set until cleared; the first error keeps its line
// and reason for the message that names them.
#pragma once

#include <QString>

#include "common/number_token.hpp"

class TokenReader {
 public:
  explicit TokenReader(QString text);

  // The next character that is not white space; a null character at the end.
  QChar readLetter();
  // White space skipped, then everything up to the next white space.
  QString readWord();
  int readInt();
  double readReal();
  // A real rounded to single precision, then widened; a value that single
  // precision cannot hold (beyond its range, or non-zero and rounding to 0)
  // is an error.
  double readSingle();
  // The rest of the current line, blanks at both ends removed; empty at the end
  // of the data (not an error).
  QString readRestOfLine();

  bool hasError() const { return error; }
  void clearError();
  // Sets the error flag for the item read last (a count or letter the caller
  // refuses); a first error already set is kept.
  void fail(const QString& reason);
  // A count of entries that must follow: refused (an error) when it is
  // negative or larger than the characters left.
  bool checkCount(int count);
  // Line (from 1) and reason of the first error since the last clear.
  int errorLine() const;
  QString errorReason() const { return reason; }

  // Only white space is left.
  bool atEnd() const;
  // Characters not yet read: no count of entries can exceed it.
  qsizetype remaining() const { return text.size() - pos; }

  // The reason given for a token that did not read as a number.
  static QString numberProblem(const QString& token, kestran::TokenNumber result, bool integer);

 private:
  // Whether the character at i ends a word: a blank, a tab or a line end
  // (LF, or CR before LF or at the end of the text).
  bool separates(qsizetype i) const;
  void skipSpace();
  void setError(qsizetype at, const QString& why);
  // The word at pos (after white space), without moving.
  QString peekWord() const;

  QString text;
  qsizetype pos = 0;
  qsizetype last = 0;  // where the item read last begins
  bool error = false;
  qsizetype errorPos = 0;
  QString reason;
};
