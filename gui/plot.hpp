// A family of curves over one shared abscissa, with a legend below, a grid,
// two dash-dot reference markers through the origin, rectangle zoom on both
// axis pairs, panning with the middle button and a read-out of the pointer's
// plot coordinates. Built on Qt Charts.
#pragma once

#include <QBrush>
#include <QChartView>
#include <QColor>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class QAbstractAxis;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QAbstractSeries;
class QListWidgetItem;
class QScatterSeries;
class Plot;

enum AxisScaleType { Lineal = 0, Logarithmic = 1 };

// Zoom tool on one axis pair: a left-button drag zooms into the rectangle,
// the right button steps back one zoom, Ctrl + right button returns to the
// scales the zoomer was made with. While dragging it can show the pointer's
// coordinates.
class Zoomer : public QObject {
  Q_OBJECT

 public:
  Zoomer(int xAxis, int yAxis, Plot* plot);
  ~Zoomer() override;

  void setEnabled(bool on);
  bool isEnabled() const;
  // Draws the dragged rectangle with this pen; none by default.
  void setRubberBandPen(const QPen& pen);
  // Writes the pointer's coordinates beside it during a drag in this pen's
  // colour; none by default.
  void setTrackerPen(const QPen& pen);
  // Steps in the zoom stack: 0 goes to the base, -1 one step back, +1 forward.
  void zoom(int offset);
  // Zooms into a rectangle given in this zoomer's axis coordinates.
  void zoomTo(const QRectF& rect);
  QRectF zoomBase() const;
  int zoomRectIndex() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show(const QRectF& rect);

  Plot* plot;
  int xAxis, yAxis;
  bool enabled = true;
  QVector<QRectF> stack;  // entry 0 is the base
  int index = 0;
  bool dragging = false;
  QPointF dragStart;
  QGraphicsRectItem* band = nullptr;
  QPen bandPen = Qt::NoPen;
  QGraphicsSimpleTextItem* tracker = nullptr;
  QPen trackerPen = Qt::NoPen;
};

// Pointer read-out: "(x, y) " in the bottom and left axis coordinates, on a
// half-transparent blue label that follows the pointer over the plot area;
// a left-button drag also draws a cross through the pointer.
class PlotPicker : public QObject {
  Q_OBJECT

 public:
  PlotPicker(int xAxis, int yAxis, Plot* plot);
  ~PlotPicker() override;

  void setEnabled(bool on);
  bool isEnabled() const;
  void setTrackerPen(const QPen& pen);
  void setRubberBandPen(const QPen& pen);
  // The text for a position in plot coordinates.
  QString trackerTextF(const QPointF& pos) const;
  static QBrush trackerBackground();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hideTracker();

  Plot* plot;
  int xAxis, yAxis;
  bool enabled = true;
  QGraphicsRectItem* label = nullptr;
  QGraphicsSimpleTextItem* text = nullptr;
  QPen trackerPen{Qt::black};
  // The cross drawn while the left button is held.
  QGraphicsLineItem* cross[2] = {nullptr, nullptr};
  QPen bandPen{Qt::green};
  bool dragging = false;
};

// Middle-button drag moves every axis with the pointer.
class Panner : public QObject {
  Q_OBJECT

 public:
  explicit Panner(Plot* plot);

  void setEnabled(bool on);
  bool isEnabled() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Plot* plot;
  bool enabled = true;
  bool dragging = false;
  QPointF last;
};

class Plot : public QChartView {
  Q_OBJECT

 public:
  // Axis numbers, as setAxisScale takes them.
  enum Axis { yLeft = 0, yRight = 1, xBottom = 2, xTop = 3 };

  explicit Plot(QWidget* parent);
  ~Plot() override;

  // Vector 0 is the abscissa; every further vector gives one curve "Graph"+i.
  void setCurves(QVector<QVector<double>> d_curves_);
  // A base-10 linear or logarithmic scale for one axis.
  void setAxisScale(int id, AxisScaleType type);

  QAbstractAxis* axis(int id) const;
  // Visible range of an axis, and changing it.
  QPointF axisRange(int id) const;
  void setAxisRange(int id, double min, double max);
  // Between widget pixels of the plot area and values of an axis.
  double invTransform(int id, double pixel) const;

 signals:
  void newGraphAdded(QString title);

 public slots:
  // Zoom and pan (true) or read-out (false); both return the zoomers to their base.
  void enableZoomMode(bool on);
  // Shows the curves titled like the item while it is checked, hides them otherwise.
  void graphModified(QListWidgetItem* item);

 private:
  void setVisualizationTools();
  void attachToPlotAxes(QAbstractSeries* series);
  void placeMarkers();
  void fitAxesToCurves();

  QVector<QLineSeries*> d_curves;
  QVector<QColor> colors;
  QLineSeries* d_marker1;  // vertical line through x = 0
  QLineSeries* d_marker2;  // horizontal line through y = 0
  QScatterSeries* d_marker2_symbol;
  Zoomer* d_zoomer[2];
  PlotPicker* d_picker;
  Panner* d_panner;
  QWidget* canvas;
  QAbstractAxis* axes[4];
};
