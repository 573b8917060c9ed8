/*
 * Compiles a regular expression once, together with its match limits, and runs it over many texts.
 * Compiling fills a State with the code and a match context; captures and finds only read these
 * and create their own match data, the part a match writes to, on each call. If that allocation
 * fails, the answer is the same as for no match.
 */
#include "scanner/pattern_scan.h"

// Must come before the include: pcre2.h uses it to map its generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vireloom::scanner::pattern {

namespace {

// Bounds for one match attempt over untrusted text: far above what the
// program's patterns need on real manifests, far below what would stall a scan.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// PCRE2 takes this limit in KiB, so the value is 64 MiB.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct ContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte that
// cannot start one), to step over one character after an empty match.
std::size_t utf8_length(unsigned char lead) {
  // Tested from the highest bound down, because a lead byte such as 0xF0 passes the lower tests as
  // well.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

struct Pattern::State {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, ContextDeleter> context;
};

Pattern::Pattern(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, where State is complete, since unique_ptr needs
// that to delete it. A moved-from Pattern holds no State and must be assigned again before it is
// searched with.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

Pattern Pattern::compile_or_abort(std::string_view source, std::string_view failure_text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // With PCRE2_MATCH_INVALID_UTF, broken UTF-8 in a text does not fail the whole match; the search
  // works around the bad bytes.
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    std::fprintf(stderr, "%.*s: %s at offset %zu\n", static_cast<int>(failure_text.size()),
                 failure_text.data(), reinterpret_cast<const char*>(buffer),
                 static_cast<std::size_t>(offset));
    std::abort();
  }
  auto state = std::make_unique<State>();
  state->code.reset(code);
  state->context.reset(pcre2_match_context_create(nullptr));
  if (!state->context) std::abort();
  pcre2_set_match_limit(state->context.get(), kMatchLimit);
  pcre2_set_heap_limit(state->context.get(), kHeapLimitKiB);
  return Pattern(std::move(state));
}

std::vector<std::string_view> Pattern::captures(std::string_view text, std::uint32_t group) const {
  std::vector<std::string_view> found;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(state_->code.get(), nullptr));
  if (!data) return found;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  PCRE2_SIZE start = 0;
  while (start <= text.size()) {
    // Passing an offset instead of a shortened text lets lookbehinds and word boundaries see what
    // precedes `start`.
    const int rc = pcre2_match(state_->code.get(), subject, text.size(), start, 0, data.get(),
                               state_->context.get());
    // No match, a limit reached or any other failure: nothing further is taken.
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const PCRE2_SIZE match_start = ovector[0];
    const PCRE2_SIZE match_end = ovector[1];
    // `rc` is one more than the highest group that took part. For "(a)|(b)", matching "a" gives 2,
    // so group 2 is out of range; matching "b" gives 3, with group 1 unset.
    if (group < static_cast<std::uint32_t>(rc) && ovector[2 * group] != PCRE2_UNSET) {
      found.push_back(text.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
    }
    if (match_end > match_start) {
      start = match_end;
    } else if (match_end < text.size()) {
      // An empty match before "é" moves on two bytes, not into its middle. A cut-off sequence at
      // the end can push `start` past the text, which ends the loop.
      start = match_end + utf8_length(static_cast<unsigned char>(text[match_end]));
    } else {
      // An empty match at the very end leaves nowhere to advance; without this the same match
      // would repeat forever.
      break;
    }
  }
  return found;
}

bool Pattern::finds(std::string_view text) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(state_->code.get(), nullptr));
  if (!data) return false;
  return pcre2_match(state_->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                     0, data.get(), state_->context.get()) >= 0;
}

}  // namespace vireloom::scanner::pattern
