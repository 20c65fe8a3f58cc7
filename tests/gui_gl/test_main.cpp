// The GL tests need a compatibility-profile context with a depth buffer, set
// before Qt starts, and a QApplication for the view's widgets and menu.
#include <gtest/gtest.h>

#include <QApplication>

#include "glwidget.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  GLWidget::setDefaultSurfaceFormat();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
