/*
 * Writes and reads the text form of property categories that project files and catalogues share. A
 * category is a line with its property count and name, then one line per property (name, type,
 * value, help). A type 4 choice writes its condition count as its value and is followed, for each
 * condition, by a line with its name, sub-property count and activated flag, then that condition's
 * sub-property lines. BlockReader walks this layout over a TokenReader in one of two modes:
 * Project stops at the first error and checks counts against the data, while Catalogue reads on
 * and keeps what it got.
 */
#include "propertyblock.hpp"

#include <QDebug>
#include <QTextStream>

#include "textformat.hpp"
#include "tokenreader.hpp"

namespace {

// Types 0 to 4 are written at category level, but a condition's sub-properties only 0 to 3; the
// reader skips every other type, so nothing is written that could not be read back.
bool isWritableType(int type, bool subProperty) { return type >= 0 && type <= (subProperty ? 3 : 4); }

void writePropertyLine(QTextStream& out, const Property& property) {
  QString value;
  switch (property.getType()) {
    // A switch writes "1" only for a value of exactly 1.0.
    case 0: value = property.getBoolValue() ? QStringLiteral("1") : QStringLiteral("0"); break;
    case 1: value = QString::number(property.getIntValue()); break;
    case 2:
    case 3: value = formatReal(property.getDoubleValue()); break;
    // A choice writes its condition count where the value goes; the reader takes that count as the
    // number of condition blocks that follow.
    default: value = QString::number(property.getConditions().size()); break;
  }
  // The help comes last because the reader takes it with readRestOfLine, so it may contain spaces.
  out << property.getName() << ' ' << property.getType() << ' ' << value << ' ' << property.getHelp() << kLineEnd;
}

class BlockReader {
 public:
  BlockReader(TokenReader& in, BlockReading mode) : in(in), mode(mode) {}

  // Appends each category it reads to target, so anything target already held stays in front. In
  // Project mode an error returns false, and target keeps the categories finished so far; in
  // Catalogue mode, reaching the end of the data keeps the partial category.
  bool categories(int ncat, QList<Category>& target) {
    if (!count(ncat)) return false;
    for (int c = 0; c < ncat; ++c) {
      if (stop()) break;
      const int nprops = in.readInt();
      // The category name is the rest of the line after its property count.
      Category category(in.readRestOfLine());
      if (failed() || !count(nprops)) return false;
      for (int p = 0; p < nprops; ++p) {
        if (stop()) break;
        if (!entry(category)) return false;
      }
      target.append(category);
    }
    // In Catalogue mode this is always true; the catalogue loaders look at the reader's error
    // instead.
    return !failed();
  }

 private:
  // Project files are refused at the first error; catalogues read on.
  bool failed() const { return mode == BlockReading::Project && in.hasError(); }
  bool stop() {
    if (mode != BlockReading::Catalogue || !in.atEnd()) return false;
    // A catalogue cut short still gives what it holds; the reader's error
    // tells its loader where it ended.
    if (!in.hasError()) in.fail(QStringLiteral("the file ends before the entries its counts announce"));
    return true;
  }
  // A catalogue count is taken as given, and a negative one reads nothing; a project count must
  // pass the reader's checkCount.
  bool count(int n) { return mode == BlockReading::Catalogue || in.checkCount(n); }

  // A switch of a project file is 0 or 1. The model holds a switch as true or
  // false and the editors offer no third state, so any other value (the
  // engine refuses it too) would come back as 1 or 0 on the next save: it is
  // refused here, naming the setting. Catalogues keep reading it as "not 0".
  bool isSwitch(int value, const QString& name) {
    // An earlier error already stops a project read, so its reason is kept rather than replaced by
    // a second one.
    if (mode != BlockReading::Project || in.hasError() || value == 0 || value == 1) return true;
    in.fail(QStringLiteral("%1 is not a switch value (0 or 1) of %2").arg(QString::number(value), name));
    return false;
  }

  void unexpectedType() const {
    if (mode == BlockReading::Catalogue) qDebug() << "Unexpected type of propertie";
  }

  // Value and help of a property line of type 0 to 3.
  Property simple(const QString& name, int type) {
    switch (type) {
      case 0: {
        const int value = in.readInt();
        // A refused switch returns a placeholder; the caller sees the failure through failed() and
        // drops it.
        if (!isSwitch(value, name)) return Property(name, type, false, QString());
        return Property(name, type, value != 0, in.readRestOfLine());
      }
      case 1: {
        const int value = in.readInt();
        return Property(name, type, value, in.readRestOfLine());
      }
      // Types 2 and 3 are both held here as a single real.
      default: {
        const double value = in.readReal();
        return Property(name, type, value, in.readRestOfLine());
      }
    }
  }

  bool entry(Category& category) {
    const QString name = in.readWord();
    const int type = in.readInt();
    if (failed()) return false;
    if (type >= 0 && type <= 3) {
      Property property = simple(name, type);
      if (failed()) return false;
      category.addProperty(property);
      return true;
    }
    // Any type outside 0 to 4 adds nothing and reading goes on in both modes; only catalogues log
    // it.
    if (type != 4) {
      unexpectedType();
      return true;
    }
    const int nconds = in.readInt();
    // The condition count also becomes the choice's stored value, which is what writePropertyLine
    // writes back.
    Property property(name, type, nconds, in.readRestOfLine());
    if (failed() || !count(nconds)) return false;
    for (int c = 0; c < nconds; ++c) {
      if (stop()) break;
      const QString conditionName = in.readWord();
      const int nsub = in.readInt();
      const int activated = in.readInt();
      // A condition's activated flag must be 0 or 1 in a project file, the same as any switch.
      if (failed() || !isSwitch(activated, conditionName) || !count(nsub)) return false;
      Condition condition(conditionName, activated != 0);
      for (int s = 0; s < nsub; ++s) {
        if (stop()) break;
        const QString subName = in.readWord();
        const int subType = in.readInt();
        if (failed()) return false;
        // Sub-properties outside types 0 to 3, a nested choice among them, are skipped.
        if (subType < 0 || subType > 3) {
          unexpectedType();
          continue;
        }
        Property sub = simple(subName, subType);
        if (failed()) return false;
        condition.addProperty(sub);
      }
      property.addCondition(condition);
    }
    category.addProperty(property);
    return true;
  }

  TokenReader& in;
  BlockReading mode;
};

}  // namespace

void writeCategories(QTextStream& out, const QList<Category>& categories) {
  for (const Category& category : categories) {
    int written = 0;
    // Only writable properties are counted, so the header count matches the lines that follow it.
    for (const Property& property : category.getProperties()) written += isWritableType(property.getType(), false);
    out << written << ' ' << category.getName() << kLineEnd;
    for (const Property& property : category.getProperties()) {
      if (!isWritableType(property.getType(), false)) continue;
      writePropertyLine(out, property);
      if (property.getType() != 4) continue;
      for (const Condition& condition : property.getConditions()) {
        int subs = 0;
        for (const Property& sub : condition.getProperties()) subs += isWritableType(sub.getType(), true);
        out << condition.getName() << ' ' << subs << ' ' << (condition.isActivated() ? 1 : 0) << kLineEnd;
        for (const Property& sub : condition.getProperties()) {
          if (isWritableType(sub.getType(), true)) writePropertyLine(out, sub);
        }
      }
    }
  }
}

// Puts the category count in front, which is the form readPropertyBlock reads; the project's
// general section writes its own "P n" line and calls writeCategories directly.
void writePropertyBlock(QTextStream& out, const QList<Category>& categories) {
  out << categories.size() << kLineEnd;
  writeCategories(out, categories);
}

bool readCategories(TokenReader& in, int ncat, QList<Category>& categories, BlockReading mode) {
  return BlockReader(in, mode).categories(ncat, categories);
}

bool readPropertyBlock(TokenReader& in, QList<Category>& categories, BlockReading mode) {
  const int ncat = in.readInt();
  // Only a project file stops at an unreadable category count.
  if (mode == BlockReading::Project && in.hasError()) return false;
  return readCategories(in, ncat, categories, mode);
}
