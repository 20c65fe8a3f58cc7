/*
 * Tests of the Plot widget, which turns a list of vectors into a chart: the first vector is the
 * abscissa and each later vector becomes one curve named "Graph1", "Graph2" and so on, drawn
 * together with reference lines and a symbol at the origin. The tests read the chart back through
 * Qt Charts, check names, pens, emitted signals, axis ranges and tick labels, and drive the zoom,
 * pan and picker tools with simulated mouse events. Tests that inspect drawn items or legend
 * markers show the widget and wait for layout first, and several of them save screenshots.
 */
#include <gtest/gtest.h>

#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidgetItem>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "plot.hpp"
#include "screenshot.hpp"

namespace {

// The curves of the plot, in order ("Graph..." series only; the markers have no title).
QList<QLineSeries*> curves(Plot& plot) {
  // Series without the "Graph" prefix (the origin lines and the diamond) are skipped; the
  // static_cast relies on every "Graph" series being a QLineSeries.
  QList<QLineSeries*> found;
  for (QAbstractSeries* s : plot.chart()->series()) {
    if (s->name().startsWith("Graph")) found.append(static_cast<QLineSeries*>(s));
  }
  return found;
}

// Vector 0 holds k*0.1 and vector i holds i*sin(k*0.1). For example, data(3, 100) ends at x =
// 99*0.1 = 9.9, where the second curve has y = 2*sin(9.9). With zero vectors the loop is skipped,
// because d[0] does not exist.
QVector<QVector<double>> data(int vectors, int points) {
  QVector<QVector<double>> d(vectors);
  if (vectors == 0) return d;
  for (int k = 0; k < points; ++k) {
    d[0].append(k * 0.1);
    for (int i = 1; i < vectors; ++i) d[i].append(i * std::sin(k * 0.1));
  }
  return d;
}

// Three vectors give two curves, since the first vector is only the abscissa.
TEST(PlotTest, ThreeVectorsGiveTwoCurvesInBlackAndRed) {
  Plot plot(nullptr);
  QSignalSpy added(&plot, &Plot::newGraphAdded);
  plot.setCurves(data(3, 100));
  const QList<QLineSeries*> c = curves(plot);
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c[0]->name(), "Graph1");
  EXPECT_EQ(c[1]->name(), "Graph2");
  EXPECT_EQ(c[0]->pen().color(), QColor(Qt::black));
  EXPECT_EQ(c[1]->pen().color(), QColor(Qt::red));
  EXPECT_EQ(c[0]->pen().widthF(), 4.0);
  EXPECT_EQ(c[0]->count(), 100);
  EXPECT_DOUBLE_EQ(c[1]->at(99).x(), 9.9);
  EXPECT_DOUBLE_EQ(c[1]->at(99).y(), 2 * std::sin(9.9));
  // One signal is emitted per curve, and its first argument is the curve's name.
  ASSERT_EQ(added.count(), 2);
  EXPECT_EQ(added[0][0].toString(), "Graph1");
  EXPECT_EQ(added[1][0].toString(), "Graph2");
  // The axes show the data.
  EXPECT_DOUBLE_EQ(plot.axisRange(Plot::xBottom).x(), 0.0);
  EXPECT_DOUBLE_EQ(plot.axisRange(Plot::xBottom).y(), 9.9);

  plot.resize(640, 420);
  plot.show();
  saveScreenshot(&plot, "plot");
}

// The labels of the bottom and left axes as drawn: the texts below and left of the plot area.
void axisLabels(Plot& plot, QStringList& bottom, QStringList& left) {
  // A visible text whose centre lies below the plot area counts as a bottom label, and one left of
  // it counts as a left label; text over the area is ignored.
  const QRectF area = plot.chart()->plotArea();
  for (QGraphicsItem* item : plot.scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (text == nullptr || text->toPlainText().isEmpty() || !text->isVisible()) continue;
    // Legend texts are excluded, since the legend sits outside the plot area and would otherwise
    // be read as axis labels.
    if (plot.chart()->legend()->isAncestorOf(text)) continue;
    const QPointF at = text->sceneBoundingRect().center();
    if (at.y() > area.bottom()) bottom.append(text->toPlainText());
    else if (at.x() < area.left()) left.append(text->toPlainText());
  }
}

// Labels at round values: equally spaced by 1, 2 or 5 times a power of ten,
// each a whole multiple of that step.
void expectRound(const QStringList& labels, const char* axis) {
  SCOPED_TRACE(axis);
  QList<double> values;
  for (const QString& label : labels) {
    bool ok = false;
    values.append(label.toDouble(&ok));
    EXPECT_TRUE(ok) << label.toStdString();
  }
  // At least three labels are needed for the spacing check to mean anything.
  ASSERT_GE(values.size(), 3) << labels.join(' ').toStdString();
  std::sort(values.begin(), values.end());
  const double step = values[1] - values[0];
  // Worked example: a step of 0.0002 has log10 of about -3.7, so power = 1e-4 and m = 2, which
  // passes. The 1e-9 nudge keeps a step computed a hair below a power of ten, such as
  // 0.0999999999, from flooring to the decade below and giving m = 9.99.
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  EXPECT_TRUE(std::fabs(m - 1) < 1e-6 || std::fabs(m - 2) < 1e-6 || std::fabs(m - 5) < 1e-6)
      << "step " << step << " in " << labels.join(' ').toStdString();
  for (int k = 0; k < values.size(); ++k) {
    // Tolerances scale with the step, so the same check works for spans of 1e-9 and of 100.
    EXPECT_NEAR(values[k], values[0] + k * step, 1e-6 * step) << labels.join(' ').toStdString();
    // Each label must be a whole multiple of the step; for example, -0.0004 / 0.0002 = -2.
    EXPECT_NEAR(values[k] / step, std::round(values[k] / step), 1e-6) << values[k];
  }
}

// The three cases cover tiny values across zero, a large offset with a tiny span, and whole
// numbers.
TEST(PlotTest, AutomaticTicksFallOnRoundValues) {
  const struct {
    const char* what;
    QVector<double> x, y;
  } cases[] = {
      {"small values across zero", {-0.000349655, 0.0001, 0.0007}, {1.99915, 2.5, 3.2}},
      {"a large offset, a tiny span", {1000.3, 1004.1, 1007.9}, {-1.3e-9, 0.0, 3.7e-9}},
      {"a range of whole numbers", {0, 5, 10}, {-7, 1, 93}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Plot plot(nullptr);
    plot.setCurves({c.x, c.y});
    plot.resize(640, 420);
    plot.show();
    // Processing events lets the chart lay out its axes before the text items are read.
    QCoreApplication::processEvents();
    QStringList bottom, left;
    axisLabels(plot, bottom, left);
    expectRound(bottom, "bottom");
    expectRound(left, "left");
    // At most 6 intervals on the bottom axis, 8 on the left one.
    EXPECT_LE(bottom.size(), 7);
    EXPECT_LE(left.size(), 9);
    if (&c == &cases[0]) saveScreenshot(&plot, "plot_round_ticks");
  }
}

TEST(PlotTest, ReferenceMarkersThroughTheOrigin) {
  Plot plot(nullptr);
  plot.setCurves({{-2, 3}, {-1, 4}});
  QLineSeries* vertical = nullptr;
  QLineSeries* horizontal = nullptr;
  QScatterSeries* symbol = nullptr;
  // Markers are told apart by shape: the scatter series is the symbol, a two-point line with both
  // x values at zero is the vertical line, and one with both y values at zero is the horizontal
  // line.
  for (QAbstractSeries* s : plot.chart()->series()) {
    if (s->name().startsWith("Graph")) continue;
    if (auto* scatter = qobject_cast<QScatterSeries*>(s)) {
      symbol = scatter;
    } else if (auto* line = qobject_cast<QLineSeries*>(s); line != nullptr && line->count() == 2) {
      if (line->at(0).x() == 0.0 && line->at(1).x() == 0.0) vertical = line;
      if (line->at(0).y() == 0.0 && line->at(1).y() == 0.0) horizontal = line;
    }
  }
  ASSERT_NE(vertical, nullptr);
  ASSERT_NE(horizontal, nullptr);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(vertical->pen().color(), QColor(Qt::green));
  EXPECT_EQ(vertical->pen().style(), Qt::DashDotLine);
  EXPECT_EQ(horizontal->pen().color(), QColor(200, 150, 0));
  EXPECT_EQ(horizontal->pen().style(), Qt::DashDotLine);
  // The vertical line spans the left axis, the horizontal one the bottom axis.
  EXPECT_EQ(vertical->at(0).y(), plot.axisRange(Plot::yLeft).x());
  EXPECT_EQ(vertical->at(1).y(), plot.axisRange(Plot::yLeft).y());
  EXPECT_EQ(horizontal->at(0).x(), plot.axisRange(Plot::xBottom).x());
  EXPECT_EQ(horizontal->at(1).x(), plot.axisRange(Plot::xBottom).y());
  // A yellow diamond with a green outline, 8 pixels, at the origin.
  ASSERT_EQ(symbol->count(), 1);
  EXPECT_EQ(symbol->at(0), QPointF(0, 0));
  EXPECT_EQ(symbol->markerShape(), QScatterSeries::MarkerShapeRotatedRectangle);
  EXPECT_EQ(symbol->markerSize(), 8.0);
  EXPECT_EQ(symbol->brush().color(), QColor(Qt::yellow));
  EXPECT_EQ(symbol->pen().color(), QColor(Qt::green));
  // Only the curves have legend entries.
  plot.resize(640, 420);
  plot.show();
  // The test waits until the window is exposed before counting visible legend markers.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
  int shown = 0;
  for (QLegendMarker* marker : plot.chart()->legend()->markers()) shown += marker->isVisible() ? 1 : 0;
  // Two vectors give one curve, so exactly one marker must be visible.
  EXPECT_EQ(shown, 1);
}

// 17 vectors give 16 curves; the sixteenth is black again, like the first.
TEST(PlotTest, ColoursWrapAndEveryCallStartsAgain) {
  Plot plot(nullptr);
  plot.setCurves(data(17, 5));
  QList<QLineSeries*> c = curves(plot);
  ASSERT_EQ(c.size(), 16);
  EXPECT_EQ(c[14]->pen().color(), QColor(Qt::darkGray));
  EXPECT_EQ(c[15]->name(), "Graph16");
  EXPECT_EQ(c[15]->pen().color(), QColor(Qt::black));

  // The spy is attached after the first call, so it counts only the second call's curves. That
  // call replaces the old curves and restarts naming and colours.
  QSignalSpy added(&plot, &Plot::newGraphAdded);
  plot.setCurves(data(2, 5));
  c = curves(plot);
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c[0]->name(), "Graph1");
  EXPECT_EQ(c[0]->pen().color(), QColor(Qt::black));
  EXPECT_EQ(added.count(), 1);
}

// Zero vectors, or an abscissa alone, remove the previous curves and emit nothing; the zoom tools
// must still be usable afterwards.
TEST(PlotTest, NoVectorOrAbscissaAloneRemovesTheCurves) {
  for (int vectors : {0, 1}) {
    SCOPED_TRACE(vectors);
    Plot plot(nullptr);
    plot.setCurves(data(3, 10));
    QSignalSpy added(&plot, &Plot::newGraphAdded);
    plot.setCurves(data(vectors, 10));
    EXPECT_TRUE(curves(plot).isEmpty());
    EXPECT_EQ(added.count(), 0);
    plot.enableZoomMode(true);  // the tools exist
  }
}

// The abscissa length (3) sets the point count. A longer vector gives only its first three values,
// and a shorter one stops at its own end.
TEST(PlotTest, VectorsOfOtherLengthsUseTheAbscissaLength) {
  Plot plot(nullptr);
  plot.setCurves({{0, 1, 2}, {5, 6, 7, 8, 9}, {1}});
  const QList<QLineSeries*> c = curves(plot);
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c[0]->count(), 3);  // the longer one gives its first three values
  EXPECT_EQ(c[0]->at(2), QPointF(2, 7));
  EXPECT_EQ(c[1]->count(), 1);  // the shorter one is not read past its end
}

// graphModified finds the curve whose name equals the item text. Only Qt::Checked shows it, and
// the other curves are left as they are.
TEST(PlotTest, GraphModifiedShowsOnlyCheckedCurves) {
  Plot plot(nullptr);
  plot.setCurves(data(4, 10));
  QListWidgetItem item("Graph2");
  struct Row {
    Qt::CheckState state;
    bool visible;
  } rows[] = {{Qt::Unchecked, false}, {Qt::Checked, true}, {Qt::PartiallyChecked, false}};
  for (const Row& row : rows) {
    item.setCheckState(row.state);
    plot.graphModified(&item);
    EXPECT_EQ(curves(plot)[1]->isVisible(), row.visible) << row.state;
    EXPECT_TRUE(curves(plot)[0]->isVisible());
    EXPECT_TRUE(curves(plot)[2]->isVisible());
  }
  // "graph1" matches no curve, so Graph1 stays visible.
  QListWidgetItem other("graph1");  // case counts
  other.setCheckState(Qt::Unchecked);
  plot.graphModified(&other);
  EXPECT_TRUE(curves(plot)[0]->isVisible());
}

TEST(PlotTest, TrackerText) {
  Plot plot(nullptr);
  plot.setCurves(data(2, 10));
  // The picker is a child of the viewport, which receives the mouse events.
  auto* picker = plot.viewport()->findChild<PlotPicker*>();
  ASSERT_NE(picker, nullptr);
  // Coordinates are written with six significant digits, switching to exponent form for very small
  // or very large values, and end with a trailing space.
  EXPECT_EQ(picker->trackerTextF(QPointF(1e-5, 12.3456789)), "(1e-05, 12.3457) ");
  EXPECT_EQ(picker->trackerTextF(QPointF(-250000000, 0)), "(-2.5e+08, 0) ");
  const QBrush background = PlotPicker::trackerBackground();
  EXPECT_EQ(background.style(), Qt::SolidPattern);
  // The tracker background is solid blue with alpha 160, so it is semi-transparent.
  EXPECT_EQ(background.color(), QColor(0, 0, 255, 160));
}

// Switching to a logarithmic axis uses base 10, keeps the data range 1..1000 and reattaches the
// curves to the new axis.
TEST(PlotTest, AxisScaleEngines) {
  Plot plot(nullptr);
  plot.setCurves({{1, 10, 100, 1000}, {0.5, 2, 3, 4}});
  plot.setAxisScale(Plot::xBottom, Logarithmic);
  auto* log = qobject_cast<QLogValueAxis*>(plot.axis(Plot::xBottom));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->base(), 10.0);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), QPointF(1, 1000));
  EXPECT_TRUE(curves(plot)[0]->attachedAxes().contains(log));
  plot.setAxisScale(Plot::yLeft, static_cast<AxisScaleType>(7));  // any other value: logarithmic
  EXPECT_NE(qobject_cast<QLogValueAxis*>(plot.axis(Plot::yLeft)), nullptr);
  plot.setAxisScale(Plot::xBottom, Lineal);
  EXPECT_NE(qobject_cast<QValueAxis*>(plot.axis(Plot::xBottom)), nullptr);
  plot.resize(640, 420);
  plot.show();
  saveScreenshot(&plot, "plot_logarithmic");
}

TEST(PlotTest, DragZoomsRightButtonStepsBackAndZoomModeReturnsToBase) {
  Plot plot(nullptr);
  plot.resize(640, 420);
  plot.setCurves({{0, 10}, {0, 10}});
  plot.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
  const QRectF area = plot.chart()->plotArea();
  const QPointF base = plot.axisRange(Plot::xBottom);
  EXPECT_EQ(base, QPointF(0, 10));

  // The tools of the last setCurves take the scales of that moment as their base.
  plot.setCurves({{0, 10}, {0, 10}});
  // Mouse events go to the viewport, where the zoomers and the picker live.
  QWidget* canvas = plot.viewport();
  // The two points sit at 20% and 60% of the plot area from its top-left corner. With both axes
  // spanning 0..10, x runs from 2 to 6 and y from 8 to 4, because y grows upwards. So the tracker
  // reads (6, 4) at the end point, and the zoom gives x 2..6 with a y maximum of 8.
  const QPoint from = plot.mapFromScene(area.topLeft() + QPointF(area.width() * 0.2, area.height() * 0.2));
  const QPoint to = plot.mapFromScene(area.topLeft() + QPointF(area.width() * 0.6, area.height() * 0.6));
  // What the scene shows: the zoomer's white coordinates, the picker's green cross.
  auto trackerTexts = [&plot] {
    QStringList texts;
    for (QGraphicsItem* item : plot.scene()->items()) {
      auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item);
      if (text != nullptr && text->isVisible() && text->brush().color() == QColor(Qt::white)) texts << text->text();
    }
    return texts;
  };
  auto greenCrossLines = [&plot] {
    int lines = 0;
    for (QGraphicsItem* item : plot.scene()->items()) {
      auto* line = dynamic_cast<QGraphicsLineItem*>(item);
      if (line != nullptr && line->isVisible() && line->pen().color() == QColor(Qt::green)) ++lines;
    }
    return lines;
  };
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(canvas, to);
  ASSERT_EQ(trackerTexts().size(), 1);
  const QStringList xy = trackerTexts()[0].split(", ");
  ASSERT_EQ(xy.size(), 2);
  EXPECT_NEAR(xy[0].toDouble(), 6.0, 0.1);
  EXPECT_NEAR(xy[1].toDouble(), 4.0, 0.1);
  EXPECT_EQ(greenCrossLines(), 2);
  QCoreApplication::processEvents();
  saveScreenshot(&plot, "plot_dragging");
  // Releasing the button ends the rubber band: the tracker text and the cross disappear, and the
  // axes take the dragged rectangle.
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_TRUE(trackerTexts().isEmpty());
  EXPECT_EQ(greenCrossLines(), 0);
  const QPointF zoomed = plot.axisRange(Plot::xBottom);
  EXPECT_NEAR(zoomed.x(), 2.0, 0.1);
  EXPECT_NEAR(zoomed.y(), 6.0, 0.1);
  EXPECT_NEAR(plot.axisRange(Plot::yLeft).y(), 8.0, 0.1);

  // After a single zoom, one right click returns to the base scales.
  QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, to);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), base);

  // Two zooms in: the right button steps back one, Ctrl + right button goes to the base.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  const QPointF first = plot.axisRange(Plot::xBottom);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  const QPointF second = plot.axisRange(Plot::xBottom);
  // The same screen points drag inside the already zoomed range, so the second range starts
  // further right and is narrower.
  EXPECT_GT(second.x(), first.x());
  EXPECT_LT(second.y() - second.x(), first.y() - first.x());
  QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, to);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), first);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  // Ctrl plus the right button returns to the base scales from any zoom depth.
  QTest::mouseClick(canvas, Qt::RightButton, Qt::ControlModifier, to);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), base);

  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_NE(plot.axisRange(Plot::xBottom), base);
  // Turning zoom mode off restores the base scales, disables every zoomer, resets its stack to
  // index 0 and enables the picker; turning it back on disables the picker again.
  plot.enableZoomMode(false);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), base);
  auto* picker = canvas->findChild<PlotPicker*>();
  EXPECT_TRUE(picker->isEnabled());
  for (Zoomer* z : canvas->findChildren<Zoomer*>()) {
    EXPECT_FALSE(z->isEnabled());
    EXPECT_EQ(z->zoomRectIndex(), 0);
  }
  // Zooming is off: a drag changes nothing.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(plot.axisRange(Plot::xBottom), base);
  plot.enableZoomMode(true);
  EXPECT_FALSE(picker->isEnabled());

  // The middle button moves the axes with the pointer.
  QTest::mousePress(canvas, Qt::MiddleButton, Qt::NoModifier, from);
  // Dragging right by a tenth of the plot width shifts the 0..10 axis by one unit against the
  // pointer, so its minimum goes from 0 to -1.
  QTest::mouseMove(canvas, from + QPoint(static_cast<int>(area.width() / 10), 0));
  QTest::mouseRelease(canvas, Qt::MiddleButton, Qt::NoModifier, from + QPoint(static_cast<int>(area.width() / 10), 0));
  EXPECT_NEAR(plot.axisRange(Plot::xBottom).x(), -1.0, 0.05);
}

}  // namespace
