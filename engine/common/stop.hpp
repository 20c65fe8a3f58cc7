// Stopping the engine from deep code without exit(): the design program runs
// the design check in-process and must survive a failed check.
#pragma once

#include <string>

namespace kestran {

// Exit status of every stop after an error (help block, bad arguments,
// unreadable input, failed design check, allocation failure, run error).
inline constexpr int kExitError = 255;
// Exit status after "Simulation ended correctly", and only then.
inline constexpr int kExitOk = 0;

struct EngineStop {
  int status = kExitError;
  // Text of the stop when it has one (the message a design-program check
  // shows in place of the engine's stdout line).
  std::string text;
};

[[noreturn]] void engine_stop(int status = kExitError, std::string text = {});

// A run error or fatal text: printed as one free-format line on standard
// output, then the run stops with kExitError.
[[noreturn]] void stop_with_line(const std::string& text);

}  // namespace kestran
