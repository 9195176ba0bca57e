#pragma once
namespace corvane {

// Removes the geometry kernel's console printers so that its messages (the
// STEP writer's statistics, reader warnings) never reach standard output.
// Failures and alarms still go to the error stream. Idempotent.
void silence_kernel_output();

}  // namespace corvane
