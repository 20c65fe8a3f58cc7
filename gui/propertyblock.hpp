// The property block: the list of categories that ends each material and
// volume entry of the project file and fills the catalogue files.
#pragma once

#include <QList>

#include "category.hpp"

class QTextStream;
class TokenReader;

// Category blocks only (the general section has its count on its header line).
// Only properties of types 0 to 4, and sub-properties of types 0 to 3, are
// written and counted, so the counts always match the lines that follow; a
// choice writes the number of its conditions as its value.
void writeCategories(QTextStream& out, const QList<Category>& categories);
// The count line, then the category blocks.
void writePropertyBlock(QTextStream& out, const QList<Category>& categories);

enum class BlockReading {
  // A project file: the first read error, or a count that is negative or
  // larger than the data left, ends the reading with failure.
  Project,
  // A catalogue file: nothing is refused; a word that is not a number reads
  // 0, reading stops at the end of the data, and a property of an unknown
  // type gives the debug line "Unexpected type of propertie". The reader's
  // error (line and reason) says where the file first went wrong, an end
  // before the last counted entry included.
  Catalogue,
};

// Reads ncat category blocks and appends them to `categories`.
// False only in Project mode, on failure; `categories` may then hold part of the data.
bool readCategories(TokenReader& in, int ncat, QList<Category>& categories, BlockReading mode);
// Reads the count, then the category blocks.
bool readPropertyBlock(TokenReader& in, QList<Category>& categories, BlockReading mode);
