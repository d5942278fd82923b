// Entry point of the console program QvexBatch.
#include "batch/console_entry.h"

int main(int argc, char** argv) { return run_console_job(argc, argv); }
