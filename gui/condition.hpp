// One option of a choice property, with the sub-properties shown while it is chosen.
#pragma once

#include <QList>
#include <QString>

#include "property.hpp"

class Condition {
 public:
  Condition();
  Condition(QString name, bool activated);

  bool isActivated() const;
  void setActivated(bool activated);
  QList<Property>& getProperties();
  const QList<Property>& getProperties() const;
  QString getName() const;
  void addProperty(Property property);
  int getPropertiesCount() const;

 private:
  QList<Property> properties;
  QString name;
  bool activated = false;
};
