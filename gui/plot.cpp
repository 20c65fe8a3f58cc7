/*
 * Draws curves on a Qt Charts view with four numbered axes, of which only the bottom and left ones
 * carry series; the right and top ones are created hidden. setCurves takes its first vector as the
 * abscissa shared by every other vector, makes one line series from each of those, fits the axes
 * to them and then rebuilds the mouse tools. Zoomer, PlotPicker and Panner each filter the
 * viewport's mouse events, read values through Plot::invTransform and change the view only through
 * Plot::setAxisRange, so the round ticks and the origin markers follow every range change.
 * enableZoomMode switches between zooming with panning and the picker, and does nothing until
 * setCurves has made the tools.
 */
#include "plot.hpp"

#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidgetItem>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Indexed by axis id: the entry for an id is the side of the chart that axis is added on, both in
// the constructor and in setAxisScale.
constexpr Qt::Alignment kAlignment[4] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignBottom, Qt::AlignTop};

bool horizontal(int id) { return id == Plot::xBottom || id == Plot::xTop; }

// Both kinds label with %g and draw no minor grid; the logarithmic one uses base 10.
QAbstractAxis* newAxis(AxisScaleType type) {
  if (type == Lineal) {
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setMinorGridLineVisible(false);
    return axis;
  }
  auto* axis = new QLogValueAxis;
  axis->setMinorGridLineVisible(false);
  axis->setBase(10.0);
  axis->setLabelFormat(QStringLiteral("%g"));
  return axis;
}

// Major ticks at round values: a step of 1, 2 or 5 times a power of ten,
// the fewest that give at most `intervals` steps over the range (6 on the
// bottom axis, 8 on the others), placed on whole multiples of the step.
void roundTicks(QValueAxis* axis, int intervals) {
  // Example: range 0 to 7 with 6 intervals gives raw 1.1667 and power 1; 1 is too small, so the
  // step is 2, the anchor is ceil(0 / 2) * 2 = 0, and the ticks fall at 0, 2, 4 and 6.
  const double span = axis->max() - axis->min();
  // An empty, reversed, NaN or infinite span leaves the ticks as they were; log10 of zero would
  // make the step meaningless.
  if (!(span > 0.0) || !std::isfinite(span)) return;
  const double raw = span / intervals;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Taken when raw is above 5 times the power: raw 7 gives a step of 10.
  double step = 10.0 * power;
  for (double m : {1.0, 2.0, 5.0}) {
    // The tolerance keeps a raw of exactly 2, computed as 2.0000000001, at step 2 rather than
    // jumping to 5.
    if (m * power >= raw * (1.0 - 1e-12)) {
      step = m * power;
      break;
    }
  }
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(std::ceil(axis->min() / step) * step);
  axis->setTickInterval(step);
}

bool isLog(const QAbstractAxis* axis) { return qobject_cast<const QLogValueAxis*>(axis) != nullptr; }

// Legend entries only for the curves, not for the reference markers.
void hideFromLegend(QChart* chart, QAbstractSeries* series) {
  // Markers are hidden per series, so this must run after the series has been added to the chart.
  for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
}

}  // namespace

// ---------------------------------------------------------------------------
Plot::Plot(QWidget* parent)
    : QChartView(parent), d_zoomer{nullptr, nullptr}, d_picker(nullptr), d_panner(nullptr), canvas(viewport()) {
  // Fifteen pen colours, cycled by curve number in setCurves.
  colors = {Qt::black,    Qt::red,      Qt::green,       Qt::blue,         Qt::cyan,
            Qt::magenta,  Qt::yellow,   Qt::gray,        Qt::darkRed,      Qt::darkGreen,
            Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow,   Qt::darkGray};

  QChart* plotChart = chart();
  setRenderHint(QPainter::Antialiasing);
  plotChart->setBackgroundRoundness(10.0);
  plotChart->setPlotAreaBackgroundBrush(QBrush(Qt::white));
  plotChart->setPlotAreaBackgroundPen(QPen(QColor(133, 190, 232)));
  plotChart->setPlotAreaBackgroundVisible(true);
  plotChart->legend()->setAlignment(Qt::AlignBottom);
  // Legend entries drawn as a stroke of the curve's pen.
  plotChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

  // Four axes as the plot numbers them; the right and top ones stay hidden.
  for (int id = 0; id < 4; ++id) {
    // Every axis starts linear, which the static_casts to QValueAxis below rely on.
    axes[id] = newAxis(Lineal);
    plotChart->addAxis(axes[id], kAlignment[id]);
    axes[id]->setVisible(id == yLeft || id == xBottom);
    axes[id]->setGridLineVisible(id == yLeft || id == xBottom);
  }
  // At most 6 major intervals and 9 minor intervals on the bottom axis.
  static_cast<QValueAxis*>(axes[xBottom])->setTickCount(7);
  static_cast<QValueAxis*>(axes[xBottom])->setMinorTickCount(8);
  // Ticks for the default range, before any curve sets one.
  for (int id = 0; id < 4; ++id) roundTicks(static_cast<QValueAxis*>(axes[id]), id == xBottom ? 6 : 8);

  // d_marker1 is the vertical line x = 0 across the left axis's range, d_marker2 the horizontal
  // line y = 0 across the bottom axis's range, and the symbol a point at the origin; a pen width
  // of 0 draws a one-pixel line.
  d_marker1 = new QLineSeries;
  d_marker1->setPen(QPen(QBrush(Qt::green), 0.0, Qt::DashDotLine));
  d_marker2 = new QLineSeries;
  d_marker2->setPen(QPen(QBrush(QColor(200, 150, 0)), 0.0, Qt::DashDotLine));
  d_marker2_symbol = new QScatterSeries;
  d_marker2_symbol->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
  d_marker2_symbol->setMarkerSize(8.0);
  d_marker2_symbol->setBrush(QBrush(Qt::yellow));
  d_marker2_symbol->setPen(QPen(Qt::green));
  for (QXYSeries* marker : {static_cast<QXYSeries*>(d_marker1), static_cast<QXYSeries*>(d_marker2),
                            static_cast<QXYSeries*>(d_marker2_symbol)}) {
    plotChart->addSeries(marker);
    // Attached to the bottom and left axes like the curves, so they move with the same ranges.
    attachToPlotAxes(marker);
    hideFromLegend(plotChart, marker);
  }
  // Needs the axes attached above, since the lines span the axes' current ranges.
  placeMarkers();

  setContentsMargins(5, 5, 5, 0);
  setContextMenuPolicy(Qt::NoContextMenu);
}

Plot::~Plot() {
  // The tools draw into the chart, which goes before the canvas's children.
  delete d_zoomer[0];
  delete d_zoomer[1];
  delete d_panner;
  delete d_picker;
}

// Any other id gives null.
QAbstractAxis* Plot::axis(int id) const { return id >= 0 && id < 4 ? axes[id] : nullptr; }

// Expects an id from 0 to 3; the point's x is the minimum and its y the maximum, read from
// whichever axis class the id holds now.
QPointF Plot::axisRange(int id) const {
  if (auto* value = qobject_cast<QValueAxis*>(axes[id])) return {value->min(), value->max()};
  auto* log = static_cast<QLogValueAxis*>(axes[id]);
  return {log->min(), log->max()};
}

void Plot::setAxisRange(int id, double min, double max) {
  // An empty, reversed or non-finite range, or one reaching zero or below on a logarithmic axis,
  // is dropped without a word and leaves the axis as it was.
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return;
  if (isLog(axes[id]) && !(min > 0.0)) return;
  axes[id]->setRange(min, max);
  // Only linear axes get round ticks; the markers are placed again because they span the full
  // range.
  if (auto* value = qobject_cast<QValueAxis*>(axes[id])) roundTicks(value, id == xBottom ? 6 : 8);
  placeMarkers();
}

// Maps a chart-coordinate pixel to an axis value. f is the fraction from the left, or from the
// bottom since pixel y grows downward. Example: area left 50, width 400, range 0 to 10, pixel 150
// gives f 0.25 and value 2.5; on a logarithmic range 1 to 1000, f 0.5 gives 10^1.5, about 31.6.
double Plot::invTransform(int id, double pixel) const {
  const QRectF area = chart()->plotArea();
  const QPointF range = axisRange(id);
  const double f = horizontal(id) ? (pixel - area.left()) / area.width() : (area.bottom() - pixel) / area.height();
  if (isLog(axes[id])) {
    const double lo = std::log10(range.x()), hi = std::log10(range.y());
    return std::pow(10.0, lo + f * (hi - lo));
  }
  return range.x() + f * (range.y() - range.x());
}

void Plot::attachToPlotAxes(QAbstractSeries* series) {
  series->attachAxis(axes[xBottom]);
  series->attachAxis(axes[yLeft]);
}

// Redraws the origin markers across the current bottom and left ranges.
void Plot::placeMarkers() {
  const QPointF x = axisRange(xBottom), y = axisRange(yLeft);
  // A logarithmic axis has no origin to draw a marker through.
  const bool xLinear = !isLog(axes[xBottom]), yLinear = !isLog(axes[yLeft]);
  // On a logarithmic axis the marker loses its points and is hidden.
  d_marker1->replace(xLinear ? QList<QPointF>{{0.0, y.x()}, {0.0, y.y()}} : QList<QPointF>());
  d_marker2->replace(yLinear ? QList<QPointF>{{x.x(), 0.0}, {x.y(), 0.0}} : QList<QPointF>());
  d_marker2_symbol->replace(xLinear && yLinear ? QList<QPointF>{{0.0, 0.0}} : QList<QPointF>());
  d_marker1->setVisible(xLinear);
  d_marker2->setVisible(yLinear);
  d_marker2_symbol->setVisible(xLinear && yLinear);
  for (QAbstractSeries* marker : {static_cast<QAbstractSeries*>(d_marker1), static_cast<QAbstractSeries*>(d_marker2),
                                  static_cast<QAbstractSeries*>(d_marker2_symbol)}) {
    hideFromLegend(chart(), marker);
  }
}

// Fits the bottom and left axes to the finite points of every curve, hidden ones included; a
// logarithmic axis skips values at or below zero.
void Plot::fitAxesToCurves() {
  for (int id : {xBottom, yLeft}) {
    const bool log = isLog(axes[id]);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const QLineSeries* curve : std::as_const(d_curves)) {
      for (const QPointF& p : curve->points()) {
        const double v = id == xBottom ? p.x() : p.y();
        if (!std::isfinite(v) || (log && !(v > 0.0))) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // No usable point: HUGE_VAL stays above -HUGE_VAL and the axis is left as it was.
    if (lo > hi) continue;
    // A single value gets a range around it: linear 3 becomes 2 to 4, logarithmic 5 becomes 0.5 to
    // 50.
    if (lo == hi) {
      lo = log ? lo / 10.0 : lo - 1.0;
      hi = log ? hi * 10.0 : hi + 1.0;
    }
    setAxisRange(id, lo, hi);
  }
}

// Replaces every curve: vector 0 is the abscissa and each later vector i becomes the curve named
// Graph i. With fewer than two vectors no curve is drawn, but the tools are still rebuilt.
void Plot::setCurves(QVector<QVector<double>> d_curves_) {
  // Each old series is taken off the chart before it is deleted.
  for (QLineSeries* curve : std::as_const(d_curves)) {
    chart()->removeSeries(curve);
    delete curve;
  }
  d_curves.clear();

  const qsizetype n = d_curves_.size();
  if (n > 0) {
    const qsizetype m = d_curves_[0].size();
    for (qsizetype i = 1; i < n; ++i) {
      // A curve shorter than the abscissa gives only the points it has.
      const qsizetype points = std::min(m, d_curves_[i].size());
      QList<QPointF> samples;
      samples.reserve(points);
      for (qsizetype k = 0; k < points; ++k) samples.append(QPointF(d_curves_[0][k], d_curves_[i][k]));

      const QString title = QStringLiteral("Graph") + QString::number(i);
      auto* curve = new QLineSeries;
      curve->setName(title);
      // Curve i takes colour (i - 1) mod 15, so Graph16 is black again like Graph1.
      curve->setPen(QPen(QBrush(colors[(i - 1) % colors.size()]), 4.0, Qt::SolidLine));
      curve->replace(samples);
      chart()->addSeries(curve);
      attachToPlotAxes(curve);
      d_curves.append(curve);
      // Refitted after each curve, so the axes end up covering all of them; the signal is emitted
      // once per curve.
      fitAxesToCurves();
      emit newGraphAdded(title);
    }
  }
  // New tools on every call drop the zoom history; each Zoomer's base becomes the range just
  // fitted.
  setVisualizationTools();
}

// Swaps the axis at id for a new one of the given type, keeping its visibility and, where it can,
// its range.
void Plot::setAxisScale(int id, AxisScaleType type) {
  if (id < 0 || id > 3) return;
  const QPointF range = axisRange(id);
  const bool visible = axes[id]->isVisible();
  QAbstractAxis* replaced = newAxis(type);
  if (id == xBottom) {
    if (auto* value = qobject_cast<QValueAxis*>(replaced)) {
      value->setTickCount(7);
      value->setMinorTickCount(8);
    } else {
      static_cast<QLogValueAxis*>(replaced)->setMinorTickCount(8);
    }
  }
  // Listed before the old axis goes so they can be attached to the new one; only bottom and left
  // carry series.
  const QList<QAbstractSeries*> attached = (id == xBottom || id == yLeft) ? chart()->series() : QList<QAbstractSeries*>();
  chart()->removeAxis(axes[id]);
  delete axes[id];
  axes[id] = replaced;
  placeMarkers();  // before the markers meet a logarithmic axis
  chart()->addAxis(replaced, kAlignment[id]);
  replaced->setVisible(visible);
  replaced->setGridLineVisible(visible);
  for (QAbstractSeries* series : attached) series->attachAxis(replaced);
  // A logarithmic axis keeps the old range only when its minimum is above zero; a range such as -5
  // to 5 is replaced by a fit to the curves' positive points.
  if (type == Lineal || range.x() > 0.0) {
    setAxisRange(id, range.x(), range.y());
  } else {
    fitAxesToCurves();
  }
  placeMarkers();
}

// The second zoomer works on the hidden top and right axes; the picker reads the bottom and left
// ones.
void Plot::setVisualizationTools() {
  delete d_zoomer[0];
  delete d_zoomer[1];
  delete d_panner;
  delete d_picker;

  d_zoomer[0] = new Zoomer(xBottom, yLeft, this);
  d_zoomer[0]->setRubberBandPen(QPen(Qt::green));
  d_zoomer[0]->setTrackerPen(QPen(Qt::white));
  d_zoomer[1] = new Zoomer(xTop, yRight, this);
  d_panner = new Panner(this);
  d_picker = new PlotPicker(xBottom, yLeft, this);
  d_picker->setRubberBandPen(QPen(Qt::green));
  d_picker->setTrackerPen(QPen(Qt::black));
}

void Plot::enableZoomMode(bool on) {
  if (d_panner == nullptr) return;  // no tools before the first curves
  d_panner->setEnabled(on);
  d_zoomer[0]->setEnabled(on);
  // zoom(0) also returns each zoomer to its base range whenever the mode changes.
  d_zoomer[0]->zoom(0);
  d_zoomer[1]->setEnabled(on);
  d_zoomer[1]->zoom(0);
  d_picker->setEnabled(!on);
}

// Curves are matched to the list entry by title; a checked entry shows the curve, an unchecked one
// hides it.
void Plot::graphModified(QListWidgetItem* item) {
  if (item == nullptr) return;
  for (QLineSeries* curve : std::as_const(d_curves)) {
    if (curve->name() == item->text()) curve->setVisible(item->checkState() == Qt::Checked);
  }
}

// ---------------------------------------------------------------------------
Zoomer::Zoomer(int xAxis, int yAxis, Plot* plot)
    : QObject(plot->viewport()), plot(plot), xAxis(xAxis), yAxis(yAxis) {
  // Entry 0 of the stack, the base, is the range at creation; a rectangle's top holds the smaller
  // y value and its bottom the larger.
  const QPointF x = plot->axisRange(xAxis), y = plot->axisRange(yAxis);
  stack.append(QRectF(QPointF(x.x(), y.x()), QPointF(x.y(), y.y())));
  // Parented to the viewport whose events it filters, so it goes with it.
  plot->viewport()->installEventFilter(this);
}

Zoomer::~Zoomer() {
  delete band;
  delete tracker;
}

void Zoomer::setEnabled(bool on) { enabled = on; }
bool Zoomer::isEnabled() const { return enabled; }
void Zoomer::setRubberBandPen(const QPen& pen) { bandPen = pen; }
void Zoomer::setTrackerPen(const QPen& pen) { trackerPen = pen; }
QRectF Zoomer::zoomBase() const { return stack.first(); }
int Zoomer::zoomRectIndex() const { return index; }

void Zoomer::zoom(int offset) {
  // Offset 0 goes to the base; any other offset moves through the stack, clamped to its ends: at
  // index 2 of 3, zoom(-1) gives 1 and zoom(-5) gives 0.
  index = offset == 0 ? 0 : std::clamp<int>(index + offset, 0, static_cast<int>(stack.size()) - 1);
  show(stack[index]);
}

void Zoomer::zoomTo(const QRectF& rect) {
  const QRectF r = rect.normalized();
  // A rectangle with no width or height is ignored.
  if (r.width() <= 0.0 || r.height() <= 0.0) return;
  // Zooming in after stepping back drops the rectangles that were ahead of the current one.
  stack.resize(index + 1);
  stack.append(r);
  index = static_cast<int>(stack.size()) - 1;
  show(r);
}

void Zoomer::show(const QRectF& rect) {
  // Top is the minimum and bottom the maximum, matching how zoomTo's rectangles are built.
  plot->setAxisRange(xAxis, rect.left(), rect.right());
  plot->setAxisRange(yAxis, rect.top(), rect.bottom());
}

// Always returns false, so the picker, the panner, the other zoomer and the view see every event
// too; both zoomers react to the same drag on their own axes.
bool Zoomer::eventFilter(QObject*, QEvent* event) {
  if (!enabled) return false;
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Viewport position mapped through the scene into chart coordinates, the space plotArea uses.
  const QPointF pos = plot->chart()->mapFromScene(plot->mapToScene(mouse->position().toPoint()));
  const QRectF area = plot->chart()->plotArea();

  // Right press steps back one zoom, Ctrl with right press returns to the base; this works
  // anywhere in the viewport.
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
    zoom(mouse->modifiers() & Qt::ControlModifier ? 0 : -1);
  } else if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && area.contains(pos)) {
    dragging = true;
    dragStart = pos;
    delete band;  // left over when a release never reached us
    band = nullptr;
    delete tracker;
    tracker = nullptr;
    // A NoPen pen leaves out the band or the tracker.
    if (bandPen.style() != Qt::NoPen) {
      band = new QGraphicsRectItem(plot->chart());
      band->setPen(bandPen);
      band->setZValue(1000);
      band->setRect(QRectF(pos, pos));
    }
    if (trackerPen.style() != Qt::NoPen) {
      tracker = new QGraphicsSimpleTextItem(plot->chart());
      tracker->setBrush(trackerPen.color());
      tracker->setZValue(1000);
    }
  }
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && dragging) {
    dragging = false;
    delete band;
    band = nullptr;
    delete tracker;
    tracker = nullptr;
    const QRectF pixels = QRectF(dragStart, pos).normalized().intersected(area);
    // A click without a drag zooms nowhere.
    if (pixels.width() >= 2.0 && pixels.height() >= 2.0) {
      // The bottom pixel gives the smaller y value because pixel y grows downward, so the
      // rectangle runs from minimum to maximum on both axes.
      zoomTo(QRectF(QPointF(plot->invTransform(xAxis, pixels.left()), plot->invTransform(yAxis, pixels.bottom())),
                    QPointF(plot->invTransform(xAxis, pixels.right()), plot->invTransform(yAxis, pixels.top()))));
    }
  } else if (dragging && (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)) {
    // The band is clipped to the plot area; the tracker shows the value under the pointer, or at
    // the drag start once the pointer leaves the area.
    if (band != nullptr) band->setRect(QRectF(dragStart, pos).normalized().intersected(area));
    if (tracker != nullptr) {
      const QPointF at = area.contains(pos) ? pos : dragStart;
      tracker->setText(QString::number(plot->invTransform(xAxis, at.x()), 'g', 6) + QStringLiteral(", ") +
                       QString::number(plot->invTransform(yAxis, at.y()), 'g', 6));
      tracker->setPos(at + QPointF(8.0, 4.0));
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
PlotPicker::PlotPicker(int xAxis, int yAxis, Plot* plot)
    : QObject(plot->viewport()), plot(plot), xAxis(xAxis), yAxis(yAxis) {
  // Mouse tracking makes moves without a held button reach the filter, so the label follows the
  // pointer.
  plot->viewport()->setMouseTracking(true);
  plot->viewport()->installEventFilter(this);
}

PlotPicker::~PlotPicker() {
  delete label;
  delete cross[0];
  delete cross[1];
}

void PlotPicker::setEnabled(bool on) {
  enabled = on;
  if (!on) hideTracker();
}
bool PlotPicker::isEnabled() const { return enabled; }
void PlotPicker::setTrackerPen(const QPen& pen) { trackerPen = pen; }
void PlotPicker::setRubberBandPen(const QPen& pen) { bandPen = pen; }

// Example: (2.5, 31.6228) with a trailing space; six significant digits each.
QString PlotPicker::trackerTextF(const QPointF& pos) const {
  return QStringLiteral("(") + QString::number(pos.x(), 'g', 6) + QStringLiteral(", ") +
         QString::number(pos.y(), 'g', 6) + QStringLiteral(") ");
}

QBrush PlotPicker::trackerBackground() {
  // Alpha 160 of 255 lets the plot show through the label.
  QColor blue(Qt::blue);
  blue.setAlpha(160);
  return QBrush(blue, Qt::SolidPattern);
}

void PlotPicker::hideTracker() {
  if (label != nullptr) label->hide();
  dragging = false;
  for (QGraphicsLineItem* line : cross) {
    if (line != nullptr) line->hide();
  }
}

bool PlotPicker::eventFilter(QObject*, QEvent* event) {
  // A pointer leaving the viewport hides the tracker even while the picker is disabled.
  if (event->type() == QEvent::Leave) hideTracker();
  const auto type = event->type();
  if (!enabled || (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
                   type != QEvent::MouseButtonRelease)) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF pos = plot->chart()->mapFromScene(plot->mapToScene(mouse->position().toPoint()));
  const QRectF area = plot->chart()->plotArea();
  // Outside the plot area the label and cross go, and a held drag is forgotten.
  if (!area.contains(pos)) {
    hideTracker();
    return false;
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) dragging = true;
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) dragging = false;
  for (int k = 0; k < 2; ++k) {
    if (cross[k] == nullptr) {
      cross[k] = new QGraphicsLineItem(plot->chart());
      cross[k]->setZValue(1000);
    }
    cross[k]->setPen(bandPen);
    cross[k]->setLine(k == 0 ? QLineF(area.left(), pos.y(), area.right(), pos.y())
                             : QLineF(pos.x(), area.top(), pos.x(), area.bottom()));
    cross[k]->setVisible(dragging);
  }
  // Made on first use; the text is a child of the label and goes with it.
  if (label == nullptr) {
    label = new QGraphicsRectItem(plot->chart());
    label->setPen(Qt::NoPen);
    label->setBrush(trackerBackground());
    label->setZValue(1001);
    text = new QGraphicsSimpleTextItem(label);
  }
  text->setBrush(trackerPen.color());
  text->setText(trackerTextF(QPointF(plot->invTransform(xAxis, pos.x()), plot->invTransform(yAxis, pos.y()))));
  const QRectF box = text->boundingRect();
  label->setRect(box);
  // Placed just above and to the right of the pointer.
  label->setPos(pos + QPointF(8.0, -box.height() - 4.0));
  label->show();
  return false;
}

// ---------------------------------------------------------------------------
Panner::Panner(Plot* plot) : QObject(plot->viewport()), plot(plot) { plot->viewport()->installEventFilter(this); }

void Panner::setEnabled(bool on) { enabled = on; }
bool Panner::isEnabled() const { return enabled; }

bool Panner::eventFilter(QObject*, QEvent* event) {
  if (!enabled) return false;
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Viewport coordinates serve directly, as only the change between moves is used.
  const QPointF pos = mouse->position();
  // Only a middle press with no modifier starts a pan.
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::MiddleButton &&
      mouse->modifiers() == Qt::NoModifier) {
    dragging = true;
    last = pos;
  } else if (type == QEvent::MouseMove && dragging) {
    const QPointF delta = pos - last;
    last = pos;
    const QRectF area = plot->chart()->plotArea();
    // Every axis follows the pointer: its new ends are the values now under the old ends.
    for (int id = 0; id < 4; ++id) {
      const bool h = id == Plot::xBottom || id == Plot::xTop;
      const double a = h ? area.left() - delta.x() : area.bottom() - delta.y();
      const double b = h ? area.right() - delta.x() : area.top() - delta.y();
      // Example: a drag 40 pixels right over a 400-pixel area showing 0 to 10 gives ends -1 and 9,
      // so the curves move right with the pointer. An end refused by setAxisRange, such as one at
      // or below zero on a logarithmic axis, leaves that axis where it was.
      plot->setAxisRange(id, plot->invTransform(id, a), plot->invTransform(id, b));
    }
  } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::MiddleButton) {
    dragging = false;
  }
  return false;
}
