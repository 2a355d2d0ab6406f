// The nearest name to one mistyped: "--sek" is likely "--seek".
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace xmloop::cli {

// " (did you mean 'NAME'?)" for the candidate nearest to `typed`, when one
// is near enough to be meant; "" otherwise.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& candidates);

// Why an argument that looks like an option was not taken by the command
// given: the command that takes it, or the nearest option of this one.
std::string UnknownOption(const CLI::App& given, const std::vector<const CLI::App*>& commands,
                          const std::string& argument);

}  // namespace xmloop::cli
