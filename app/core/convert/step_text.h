#pragma once
// Non-ASCII text in a STEP (ISO 10303-21) file.
//
// The file format allows only printable ASCII inside string literals; other
// characters are written with the format's escapes: \X2\ followed by four
// hexadecimal digits per character and \X0\ for characters of the basic
// multilingual plane, \X4\ with eight digits per character otherwise.

#include <string>

namespace corvane {

// Rewrites every string literal of `part21` that holds bytes above 0x7F,
// taken as UTF-8 (an invalid byte reads as U+FFFD): the literal's line breaks,
// which a writer inserts to keep lines short and readers ignore, are
// dropped, and every run of non-ASCII characters becomes one escape. All
// other text, ASCII-only literals included, is copied unchanged. Linear in
// the size of the text; never throws except std::bad_alloc.
std::string escape_step_non_ascii(const std::string& part21);

// `text` (UTF-8) as a string literal of the format, quotes included: a quote
// is doubled, a backslash written as two, every run of non-ASCII characters
// one escape as above (an invalid byte reads as U+FFFD), anything else
// copied. Never throws except std::bad_alloc.
std::string step_string_literal(const std::string& text);

}  // namespace corvane
