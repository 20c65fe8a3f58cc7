/*
 * Holds every property value as one double, whatever its type, and converts on the way in and out:
 * a bool becomes 1.0 or 0.0, an int is stored as it is. The special members are defaulted out of
 * line because the header only forward-declares Condition while it holds a QList of them.
 */
#include "property.hpp"

#include <utility>

#include "common/conversions.hpp"
#include "condition.hpp"

Property::Property() = default;
Property::Property(const Property&) = default;
Property& Property::operator=(const Property&) = default;
Property::~Property() = default;

Property::Property(QString name, int type, bool value, QString help)
    : name(std::move(name)), type(type), value(value ? 1.0 : 0.0), help(std::move(help)) {}

// Any 32-bit int is exact in a double, so getIntValue gives the same int back.
Property::Property(QString name, int type, int value, QString help)
    : name(std::move(name)), type(type), value(static_cast<double>(value)), help(std::move(help)) {}

Property::Property(QString name, int type, double value, QString help)
    : name(std::move(name)), type(type), value(value), help(std::move(help)) {}

void Property::addCondition(Condition condition) { conditions.append(std::move(condition)); }
QList<Condition>& Property::getConditions() { return conditions; }
const QList<Condition>& Property::getConditions() const { return conditions; }

void Property::setValue(bool v) { value = v ? 1.0 : 0.0; }
void Property::setValue(int v) { value = static_cast<double>(v); }
void Property::setValue(double v) { value = v; }

// A value set through setValue(bool) is always 1.0 or 0.0, so only values set as int or double can
// fall between.
bool Property::getBoolValue() const { return value == 1.0; }
int Property::getIntValue() const { return kestran::trunc_i32(value); }
double Property::getDoubleValue() const { return value; }
int Property::getType() const { return type; }
QString Property::getName() const { return name; }
QString Property::getHelp() const { return help; }
