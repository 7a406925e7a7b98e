#include "sandbox/parsedoptions.h"

#include "sandbox/err.h"
#include "sandbox/textref.h"
#include "support/error.h"
#include "support/options.h"

namespace API {

ArgvOf::ArgvOf(const std::vector<std::string>& args) {
  std::vector<size_t> starts;
  for (const std::string& arg : args) {
    starts.push_back(text.size());
    text.insert(text.end(), arg.begin(), arg.end());
    text.push_back('\0');
  }
  if (args.empty()) {
    starts.push_back(0);
    text.push_back('\0');
  }
  for (size_t start : starts) pointers.push_back(text.data() + start);
}

ParsedOptions ParsedOptions::Parse(const std::vector<std::string>& args, const char* spec,
                                   int rule, const ErrorId& usage) {
  ArgvOf argv(args);
  PError e(new Error);
  Options options;
  int argc = argv.Count();
  char** rest = argv.Argv();
  options.Parse(argc, rest, spec, rule, usage, e.get());
  Err::ThrowIfError(e);

  ParsedOptions parsed;
  parsed.firstArg = argv.Count() - argc;
  for (int i = 0; options.HasOption(i); ++i) {
    StrBuf name, value;
    options.GetOptionName(i, name);
    options.GetOptionValue(i, value);
    parsed.flags.emplace(TextOf(name), TextOf(value));
  }
  parsed.args = args;
  return parsed;
}

void ParsedOptions::Has(const std::string& query, bool& found) const {
  if (HasValue(query)) found = true;
}

bool ParsedOptions::HasValue(const std::string& query) const {
  if (query.empty()) return false;
  auto range = flags.equal_range(query.substr(0, 1));
  if (query.size() == 1) return range.first != range.second;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == query.substr(1)) return true;
  return false;
}

bool ParsedOptions::Get(const std::string& flag, std::string& value) const {
  // lower_bound: the first value given, where find may pick any.
  auto it = flags.lower_bound(flag);
  if (it == flags.end() || it->first != flag) return false;
  value = it->second;
  return true;
}

void ParsedOptions::GetAll(const std::string& flag, std::vector<std::string>& values) const {
  auto range = flags.equal_range(flag);
  if (range.first == range.second) return;
  values.clear();
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
}

std::vector<std::string> ParsedOptions::Args() const {
  if (firstArg >= static_cast<int>(args.size())) return {};
  return std::vector<std::string>(args.begin() + firstArg, args.end());
}

}  // namespace API
