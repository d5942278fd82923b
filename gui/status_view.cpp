/*
 * Draws the job's progress: a banner, the status text, the step number and the residual curve. The
 * job thread hands over new data through the setters, which store it under lock_; most of them
 * then queue an update() to the interface thread. paintEvent copies that state under the same lock
 * and draws from the copies, so the job waits for a copy at most and not for the painting. The
 * chart class has no lock of its own: the shared chart_ may be touched only while the view's lock
 * is held.
 */
#include "gui/status_view.h"

#include <QFont>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>

CResidualChart::CResidualChart(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : left_(left), top_(top), right_(right), bottom_(bottom) {}

// The axis runs from -decades to 0. decades must not be negative: at -1 the divisor in band()
// would be 0.
void CResidualChart::set_range(int32_t decades) {
  y_min_ = -decades;
  y_max_ = 0;
}

// Keeps one value per pixel column to the right of the 20 pixel label strip. Between the edges 25
// and 525 that is 480, so of 500 values the oldest 20 are dropped. A count of 0 empties the curve.
void CResidualChart::set_values(const float* values, int32_t count) {
  const int32_t width = right_ - left_ - 20;
  const int32_t first = count > width ? count - width : 0;
  values_.assign(values + first, values + count);
}

// Negative: screen y grows downwards.
int32_t CResidualChart::band() const { return (top_ - bottom_) / (y_max_ - y_min_ + 1); }

void CResidualChart::Draw(QPainter& painter) const {
  painter.setPen(Qt::black);
  painter.setBrush(QColor(128, 255, 0));
  painter.drawRect(QRect(QPoint(left_ + 20, top_), QPoint(right_ - 1, bottom_ - 1)));
  painter.setBrush(Qt::white);
  painter.drawRect(QRect(QPoint(left_, top_), QPoint(left_ + 19, bottom_ - 1)));
  const int32_t b = band();
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(true);
  // At least 1, as Qt refuses a pixel size of 0. Six decades between y 100 and 230 give a band of
  // -130 / 7 = -18 and so a size of 14.
  font.setPixelSize(std::max(1, static_cast<int>(std::abs(b) * 0.8)));
  painter.setFont(font);
  if (y_max_ >= y_min_) {
    // The lowest decade sits half a band above the bottom edge, 230 - 18 + 9 = 221; adding the
    // negative band moves each further label up.
    int32_t y = bottom_ + b - b / 2;
    for (int32_t v = y_min_; v <= y_max_; ++v) {
      // Centred on its grid line.
      painter.drawText(left_ + 1, y + font.pixelSize() / 3, QString::number(v));
      painter.drawLine(left_ + 20, y, right_, y);
      y += b;
    }
  }
  DrawCurve(painter);
}

void CResidualChart::DrawCurve(QPainter& painter) const {
  if (values_.empty()) return;
  const float b = static_cast<float>(band());
  const float base = static_cast<float>(bottom_ + band() / 2);
  // No logarithm is taken here, so the values must already be exponents. With b = -18, base = 221
  // and y_min_ = -6, a value of -3 lands at 3 * -18 + 221 = 167.
  auto screen_y = [&](float v) { return static_cast<int>(b * (v - y_min_) + base); };
  painter.setPen(QPen(Qt::blue, 1));
  QPoint last(left_ + 20, screen_y(values_[0]));
  for (size_t i = 1; i < values_.size(); ++i) {
    const QPoint next(left_ + 20 + static_cast<int>(i), std::max(screen_y(values_[i]), top_));
    painter.drawLine(last, next);
    last = next;
  }
}

CVelquorantView::CVelquorantView(QWidget* parent)
    : QWidget(parent), chart_(chart_left, chart_top, chart_right, chart_bottom) {
  // paintEvent fills the whole rectangle itself.
  setAutoFillBackground(false);
}

void CVelquorantView::request_repaint() {
  // The job thread may not touch the widget: the repaint is queued to the
  // interface thread, which merges requests that arrive faster than it
  // paints.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

// The text is copied, so the caller may reuse its buffer; null becomes an empty text.
void CVelquorantView::SetStatusText(const char* text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    status_text_ = text != nullptr ? text : "";
  }
  request_repaint();
}

void CVelquorantView::SetStep(int32_t step) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    step_number_ = step;
  }
  request_repaint();
}

// Requests no repaint: the axis appears with the next one. Values already stored stay until
// UpdateChart replaces them.
void CVelquorantView::InitChart(int32_t decades) {
  std::lock_guard<std::mutex> guard(lock_);
  chart_enabled_ = true;
  chart_.set_range(decades);
}

int32_t CVelquorantView::UpdateChart(int32_t count, const float* values) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    chart_.set_values(values, count);
  }
  request_repaint();
  return 1;
}

std::string CVelquorantView::status_text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return status_text_;
}
int32_t CVelquorantView::step_number() const {
  std::lock_guard<std::mutex> guard(lock_);
  return step_number_;
}
bool CVelquorantView::chart_enabled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return chart_enabled_;
}
int32_t CVelquorantView::chart_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return chart_.count();
}

void CVelquorantView::paintEvent(QPaintEvent*) {
  std::string status;
  int32_t step;
  bool chart_on;
  CResidualChart chart(chart_left, chart_top, chart_right, chart_bottom);
  {
    std::lock_guard<std::mutex> guard(lock_);
    status = status_text_;
    step = step_number_;
    chart_on = chart_enabled_;
    chart = chart_;
  }
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 255, 255));
  QFont banner("Serif");
  banner.setStyleHint(QFont::Serif);
  banner.setPixelSize(40);
  painter.setFont(banner);
  painter.setPen(Qt::black);
  // drawText takes the baseline, so adding the ascent puts the top of the text at y 10.
  painter.drawText(100, 10 + QFontMetrics(banner).ascent(), "Velquorant/Linux x64");
  QFont text = banner;
  text.setPixelSize(25);
  painter.setFont(text);
  painter.setPen(QColor(255, 0, 0));
  const int baseline = 60 + QFontMetrics(text).ascent();
  painter.drawText(5, baseline, QString::fromStdString("Status:" + status));
  painter.setPen(Qt::black);
  if (step != 0) painter.drawText(400, baseline, QString("Step: %1").arg(step));
  if (chart_on) chart.Draw(painter);
}
