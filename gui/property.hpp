// A typed setting of a project: general, volume and material properties are
// all of this one kind, grouped in categories.
#pragma once

#include <QList>
#include <QString>

class Condition;

class Property {
 public:
  Property();
  Property(QString name, int type, bool value, QString help);
  Property(QString name, int type, int value, QString help);
  Property(QString name, int type, double value, QString help);
  Property(const Property&);
  Property& operator=(const Property&);
  ~Property();

  void addCondition(Condition condition);
  // By reference: the editors change the options in place.
  QList<Condition>& getConditions();
  const QList<Condition>& getConditions() const;

  void setValue(bool value);
  void setValue(int value);
  void setValue(double value);

  // True only for a value of exactly 1.0; 0.5, 2.0 and NaN read false.
  bool getBoolValue() const;
  // Truncated toward zero; a value beyond the int range saturates and NaN gives 0.
  int getIntValue() const;
  double getDoubleValue() const;
  int getType() const;
  QString getName() const;
  QString getHelp() const;

 private:
  QString name;
  int type = 0;  // 0 bool, 1 int, 2 real, 3 real as mantissa and exponent, 4 choice
  double value = 0.0;
  QString help;
  QList<Condition> conditions;
};
