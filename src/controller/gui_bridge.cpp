// Forwarding of status, step, chart and job-end calls to the window, if any.
#include "controller/gui_bridge.h"

#include <cstring>

#include "basic/failure.h"

static _GUI_HOOKS installed_hooks = {};
// Kept apart from the pointers, so a table whose hooks are all null still counts as installed.
static bool hooks_present = false;

void gui_install_hooks(const _GUI_HOOKS* hooks) {
  hooks_present = hooks != nullptr;
  // The table is copied, so the caller's struct may go away afterwards; removal resets every
  // pointer to null, which the calls below test one by one.
  installed_hooks = hooks != nullptr ? *hooks : _GUI_HOOKS{};
}

bool gui_hooks_installed() { return hooks_present; }

const char* const GUI_STOP_MESSAGE =
    "The job was stopped because its window was closed. The files of the phases completed "
    "before are complete; run the job again for the rest.\n";

static void stop_if_requested() {
  if (installed_hooks.stop_requested && installed_hooks.stop_requested())
    fail_runtime_error(GUI_STOP_MESSAGE);
}

// A null text is still forwarded and counts as a stop point; the null test keeps it away from
// strcmp.
void gui_show_status(const char* text) {
  if (installed_hooks.show_status) installed_hooks.show_status(text);
  // "End" comes after the last phase, before the result files are closed:
  // stopping there would only lose them.
  if (text == nullptr || std::strcmp(text, "End") != 0) stop_if_requested();
}

void gui_show_step(int32_t step) {
  // Forwarded before the stop check, so the window has the last step even when the job ends here.
  if (installed_hooks.show_step) installed_hooks.show_step(step);
  stop_if_requested();
}

void gui_init_residual_chart(int32_t decades) {
  if (installed_hooks.init_residual_chart) installed_hooks.init_residual_chart(decades);
}

// A requested stop ends the job after the hook has run, and its result is then not returned.
int32_t gui_update_residual_chart(int32_t count, const float* values) {
  int32_t result = 0;
  if (installed_hooks.update_residual_chart)
    result = installed_hooks.update_residual_chart(count, values);
  stop_if_requested();
  return result;
}

// No stop check here or in the variant with a message: the job is already ending.
void gui_end_job(int32_t code) {
  if (installed_hooks.end_job) installed_hooks.end_job(code);
}

void gui_end_job_with_message(int32_t code, const char* message) {
  if (installed_hooks.end_job_with_message)
    installed_hooks.end_job_with_message(code, message);
}
