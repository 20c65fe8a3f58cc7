/*
 * Checks the property model: a Property stores one double that the bool and int getters convert,
 * choice properties (type 4) own conditions, flattenedPropertyCount counts records across
 * categories, and nested getters return references that edit in place while copies stay
 * independent.
 */
#include <gtest/gtest.h>

#include <limits>

#include "category.hpp"
#include "condition.hpp"
#include "property.hpp"

namespace {

// getBoolValue is true only for 1.0. getIntValue truncates toward zero and clamps: 2.7 gives 2,
// -2.7 gives -2, NaN gives 0, and 1e12 gives INT_MAX.
TEST(Property, ValuesReadBackByType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    bool asBool;
    int asInt;
  } cases[] = {
      {1.0, true, 1},   {0.0, false, 0}, {0.5, false, 0},   {2.0, false, 2},
      {2.7, false, 2},  {-2.7, false, -2}, {nan, false, 0}, {1e12, false, std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) {
    const Property p("p", 2, c.value, "");
    EXPECT_EQ(p.getBoolValue(), c.asBool) << c.value;
    EXPECT_EQ(p.getIntValue(), c.asInt) << c.value;
  }
  // A boolean true is stored as the double 1.0.
  const Property yes("b", 0, true, "help text");
  EXPECT_TRUE(yes.getBoolValue());
  EXPECT_EQ(yes.getIntValue(), 1);
  EXPECT_EQ(yes.getDoubleValue(), 1.0);
  EXPECT_EQ(yes.getHelp(), "help text");
  EXPECT_EQ(Property("i", 1, -7, "").getDoubleValue(), -7.0);

  Property p;
  EXPECT_EQ(p.getType(), 0);  // a default property has defined contents
  EXPECT_EQ(p.getDoubleValue(), 0.0);
  p.setValue(true);
  EXPECT_EQ(p.getDoubleValue(), 1.0);
  p.setValue(false);
  EXPECT_EQ(p.getDoubleValue(), 0.0);
  p.setValue(42);
  EXPECT_EQ(p.getDoubleValue(), 42.0);
  // A default Condition starts not activated.
  EXPECT_FALSE(Condition().isActivated());
}

Category sampleCategory() {
  Category category("Run");
  category.addProperty(Property("flag", 0, true, ""));
  Property choice("mode", 4, 2, "");
  Condition first("first", true);
  first.addProperty(Property("a", 1, 3, ""));
  Condition second("second", false);
  second.addProperty(Property("b", 2, 0.5, ""));
  second.addProperty(Property("c", 0, false, ""));
  choice.addCondition(first);
  choice.addCondition(second);
  category.addProperty(choice);
  return category;
}

TEST(Property, FlattenedCountOfCategories) {
  // Each condition counts as a record along with its own properties: flag and mode make 2, first
  // plus a makes 2, second plus b and c makes 3. Two such categories give 14.
  EXPECT_EQ(flattenedPropertyCount({sampleCategory()}), 2 + 2 + 3);
  EXPECT_EQ(flattenedPropertyCount({Category("empty")}), 0);
  EXPECT_EQ(flattenedPropertyCount({sampleCategory(), Category("empty"), sampleCategory()}), 14);
  // Conditions of a property that is not a choice are not records.
  Category odd("odd");
  Property notChoice("x", 1, 2, "");
  notChoice.addCondition(Condition("ignored", true));
  odd.addProperty(notChoice);
  // notChoice has type 1, so only notChoice itself is counted and its condition is not.
  EXPECT_EQ(flattenedPropertyCount({odd}), 1);
}

TEST(Property, ReferencesEditInPlaceCopiesDoNot) {
  Category category = sampleCategory();
  // Copied before the edits, for comparing against later.
  const Category untouched = category;

  // Writes through a chain of references into the nested condition's property.
  category.getProperties()[1].getConditions()[1].getProperties()[0].setValue(9.0);
  category.getProperties()[1].getConditions()[0].setActivated(false);
  EXPECT_EQ(category.getProperties()[1].getConditions()[1].getProperties()[0].getDoubleValue(), 9.0);
  EXPECT_FALSE(category.getProperties()[1].getConditions()[0].isActivated());

  // The earlier copy is independent of the edits.
  EXPECT_EQ(untouched.getProperties()[1].getConditions()[1].getProperties()[0].getDoubleValue(), 0.5);
  EXPECT_TRUE(untouched.getProperties()[1].getConditions()[0].isActivated());

  // Editing a copy returned by value leaves the category alone.
  QList<Property> copy = category.getProperties();
  copy[0].setValue(false);
  EXPECT_TRUE(category.getProperties()[0].getBoolValue());
}

}  // namespace
