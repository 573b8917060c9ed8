/*
 * Decodes, lower-cases, trims, checks and repairs UTF-8 text without keeping state between calls.
 * Forward walks go through decode_at, which yields either a code point or the length of an invalid
 * piece, at least one byte, so a loop can always move on. Backward walks, for trimming the end and
 * for the final sigma rule, use decode_before, which finds a start byte and lets decode_at confirm
 * it. Case mappings and character classes come from tables searched by code point.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/unicode_tables.h"

namespace vireloom::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes used
};

// One well-formed UTF-8 sequence at `pos`, or how many bytes form the maximal
// invalid subpart there (at least one).
struct Step {
  std::optional<Decoded> decoded;
  std::size_t invalid_length = 0;
};

// Needs pos below bytes.size(). Each continuation byte adds six bits: for E2 82 AC the value goes
// from 0x2 to 0x82 to 0x20AC.
Step decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return Step{Decoded{lead, 1}, 0};
  std::size_t need = 0;
  // Narrowed for four lead bytes: after E0 and F0 the raised lower bound rejects overlong forms,
  // after ED the upper bound rejects surrogates, and after F4 it rejects values above U+10FFFF.
  unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
  char32_t value = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1;
    value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2;
    value = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return Step{std::nullopt, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= bytes.size()) return Step{std::nullopt, i};
    const unsigned char b = byte(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xbf;
    // The i bytes before the bad one form the invalid piece, and the bad one is decoded afresh. E2
    // 82 followed by x gives length 2, and x survives.
    if (b < lo || b > hi) return Step{std::nullopt, i};
    value = (value << 6) | (b & 0x3f);
  }
  return Step{Decoded{value, need + 1}, 0};
}

void append_lower(std::string& out, char32_t c) {
  using namespace tables;
  const LowerSpecial* specials_end = kLowerSpecials + kLowerSpecialCount;
  const auto* special = std::find_if(kLowerSpecials, specials_end,
                                     [c](const LowerSpecial& s) { return s.code_point == c; });
  // Looked up before the ranges because one character may become several, as U+0130 becomes i and
  // U+0307.
  if (special != specials_end) {
    for (std::size_t i = 0; i < special->length; ++i) append_utf8(out, special->lower[i]);
    return;
  }
  const LowerRange* ranges_end = kLowerRanges + kLowerRangeCount;
  // The last range starting at or before c is the only one that can hold it.
  const auto* after = std::upper_bound(
      kLowerRanges, ranges_end, c, [](char32_t v, const LowerRange& r) { return v < r.start; });
  if (after != kLowerRanges) {
    const LowerRange& range = *(after - 1);
    // The stride lets one range cover alternating letters. With start U+0100, stride 2 and delta
    // 1, U+0100 becomes U+0101, while U+0101 misses the stride and stays. The sum is done in
    // signed 64 bits so that delta may be negative.
    if (c <= range.end && (c - range.start) % range.stride == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(c) + range.delta));
      return;
    }
  }
  append_utf8(out, c);
}

// The ranges must be sorted by start and must not overlap, since only the last one starting at or
// before c is tested.
bool in_ranges(const tables::CodePointRange* ranges, std::size_t count, char32_t c) {
  const auto* end = ranges + count;
  const auto* after = std::upper_bound(
      ranges, end, c, [](char32_t v, const tables::CodePointRange& r) { return v < r.start; });
  return after != ranges && c <= (after - 1)->end;
}

bool is_case_ignorable(char32_t c) {
  return in_ranges(tables::kCaseIgnorable, tables::kCaseIgnorableCount, c);
}
bool is_cased(char32_t c) { return in_ranges(tables::kCased, tables::kCasedCount, c); }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// The start of the code point that ends just before `end`, when well formed.
std::optional<Decoded> decode_before(std::string_view bytes, std::size_t end) {
  std::size_t start = end;
  // Steps back over continuation bytes, four bytes at most, as no sequence is longer.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    start = end - back;
    if ((static_cast<unsigned char>(bytes[start]) & 0xc0) != 0x80) break;
  }
  if (start == end) return std::nullopt;
  const Step step = decode_at(bytes, start);
  // The sequence must end exactly at end. For a followed by a stray 80, decoding from a gives
  // length 1 and not 2, so there is no result.
  if (!step.decoded || start + step.decoded->length != end) return std::nullopt;
  return step.decoded;
}

// Capital sigma is final (lower-cases to U+03C2) when a cased letter comes
// before it and none after it, case-ignorable characters skipped both ways.
bool is_final_sigma(std::string_view utf8, std::size_t start, std::size_t end) {
  bool cased_before = false;
  for (std::size_t pos = start; pos > 0;) {
    const auto decoded = decode_before(utf8, pos);
    // Invalid bytes end the search, so a sigma right after them has no cased letter before it.
    if (!decoded) break;
    if (!is_case_ignorable(decoded->code_point)) {
      cased_before = is_cased(decoded->code_point);
      break;
    }
    pos -= decoded->length;
  }
  if (!cased_before) return false;
  for (std::size_t pos = end; pos < utf8.size();) {
    const Step step = decode_at(utf8, pos);
    // Invalid bytes after the sigma end the word, just like the end of the text.
    if (!step.decoded) return true;
    if (!is_case_ignorable(step.decoded->code_point)) return !is_cased(step.decoded->code_point);
    pos += step.decoded->length;
  }
  return true;
}

}  // namespace

// Picks the shortest form by size: U+20AC lies below 0x10000 and becomes E2 82 AC. Surrogates and
// values above U+10FFFF are not checked for.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// The offset must lie inside the bytes.
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t offset) {
  const Step step = decode_at(bytes, offset);
  if (step.decoded) return Utf8Step{step.decoded->code_point, step.decoded->length};
  return Utf8Step{std::nullopt, step.invalid_length};
}

std::size_t char_count(std::string_view utf8) {
  // Counts the bytes that are not continuation bytes, which equals the number of characters only
  // in valid text.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

std::string_view prefix_at_char_boundary(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8;
  // utf8[end] is the first byte left out; while it is a continuation byte, the cut would split a
  // character. In the bytes 61 C3 A9 E2 82 AC a limit of 5 moves back to 3.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xc0) == 0x80) --end;
  return utf8.substr(0, end);
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  // Only a first guess, as the length can change: U+0130 takes two bytes and its lower case three.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++pos;
      continue;
    }
    const Step step = decode_at(utf8, pos);
    if (!step.decoded) {
      out.append(utf8.substr(pos, step.invalid_length));
      pos += step.invalid_length;
      continue;
    }
    // The neighbours are looked up in the input and not in out, so the rule sees the text before
    // any change.
    if (step.decoded->code_point == 0x03a3 &&
        is_final_sigma(utf8, pos, pos + step.decoded->length)) {
      out += "\xCF\x82";  // U+03C2 final sigma
    } else {
      append_lower(out, step.decoded->code_point);
    }
    pos += step.decoded->length;
  }
  return out;
}

// Returns a view into the caller's text, which must outlive it. Invalid bytes are not white space
// and stop the trimming on either side.
std::string_view trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const Step step = decode_at(utf8, begin);
    if (!step.decoded || !is_white_space(step.decoded->code_point)) break;
    begin += step.decoded->length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    const auto decoded = decode_before(utf8, end);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  return utf8.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Step step = decode_at(bytes, pos);
    if (!step.decoded) return false;
    pos += step.decoded->length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Step step = decode_at(bytes, pos);
    if (step.decoded) {
      out.append(bytes.substr(pos, step.decoded->length));
      pos += step.decoded->length;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Skips the whole invalid piece, so a cut-off E2 82 gives one U+FFFD, while C0 AF gives two.
      pos += step.invalid_length;
    }
  }
  return out;
}

}  // namespace vireloom::text
