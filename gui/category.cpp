/*
 * Holds a named, ordered property list that the non-const getter lets callers edit in place, and
 * counts the flat records a category list becomes.
 */
#include "category.hpp"

#include <utility>

Category::Category(QString name) : name(std::move(name)) {}

QList<Property>& Category::getProperties() { return properties; }
const QList<Property>& Category::getProperties() const { return properties; }
QString Category::getName() const { return name; }
void Category::addProperty(Property property) { properties.append(std::move(property)); }

int flattenedPropertyCount(const QList<Category>& categories) {
  int count = 0;
  for (const Category& category : categories) {
    for (const Property& property : category.getProperties()) {
      ++count;
      if (property.getType() != 4) continue;
      // Example: a type-4 property whose two conditions hold 3 and 0 sub-properties counts 1 + (1
      // + 3) + (1 + 0) = 6.
      for (const Condition& condition : property.getConditions()) count += 1 + condition.getPropertiesCount();
    }
  }
  return count;
}
