// A named group of properties: the unit of the property editors and of the
// property blocks of the project and catalogue files.
#pragma once

#include <QList>
#include <QString>

#include "condition.hpp"
#include "property.hpp"

class Category {
 public:
  explicit Category(QString name);

  QList<Property>& getProperties();
  const QList<Property>& getProperties() const;
  QString getName() const;
  void addProperty(Property property);

 private:
  QList<Property> properties;
  QString name;
};

// Number of flat records the design check receives for these categories:
// one per property, and for a choice one more per condition and per
// sub-property of each condition.
int flattenedPropertyCount(const QList<Category>& categories);
