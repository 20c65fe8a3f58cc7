/*
 * Stores a condition's fixed name, its activated flag and its sub-property list; only the flag and
 * the list change after construction, through setActivated, addProperty or the non-const getter.
 */
#include "condition.hpp"

#include <utility>

Condition::Condition() = default;
Condition::Condition(QString name, bool activated) : name(std::move(name)), activated(activated) {}

bool Condition::isActivated() const { return activated; }
void Condition::setActivated(bool a) { activated = a; }
QList<Property>& Condition::getProperties() { return properties; }
const QList<Property>& Condition::getProperties() const { return properties; }
QString Condition::getName() const { return name; }
void Condition::addProperty(Property property) { properties.append(std::move(property)); }
// The flattened condition record carries this count in its type field.
int Condition::getPropertiesCount() const { return static_cast<int>(properties.size()); }
