// The status view: the banner, the job's status text and step, and the
// residual chart. The job thread changes what is shown through the bridge
// methods; painting runs in the interface thread and reads a consistent copy
// taken under the view's lock, never the job's own residual history.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class QPainter;

class CResidualChart {
 public:
  CResidualChart(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void set_range(int32_t decades);
  // Keeps the newest values of the history (as many as the plot shows).
  void set_values(const float* values, int32_t count);
  void Draw(QPainter& painter) const;
  int32_t count() const { return static_cast<int32_t>(values_.size()); }
  int32_t y_min() const { return y_min_; }

 private:
  void DrawCurve(QPainter& painter) const;
  int32_t band() const;
  int32_t left_, top_, right_, bottom_;
  int32_t y_min_ = 0, y_max_ = 0;
  std::vector<float> values_;
};

class CVelquorantView : public QWidget {
  Q_OBJECT
 public:
  explicit CVelquorantView(QWidget* parent = nullptr);

  // Bridges of the job thread.
  void SetStatusText(const char* text);
  void SetStep(int32_t step);
  void InitChart(int32_t decades);
  int32_t UpdateChart(int32_t count, const float* values);

  void SetJobRunning(int flag) { job_running_ = flag; }
  bool IsJobRunning() const { return job_running_ != 0; }

  // What painting would show now (for the tests and the frame).
  std::string status_text() const;
  int32_t step_number() const;
  bool chart_enabled() const;
  int32_t chart_count() const;

  static constexpr int32_t chart_left = 25, chart_top = 100, chart_right = 525,
                           chart_bottom = 230;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void request_repaint();
  mutable std::mutex lock_;
  std::string status_text_ = "Open file input";
  int32_t step_number_ = 0;
  bool chart_enabled_ = false;
  CResidualChart chart_;
  std::atomic<int> job_running_{0};
};
