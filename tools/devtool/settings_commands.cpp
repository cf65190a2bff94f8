/*
 * Reads or changes one value of a settings file from the command line. The settings command opens
 * the file as a SettingsFile and hands it to get or set, which choose the typed accessor by the
 * type word. Numbers and booleans are parsed strictly before they reach the settings object. A set
 * changes the object first and then saves it.
 */
#include <charconv>
#include <cstdio>
#include <string>

#include "devtool/command.h"
#include "settings/settings_file.h"

namespace orvale::devtool {

namespace {

constexpr const char* settings_usage =
    "settings get FILE KEY string|bool|number DEFAULT | settings set FILE KEY string|bool|number|text VALUE";

bool parse_bool(const std::string& text, bool& out) {
  if (text != "true" && text != "false") return false;
  out = text == "true";
  return true;
}

bool parse_double(const std::string& text, double& out) {
  // from_chars takes no leading plus, so "+5" is parsed from the 5. A lone "+" is not skipped and
  // fails to parse.
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), out);
  // The end check refuses trailing characters: "1.5x" stops at the x and is not a number.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

int get(const SettingsFile& settings, const std::string& key, const std::string& type, const std::string& fallback) {
  if (type == "string") {
    std::string value = settings.get_string(key, fallback);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (type == "bool") {
    bool default_value;
    if (!parse_bool(fallback, default_value)) return usage_error(settings_usage);
    std::printf("%s\n", settings.get_bool(key, default_value) ? "true" : "false");
    return 0;
  }
  if (type == "number") {
    double default_value;
    if (!parse_double(fallback, default_value)) return usage_error(settings_usage);
    // Seventeen significant digits are enough to recover the exact double, so 0.1 prints as
    // 0.10000000000000001.
    std::printf("%.17g\n", settings.get_number(key, default_value));
    return 0;
  }
  return usage_error(settings_usage);
}

int set(SettingsFile& settings, const std::string& key, const std::string& type, const std::string& value) {
  if (type == "string") {
    settings.set_string(key, value);
  } else if (type == "text") {
    // This type exists for set only; get answers it with the usage error.
    settings.set_value_text(key, value);
  } else if (type == "bool") {
    bool flag;
    // A bad value returns here, before save is called.
    if (!parse_bool(value, flag)) return usage_error(settings_usage);
    settings.set_bool(key, flag);
  } else if (type == "number") {
    double number;
    if (!parse_double(value, number)) return usage_error(settings_usage);
    settings.set_number(key, number);
  } else {
    return usage_error(settings_usage);
  }
  std::string problem;
  if (settings.save(problem)) return 0;
  std::fprintf(stderr, "could not save %s: %s\n", settings.path().string().c_str(), problem.c_str());
  return 1;
}

int settings_command(const Args& args) {
  if (args.size() != 5) return usage_error(settings_usage);
  SettingsFile settings(args[1]);
  if (args[0] == "get") return get(settings, args[2], args[3], args[4]);
  if (args[0] == "set") return set(settings, args[2], args[3], args[4]);
  return usage_error(settings_usage);
}

static Registration registration("settings", settings_command);

}  // namespace

}  // namespace orvale::devtool
