/*
 * Writes text as string literals of a STEP (ISO 10303-21) file and rewrites literals already in
 * such a file so that they hold only ASCII. Both entry points pass a literal's content to one
 * routine, which copies ASCII through and gathers each stretch of other characters, decoded from
 * UTF-8, into one hexadecimal escape. Quotes and backslashes must already be doubled by then,
 * because that routine leaves them as they are.
 */
#include "core/convert/step_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvane {
namespace {

// Decodes the UTF-8 sequence at s[i], advancing i; U+FFFD for a bad one.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A truncated or broken sequence skips just its first byte, so the rest is read afresh: E2 82
    // at the end of the text gives two U+FFFD. Each path advances i, which keeps the caller's loop
    // finite.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    static const char32_t min_of[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past U+10FFFF. The sequence is consumed whole
    // here, so C0 80 gives a single U+FFFD.
    if (cp < min_of[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

void append_escaped(std::string& out, const std::vector<char32_t>& run) {
    bool wide = false;
    for (char32_t c : run) wide = wide || c > 0xFFFF;
    // One character above U+FFFF switches the whole run to eight digits; otherwise each takes
    // four, so é becomes \X2\00E9\X0\.
    out += wide ? "\\X4\\" : "\\X2\\";
    char hex[9];
    for (char32_t c : run) {
        std::snprintf(hex, sizeof hex, wide ? "%08X" : "%04X", static_cast<unsigned>(c));
        out += hex;
    }
    out += "\\X0\\";
}

// `body` is a literal's content between its quotes, line breaks removed.
void append_literal_body(std::string& out, const std::string& body) {
    std::vector<char32_t> run;
    for (std::size_t i = 0; i < body.size();) {
        if (static_cast<unsigned char>(body[i]) < 0x80) {
            if (!run.empty()) append_escaped(out, run), run.clear();
            out += body[i++];
        } else {
            run.push_back(next_code_point(body, i));
        }
    }
    if (!run.empty()) append_escaped(out, run);
}

}  // namespace

std::string step_string_literal(const std::string& text) {
    std::string body;
    body.reserve(text.size() + 2);
    // Doubling comes before escaping, as the backslashes of the escapes themselves must stay
    // single. Working bytewise is fine: no byte of a multi-byte UTF-8 character equals a quote or
    // backslash.
    for (char c : text) {
        if (c == '\'' || c == '\\') body += c;
        body += c;
    }
    std::string out = "'";
    append_literal_body(out, body);
    out += '\'';
    return out;
}

std::string escape_step_non_ascii(const std::string& part21) {
    std::string out;
    out.reserve(part21.size());
    std::size_t i = 0;
    while (i < part21.size()) {
        if (part21[i] != '\'') {
            out += part21[i++];
            continue;
        }
        // A literal runs to the next quote that is not doubled.
        std::size_t end = i + 1;
        while (end < part21.size()) {
            if (part21[end] == '\'') {
                // Both quotes of a doubled pair stay in the literal, so 'it''s' is read as one
                // literal and needs no doubling again.
                if (end + 1 < part21.size() && part21[end + 1] == '\'') {
                    end += 2;
                    continue;
                }
                break;
            }
            ++end;
        }
        const std::string literal = part21.substr(i + 1, end - i - 1);
        bool non_ascii = false;
        for (unsigned char c : literal) non_ascii = non_ascii || c >= 0x80;
        out += '\'';
        if (!non_ascii) {
            out += literal;
        } else {
            std::string body;
            body.reserve(literal.size());
            // A line break may fall inside a multi-byte character, so breaks are dropped before
            // decoding. Pure ASCII literals keep theirs.
            for (char c : literal)
                if (c != '\n' && c != '\r') body += c;
            append_literal_body(out, body);
        }
        // An unterminated literal reaches the end of the text and gets no closing quote added.
        if (end < part21.size()) out += '\'';
        i = end + 1;
    }
    return out;
}

}  // namespace corvane
