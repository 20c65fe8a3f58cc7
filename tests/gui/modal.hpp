// Acts on the next modal window as soon as its event loop runs: how a test
// answers a dialog that the code under test opens and runs itself.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// `act` receives the active modal widget (null when none opened); it must close it.
inline void whenModalOpens(std::function<void(QWidget*)> act) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, tries, poll] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*tries < 50) {
      QTimer::singleShot(10, *poll);
      return;
    }
    act(modal);
    *poll = nullptr;  // break the cycle
  };
  QTimer::singleShot(0, *poll);
}
