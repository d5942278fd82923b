// A B-H curve record over arrays the test owns, with its co-energy table.
#pragma once

#include <cstdint>
#include <vector>

#include "property/bh_curve.h"

class TestCurve {
 public:
  void set(std::vector<double> h, std::vector<double> b, int32_t id = 1) {
    h_ = std::move(h);
    b_ = std::move(b);
    w_.assign(h_.size(), 0.0);
    curve_ = {id, static_cast<int32_t>(h_.size()), h_.data(), b_.data(), nullptr, w_.data()};
    bh_curve_coenergy_table(&curve_);
  }
  _BH_CURVE* get() { return &curve_; }

 private:
  std::vector<double> h_, b_, w_;
  _BH_CURVE curve_{};
};
