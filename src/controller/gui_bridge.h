// The only road from solver code to a window. The windowed program installs
// its hooks; without them (the console program, the tests) every call does
// nothing.
#pragma once

#include <cstdint>

struct _GUI_HOOKS {
  void (*show_status)(const char* text);
  void (*show_step)(int32_t step);
  void (*init_residual_chart)(int32_t decades);
  // values is the job thread's residual history. The hook runs in the job
  // thread and may read it during the call; a repaint in another thread
  // reads a copy taken with monitor_copy_history (io/residual_monitor.h),
  // never the array itself, which the job thread shifts and appends to.
  int32_t (*update_residual_chart)(int32_t count, const float* values);
  void (*end_job)(int32_t code);
  void (*end_job_with_message)(int32_t code, const char* message);
  // True once the window asks the running job to stop (it is being closed).
  bool (*stop_requested)();
};

// The text of the failure that a stop request ends the job with.
extern const char* const GUI_STOP_MESSAGE;

// Installs the window's hooks (null removes them).
void gui_install_hooks(const _GUI_HOOKS* hooks);
bool gui_hooks_installed();

// The status, step and residual calls are the job's stop points: after
// forwarding, each ends the job through fail_runtime_error(GUI_STOP_MESSAGE)
// when the window asked it to stop. Their callers run outside parallel
// regions, where the failure protocol can unwind as from any failure.
void gui_show_status(const char* text);
void gui_show_step(int32_t step);
void gui_init_residual_chart(int32_t decades);
// The hook's result (the window's redraw result); 0 without a window.
int32_t gui_update_residual_chart(int32_t count, const float* values);
void gui_end_job(int32_t code);
void gui_end_job_with_message(int32_t code, const char* message);
