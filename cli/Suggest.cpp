/*
 * Turns a mistyped name into a hint, and explains an option that a command did not take.
 * UnknownOption first looks for another command that has the option; failing that, it compares the
 * typed name with the given command's own names through Suggestion, which picks the candidate with
 * the fewest edits.
 */
#include "cli/Suggest.h"

#include <algorithm>

#include "cli/Messages.h"

namespace xmloop::cli {

namespace {

// Edits (insert, delete, replace, swap of neighbours) from one to the other.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits between the first i characters of a and the first j of b, so row 0 and
  // column 0 are plain lengths.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours counts as one edit: "paly" is 1 from "play", where two replacements
      // would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The names an option is given by: "-o" and "--output".
std::vector<std::string> NamesOf(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

}  // namespace

std::string Suggestion(const std::string& typed, const std::vector<std::string>& candidates) {
  const std::string* nearest = nullptr;
  size_t best = 0;
  for (const std::string& candidate : candidates) {
    const size_t distance = Distance(typed, candidate);
    if (nearest == nullptr || distance < best) {
      nearest = &candidate;
      best = distance;
    }
  }
  // Near enough to be meant: a slip of a key or two, never half the word.
  if (nearest == nullptr || best == 0 || best > 2 || best * 3 > nearest->size()) return "";
  // Here the distance is 1 or 2 and at most a third of the name: "--sek" is 1 from "--seek" (3
  // against 6), while a two-character "-o" is never offered.
  return " (did you mean " + Quoted(*nearest) + "?)";
}

std::string UnknownOption(const CLI::App& given, const std::vector<const CLI::App*>& commands,
                          const std::string& argument) {
  // "--sek=90" is looked up as "--sek"; without an '=' the whole argument is kept.
  const std::string name = argument.substr(0, argument.find('='));
  for (const CLI::App* other : commands) {
    if (other == &given || other->get_option_no_throw(name) == nullptr) continue;
    return given.get_name() + ": " + name + " is an option of " + other->get_name();
  }
  return "unknown option " + Quoted(argument) + Suggestion(name, NamesOf(given));
}

}  // namespace xmloop::cli
