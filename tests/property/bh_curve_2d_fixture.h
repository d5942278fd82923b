// Two-dimensional vector curves for tests: read through the block reader
// from generated JSON or card text.
#pragma once

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "io/files.h"
#include "io/json_input.h"
#include "property/bh_curve_2d.h"
#include "support/input_fixture.h"

class BhCurve2dTest : public ControlInputTest {
 protected:
  void TearDown() override {
    free_bh_curve_2d_table();
    ControlInputTest::TearDown();
  }
  // JSON input: curves is the text of the block's array.
  void read_json(const std::string& curves) {
    write_text_file(path("in.json"), "{\"20_3_Anisotropy2D_BH_Curve\": " + curves + "}");
    ASSERT_TRUE(load_json_input("in.json", input_json));
    read_bh_curves_2d(static_cast<int32_t>(input_json["20_3_Anisotropy2D_BH_Curve"].size()),
                      input_json, echo_json);
  }
  // Card input of count curves.
  void read_cards(const std::string& text, int32_t count = 1) {
    write_text_file(path("in.dat"), text);
    input_card_file = delete_file(input_card_file);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_bh_curves_2d(count, input_json, echo_json);
  }
  std::string card_failure(const std::string& text) {
    return failure_of<std::invalid_argument>([&] { read_cards(text); });
  }
  std::string json_failure(const std::string& curves) {
    const std::string message = failure_of<std::invalid_argument>([&] { read_json(curves); });
    free_json_input();
    return message;
  }

  // A TYPE 0 curve as JSON: rolling(b, theta) and transverse(b, theta) at
  // the given B values and n_theta directions.
  static std::string type0_curve(int32_t id, const std::vector<double>& b, int32_t n_theta,
                                 const std::function<double(double, double)>& rolling,
                                 const std::function<double(double, double)>& transverse) {
    Json::Value curve;
    curve["BH_CURVE_ID"] = id;
    curve["TYPE"] = 0;
    for (double v : b) curve["data"]["B"].append(v);
    for (int32_t k = 0; k < n_theta; ++k) {
      const double theta = k * 1.5707963267948966 / (n_theta - 1);
      Json::Value r(Json::arrayValue), t(Json::arrayValue);
      for (double v : b) {
        r.append(rolling(v, theta));
        t.append(transverse(v, theta));
      }
      curve["data"]["H_ROLLING"].append(r);
      curve["data"]["H_TRANSVERSE"].append(t);
    }
    Json::StreamWriterBuilder w;
    return Json::writeString(w, curve);
  }
};
