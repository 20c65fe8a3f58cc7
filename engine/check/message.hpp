// The numbered reporter of design errors.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// Writes "KESTRAN ERROR [", the code and the code's text into the error buffer
// (replacing it). 10000 writes the success text; 12001 is the allocation check
// (nothing when estat_alloc is 0, else it stops); an unknown code stops.
void message(int32_t codi, int32_t i1 = 0, int32_t i2 = 0, double r1 = 0.0, double r2 = 0.0);

// The text `message` would write for a code of its table (without the blank
// padding of the buffer); empty for 3013-3015 and for codes outside the table.
std::string message_text(int32_t codi, int32_t i1, int32_t i2, double r1, double r2);

// Sets the error buffer to `text`, cut or blank-padded to its 299 characters.
void set_error_buffer(const std::string& text);

}  // namespace kestran
