#include "scanner/path_glob.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "scanner/contract.h"

namespace vireloom::scanner::path_glob {

namespace {

namespace fs = std::filesystem;

// Whether `subject` matches `pattern`, in which a star element stands for any
// run of elements (none included) and every other element for one element
// that it is the same as. Greedy, going back to the last star on a mismatch.
template <typename Element, typename Subject, typename IsStar, typename Same>
bool matches_with_stars(std::span<const Element> pattern, std::span<const Subject> subject,
                        IsStar is_star, Same same) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::optional<std::size_t> star;
  std::size_t star_subject = 0;
  while (s < subject.size()) {
    if (p < pattern.size() && is_star(pattern[p])) {
      star = p++;
      star_subject = s;
    } else if (p < pattern.size() && same(pattern[p], subject[s])) {
      ++p;
      ++s;
    } else if (star) {
      p = *star + 1;
      s = ++star_subject;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_star(pattern[p])) ++p;
  return p == pattern.size();
}

// The characters of a name, each as its UTF-8 bytes (a byte that starts no
// sound sequence stands alone), so that "?" takes one character, not one byte.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i + 1;
    if (static_cast<unsigned char>(text[i]) >= 0xC0) {
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

char32_t code_point(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead;
  char32_t value = lead & (0xFF >> (character.size() + 1));
  for (std::size_t i = 1; i < character.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  return value;
}

// One element of a segment.
struct Token {
  enum class Kind { Star, AnyOne, Set, Literal };
  Kind kind = Kind::Literal;
  std::string_view literal;                          // Literal: one character
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Set: inclusive ranges
  bool negated = false;                              // Set: "[!...]"

  static Token of(Kind kind, std::string_view literal = {}) {
    Token token;
    token.kind = kind;
    token.literal = literal;
    return token;
  }
};

// A class from the "[" at `text[0]`, with the length it takes; none when no
// "]" closes it (the "[" is then an ordinary character). A "]" right after
// the opening (or after "!") belongs to the set.
std::optional<std::pair<Token, std::size_t>> class_token(std::string_view text) {
  Token token = Token::of(Token::Kind::Set);
  std::size_t i = 1;
  if (i < text.size() && text[i] == '!') {
    token.negated = true;
    ++i;
  }
  const std::size_t body = i;
  std::size_t close = text.find(']', body + 1 <= text.size() ? body + 1 : text.size());
  if (close == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> members = characters(text.substr(body, close - body));
  for (std::size_t m = 0; m < members.size(); ++m) {
    const char32_t low = code_point(members[m]);
    if (m + 2 < members.size() && members[m + 1] == "-") {
      token.ranges.emplace_back(low, code_point(members[m + 2]));
      m += 2;
    } else {
      token.ranges.emplace_back(low, low);
    }
  }
  return std::pair{std::move(token), close + 1};
}

std::vector<Token> tokens(std::string_view segment, const Syntax& syntax) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < segment.size()) {
    const char c = segment[i];
    if (c == '*') {
      if (out.empty() || out.back().kind != Token::Kind::Star) {
        // One character or more: any one, then any run.
        if (syntax.wildcards_take_one) out.push_back(Token::of(Token::Kind::AnyOne));
        out.push_back(Token::of(Token::Kind::Star));
      }
      ++i;
    } else if (c == '?') {
      out.push_back(Token::of(Token::Kind::AnyOne));
      ++i;
    } else if (c == '[' && syntax.classes) {
      if (auto set = class_token(segment.substr(i))) {
        out.push_back(std::move(set->first));
        i += set->second;
      } else {
        out.push_back(Token::of(Token::Kind::Literal, segment.substr(i, 1)));
        ++i;
      }
    } else {
      const std::string_view character = characters(segment.substr(i)).front();
      out.push_back(Token::of(Token::Kind::Literal, character));
      i += character.size();
    }
  }
  return out;
}

bool token_takes(const Token& token, std::string_view character) {
  switch (token.kind) {
    case Token::Kind::AnyOne: return true;
    case Token::Kind::Literal: return token.literal == character;
    case Token::Kind::Set: {
      const char32_t value = code_point(character);
      const bool in_set = std::ranges::any_of(token.ranges, [&](const auto& range) {
        return range.first <= value && value <= range.second;
      });
      return in_set != token.negated;
    }
    case Token::Kind::Star: return false;
  }
  return false;
}

bool is_folder_star(std::string_view segment) { return segment == "**"; }

// The last `depth` components of a walked entry's path: its names below the
// start of the walk.
std::vector<std::string_view> names_below_start(const walk::Entry& entry) {
  std::vector<std::string_view> parts = os_path_components(entry.path.native());
  const std::size_t keep = std::min(entry.depth, parts.size());
  parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(keep));
  return parts;
}

}  // namespace

std::vector<std::string_view> segments(std::string_view pattern) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view segment = pattern.substr(start, end - start);
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!segment.empty() && segment != ".") {
      out.push_back(segment);
    }
    start = end + 1;
  }
  return out;
}

bool is_wildcard(std::string_view segment, const Syntax& syntax) {
  return segment.find_first_of(syntax.classes ? "*?[" : "*?") != std::string_view::npos;
}

bool has_wildcard(std::span<const std::string_view> segments, const Syntax& syntax) {
  return std::ranges::any_of(segments,
                             [&](std::string_view segment) { return is_wildcard(segment, syntax); });
}

bool name_matches(std::string_view segment, std::string_view name, const Syntax& syntax) {
  // Hidden folders are named, never swept up by a wildcard.
  if (name.starts_with('.') && !segment.starts_with('.')) return false;
  if (!is_wildcard(segment, syntax)) return segment == name;
  const std::vector<Token> pattern = tokens(segment, syntax);
  const std::vector<std::string_view> subject = characters(name);
  return matches_with_stars(std::span<const Token>(pattern), std::span<const std::string_view>(subject),
                            [](const Token& token) { return token.kind == Token::Kind::Star; },
                            token_takes);
}

bool path_matches(std::span<const std::string_view> segments,
                  std::span<const std::string_view> names, const Syntax& syntax) {
  // matched[i][j]: whether segments[i..] match names[j..]. A "**" takes any
  // run of names but no hidden one (a hidden folder must be named), so the
  // usual greedy star matching does not serve; the tables are tiny.
  const std::size_t columns = names.size() + 1;
  std::vector<char> matched((segments.size() + 1) * columns, 0);
  const auto at = [&](std::size_t i, std::size_t j) -> char& { return matched[i * columns + j]; };
  at(segments.size(), names.size()) = 1;
  for (std::size_t i = segments.size(); i-- > 0;) {
    for (std::size_t j = columns; j-- > 0;) {
      const bool more = j < names.size();
      if (is_folder_star(segments[i])) {
        // Take the next name and stop or go on, or (where it may) take none.
        const bool takes_next = more && !names[j].starts_with('.');
        const bool may_stop_here = !syntax.wildcards_take_one && at(i + 1, j);
        at(i, j) = may_stop_here || (takes_next && (at(i, j + 1) || at(i + 1, j + 1)));
      } else {
        at(i, j) = more && at(i + 1, j + 1) && name_matches(segments[i], names[j], syntax);
      }
    }
  }
  return at(0, 0) != 0;
}

bool path_or_parent_matches(std::span<const std::string_view> segments,
                            std::span<const std::string_view> names, const Syntax& syntax) {
  for (std::size_t depth = 0; depth <= names.size(); ++depth) {
    if (path_matches(segments, names.first(depth), syntax)) return true;
  }
  return false;
}

bool may_match_below(std::span<const std::string_view> segments,
                     std::span<const std::string_view> names, const Syntax& syntax) {
  for (std::size_t taken = 0; taken <= segments.size(); ++taken) {
    if (path_matches(segments.first(taken), names, syntax)) return true;
  }
  return false;
}

std::expected<std::vector<walk::Entry>, walk::Error> matching_entries(
    const fs::path& start, std::span<const std::string_view> segments, const Search& search) {
  walk::Options options;
  options.order = search.order;
  options.follow_links = false;
  options.index = search.index;
  if (!std::ranges::any_of(segments, is_folder_star)) options.max_depth = segments.size();

  const walk::Filter filter = [&](const walk::Item& item) {
    if (search.filter && search.filter(item) == walk::Decision::Skip) return walk::Decision::Skip;
    if (!item || item->depth == 0) return walk::Decision::Yield;
    // Most entries are files, which name no folder.
    if (item->type == walk::EntryType::File && !item->is_symlink) return walk::Decision::Skip;
    return may_match_below(segments, names_below_start(*item), search.syntax)
               ? walk::Decision::Yield
               : walk::Decision::Skip;
  };
  std::vector<walk::Entry> found;
  std::optional<walk::Error> failure;
  walk::walk(start, options, filter, [&](walk::Item item) {
    if (!item) {
      failure = std::move(item.error());
      return walk::Control::Stop;
    }
    const bool folder_or_link =
        item->type == walk::EntryType::Directory || item->is_symlink;
    if (folder_or_link && path_matches(segments, names_below_start(*item), search.syntax)) {
      found.push_back(std::move(*item));
    }
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return found;
}

}  // namespace vireloom::scanner::path_glob
