/*
 * Turns the program's argument words into a typed command, or into an exit status with its text.
 * parse_cli builds a fresh CLI11 definition, has rewrite_words check the words and put them in one
 * fixed order, lets CLI11 parse that, and then has a Reader turn the stored strings into the
 * fields of the chosen command. Options are not bound to variables, so definition and reading meet
 * only through shared ids, which option_flag and value_name map to the names CLI11 knows. Usage
 * faults end with status 2, help and version with status 0.
 */
#include "cli/args.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>
#include <set>
#include <sstream>
#include <type_traits>
#include <utility>

#include "records/result.hpp"
#include "records/text.hpp"
#include "records/version.hpp"

namespace vx::cli {

namespace {

const std::string ROOT_ABOUT =
    std::string(PRODUCT_NAME) + " — audit local de sites, en lecture seule. Sans sous-commande : ouvre "
    "l'application (fenêtre native, ou tableau de bord 127.0.0.1:8888 dans le build sans fenêtre).";

// ---------------------------------------------------------------------------
// Value checks

// A whole word written as an optional sign and one or more ASCII digits,
// within the range of T. A "-" sign is refused for unsigned types.
template <class T>
std::optional<T> parse_decimal(std::string_view word) {
  static_assert(std::is_integral_v<T>);
  bool negative = false;
  std::size_t start = 0;
  // A leading "+" is accepted, so "+80" reads as 80. A sign with nothing after it is refused by
  // the empty test below.
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    start = 1;
  }
  std::string_view digits = word.substr(start);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if constexpr (std::is_unsigned_v<T>) {
    if (negative) return std::nullopt;
  }
  // The digits are read without their sign into the widest unsigned type, so from_chars reports
  // what exceeds 64 bits and the tests below only have to narrow to T. For a 16-bit port, "65536"
  // parses here and is then refused, as the largest value is 65535.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
  } else {
    constexpr auto max_positive = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (negative) {
      // A signed type reaches one further below zero than above it. For 64 bits,
      // 9223372036854775808 is valid only with a minus sign; as T cannot hold that magnitude, the
      // minimum is returned directly instead of being cast and negated.
      if (magnitude > max_positive + 1) return std::nullopt;
      if (magnitude == max_positive + 1) return std::numeric_limits<T>::min();
      return static_cast<T>(-static_cast<T>(magnitude));
    }
    if (magnitude > max_positive) return std::nullopt;
    return static_cast<T>(magnitude);
  }
}

template <class T>
std::string range_text() {
  return std::to_string(std::numeric_limits<T>::min()) + " to " + std::to_string(std::numeric_limits<T>::max());
}

template <class T>
CLI::Validator decimal_check() {
  // CLI11 takes an empty string from a validator as success and other text as the error. Reader
  // converts the value later with the same parse_decimal, so a word accepted here for T also reads
  // back as T.
  return CLI::Validator(
      [](std::string& word) -> std::string {
        if (parse_decimal<T>(word)) return {};
        return "'" + word + "' is not a decimal integer from " + range_text<T>();
      },
      "");
}

CLI::Validator utf8_check() {
  return CLI::Validator(
      [](std::string& word) -> std::string {
        if (text::is_valid_utf8(word)) return {};
        return "the value is not valid UTF-8";
      },
      "");
}

// ---------------------------------------------------------------------------
// Definition helpers

std::string option_flag(std::string_view id) {
  // Ids are written with underscores and flags with dashes: "max_pages" becomes "--max-pages".
  std::string out = "--";
  for (char c : id) out += c == '_' ? '-' : c;
  return out;
}

// Gives "MAX_PAGES" for "max_pages". The result is the placeholder shown for an option's value and
// also the very name of a positional, which Reader::get relies on to find it.
std::string value_name(std::string_view id) {
  std::string out;
  for (char c : id) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The empty callback means that CLI11 writes to no variable; the words stay in the option's
// results until they are read from there. The root and the program's own subcommands each get a
// separate "--db", and parse_cli decides between them.
CLI::Option* add_db(CLI::App& cmd) {
  return cmd.add_option("--db", CLI::callback_t{}, "", false)->type_name(value_name("db"));
}

// A name without leading dashes makes a CLI11 option positional.
CLI::Option* add_positional_text(CLI::App& cmd, std::string_view id) {
  return cmd.add_option(value_name(id), CLI::callback_t{}, "", false)->required()->check(utf8_check());
}

CLI::Option* add_positional_list(CLI::App& cmd, std::string_view id) {
  // A negative maximum means no upper limit, so the list takes one word or more. allow_extra_args
  // is also what positional_room looks at to report unlimited room.
  return cmd.add_option(value_name(id), CLI::callback_t{}, "", false)
      ->required()
      ->expected(1, -1)
      ->allow_extra_args(true)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(utf8_check());
}

template <class T>
CLI::Option* add_positional_int(CLI::App& cmd, std::string_view id) {
  return cmd.add_option(value_name(id), CLI::callback_t{}, "", false)->required()->check(decimal_check<T>());
}

template <class T>
CLI::Option* add_int_option(CLI::App& cmd, std::string_view id, const std::string* default_text,
                            const std::string& help = {}) {
  // With a null default_text the option has no default and should be read with optional_integer,
  // as "snapshot" is. With one, Reader::integer parses that text when the option is absent, so it
  // must be a valid T.
  auto* opt = cmd.add_option(option_flag(id), CLI::callback_t{}, help, false)
                  ->type_name(value_name(id))
                  ->check(decimal_check<T>());
  if (default_text != nullptr) opt->default_val(*default_text);
  return opt;
}

CLI::Option* add_flag(CLI::App& cmd, std::string_view id, const std::string& help = {}) {
  return cmd.add_flag(option_flag(id), help);
}

CLI::App* add_command(CLI::App& root, const std::string& name, const std::string& about) {
  CLI::App* sub = root.add_subcommand(name, about);
  add_db(*sub);
  return sub;
}

// ---------------------------------------------------------------------------
// Reading the words

// A usage fault found while reading the words, in the command `cmd`.
struct Fault {
  // Points into the definition tree that rewrite_words was given, so that tree must outlive the
  // fault.
  const CLI::App* cmd;
  std::string message;
};

bool is_flag(const CLI::Option* opt) { return opt->get_expected_max() == 0; }
// Positionals are left out because their number is limited by positional_room, not by the test for
// repeated use.
bool is_repeatable(const CLI::Option* opt) {
  return !opt->get_positional() && opt->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
}

CLI::Option* find_long(CLI::App& cmd, const std::string& name) {
  // A word such as "--=x" yields an empty name, which is reported as an unexpected argument.
  if (name.empty()) return nullptr;
  for (CLI::Option* opt : cmd.get_options([](const CLI::Option*) { return true; })) {
    if (!opt->get_positional() && opt->check_lname(name)) return opt;
  }
  return nullptr;
}

CLI::Option* find_short(CLI::App& cmd, char c) {
  for (CLI::Option* opt : cmd.get_options([](const CLI::Option*) { return true; })) {
    if (!opt->get_positional() && opt->check_sname(std::string(1, c))) return opt;
  }
  return nullptr;
}

CLI::App* find_subcommand(CLI::App& root, const std::string& name) {
  // With a filter, get_subcommands lists the defined subcommands; without one, as in parse_cli, it
  // lists those met during the parse. The match is exact, and "help" is found like the others.
  for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

// How many positional words the command takes (SIZE_MAX for a list).
std::size_t positional_room(CLI::App& cmd) {
  std::size_t room = 0;
  for (CLI::Option* opt : cmd.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
    // One open-ended list makes the room unlimited whatever else the command takes. Otherwise the
    // maxima add up: "add" has NAME and ORIGIN, so its room is 2.
    if (opt->get_allow_extra_args()) return std::numeric_limits<std::size_t>::max();
    room += static_cast<std::size_t>(opt->get_items_expected_max());
  }
  return room;
}

std::string unexpected(const std::string& word) { return "unexpected argument '" + word + "' found"; }

// Checks the words against the definition, in order, and rewrites them in a
// form the parser reads without guessing: the root's options, the
// subcommand's name, its options each followed by its value as a word of its
// own, a help or version flag if one was met (reading stops there), then "--"
// and the positional words.
//
// The checks are those the parser would otherwise let through: a word that
// starts with "-" is always an option (never a value or a positional); a flag
// takes no "=value"; a valued option or flag appears at most once per command
// (repeatable options aside); only one subcommand, and nothing after a lone
// "--" at the root; no positional word beyond what the command takes.
std::variant<std::vector<std::string>, Fault> rewrite_words(CLI::App& root, const std::vector<std::string>& words) {
  // The current command starts as the root and changes once, at the first bare word. From then on
  // options are looked up in the subcommand alone, so a root option must stand before the
  // subcommand's name.
  CLI::App* cur = &root;
  std::vector<std::string> root_opts;
  std::vector<std::string> sub_opts;
  std::vector<std::string> positionals;
  std::optional<std::string> stop_word;
  // Keyed by option object, not by name: "--db" before the subcommand and "--db" after it are two
  // options and may both appear, while two on the same side are refused.
  std::set<const CLI::Option*> seen;
  bool only_positionals = false;

  auto opts = [&]() -> std::vector<std::string>& { return cur == &root ? root_opts : sub_opts; };
  auto stops = [&](const CLI::Option* opt) { return opt == cur->get_help_ptr() || opt == cur->get_version_ptr(); };
  // Has a side effect: the first call for an option marks it as seen, so it must run exactly once
  // per occurrence.
  auto first_use = [&](const CLI::Option* opt) { return is_repeatable(opt) || seen.insert(opt).second; };
  auto twice = [](const CLI::Option* opt) {
    return "the argument '" + opt->get_name() + "' cannot be used multiple times";
  };
  auto take_positional = [&](const std::string& word) -> bool {
    // The root takes no positional words, so a word after a lone "--" with no subcommand before it
    // is refused.
    if (cur == &root || positionals.size() >= positional_room(*cur)) return false;
    positionals.push_back(word);
    return true;
  };

  for (std::size_t i = 0; i < words.size() && !stop_word; ++i) {
    const std::string& word = words[i];
    // Tested before everything else, so that after "--" even a word starting with "-" is
    // positional: "diff -- -5" passes "-5" on as the site id.
    if (only_positionals) {
      if (!take_positional(word)) return Fault{cur, unexpected(word)};
      continue;
    }
    if (word == "--") {
      only_positionals = true;
      continue;
    }
    if (word.starts_with("--")) {
      const std::size_t eq = word.find('=');
      // For "--max-pages=5" the "=" is at index 11, so the name is the 9 characters from index 2.
      // Without "=", the rest of the word is the name.
      const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      CLI::Option* opt = find_long(*cur, name);
      if (opt == nullptr) return Fault{cur, unexpected(word)};
      if (is_flag(opt)) {
        if (eq != std::string::npos) {
          return Fault{cur, "unexpected value '" + word.substr(eq + 1) + "' for '--" + name +
                                "' found; no more were expected"};
        }
        if (!first_use(opt)) return Fault{cur, twice(opt)};
        // Help and version end the reading at once: the words after them are not checked at all,
        // so a mistake further on does not hide the help.
        if (stops(opt)) {
          stop_word = "--" + name;
          break;
        }
        opts().push_back("--" + name);
      } else {
        std::string value;
        if (eq != std::string::npos) {
          value = word.substr(eq + 1);
        } else {
          // A following word that starts with "-" is not taken as the value. Such a value has to
          // be joined with "=", as in "--snapshot=-5".
          if (i + 1 >= words.size() || words[i + 1].starts_with("-")) {
            return Fault{cur, "a value is required for '--" + name + " " + opt->get_type_name() +
                                  "' but none was supplied"};
          }
          // Moves the loop index too, so that the value is not read again as a word of its own.
          value = words[++i];
        }
        if (!first_use(opt)) return Fault{cur, twice(opt)};
        // Both spellings, "--port=80" and "--port 80", come out as the same two words.
        opts().push_back("--" + name);
        opts().push_back(std::move(value));
      }
      continue;
    }
    if (word.starts_with("-")) {
      if (word.size() == 1) return Fault{cur, unexpected(word)};
      // Letters may be grouped behind one dash, each being a flag of its own. A short option that
      // takes a value is refused, since a group leaves no place for one.
      for (std::size_t k = 1; k < word.size(); ++k) {
        CLI::Option* opt = find_short(*cur, word[k]);
        if (opt == nullptr || !is_flag(opt)) return Fault{cur, unexpected(word)};
        if (!first_use(opt)) return Fault{cur, twice(opt)};
        const std::string flag{'-', word[k]};
        // This break leaves only the loop over the letters; the outer loop then ends because
        // stop_word is set.
        if (stops(opt)) {
          stop_word = flag;
          break;
        }
        opts().push_back(flag);
      }
      continue;
    }
    // Only the first bare word names a subcommand. In "audit crawl" the second word is the target
    // of the audit, although a command has that name.
    if (cur == &root) {
      CLI::App* sub = find_subcommand(root, word);
      if (sub == nullptr) return Fault{cur, "unrecognized subcommand '" + word + "'"};
      cur = sub;
      continue;
    }
    if (!take_positional(word)) return Fault{cur, unexpected(word)};
  }

  // The order is fixed whatever the user typed: "audit 3 --json --max-pages=5" becomes "audit
  // --json --max-pages 5 -- 3". The "--" keeps the parser from taking a positional word for an
  // option or a subcommand, and it is left out when there are no positionals.
  std::vector<std::string> out = std::move(root_opts);
  if (cur != &root) out.push_back(cur->get_name());
  out.insert(out.end(), sub_opts.begin(), sub_opts.end());
  if (stop_word) out.push_back(*stop_word);
  if (!positionals.empty()) {
    out.emplace_back("--");
    out.insert(out.end(), positionals.begin(), positionals.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Outcomes

std::string usage_line(const CLI::App& cmd, std::string_view program) {
  std::string name(program);
  // Only a subcommand has a parent, so the root's usage shows the program name alone and a
  // subcommand's shows both names.
  if (cmd.get_parent() != nullptr) name += " " + cmd.get_name();
  CLI::Formatter formatter;
  return formatter.make_usage(&cmd, name);
}

ParseExit usage_error(const CLI::App& cmd, std::string_view message, std::string_view program) {
  ParseExit exit;
  exit.status = 2;
  exit.err = "error: " + std::string(message) + "\n\n" + usage_line(cmd, program) +
             "\nRun with --help for more information.\n";
  return exit;
}

ParseExit help_exit(std::string text) {
  ParseExit exit;
  exit.status = 0;
  exit.out = std::move(text);
  return exit;
}

// A value missing from the parse result: a guard, the parser refuses such
// input first.
struct Missing {
  std::string message;
};

// Reads the values of a parsed subcommand. The first value found missing is
// kept as the reader's error; reads after it give empty values.
class Reader {
 public:
  // Keeps a reference, so the parsed definition must outlive the reader.
  explicit Reader(const CLI::App& cmd) : cmd_(cmd) {}

  // The first value found missing, if any.
  const std::optional<Missing>& missing() const { return missing_; }

  std::string text(std::string_view id) {
    const CLI::Option* opt = get(id);
    if (opt == nullptr) return {};
    // An option without a value is noted rather than thrown, so a whole command can be built first
    // and checked once at the end.
    if (opt->count() == 0 || opt->results().empty()) {
      note_missing(id);
      return {};
    }
    return opt->results().front();
  }

  std::vector<std::string> list(std::string_view id) {
    const CLI::Option* opt = get(id);
    if (opt == nullptr) return {};
    // An option that was not given yields an empty list and is not noted as missing; this is how
    // "add" works without "--important".
    return opt->results();
  }

  // Every value, each split at every comma; empty pieces are kept.
  std::vector<std::string> comma_list(std::string_view id) {
    std::vector<std::string> out;
    for (const std::string& value : list(id)) {
      std::size_t from = 0;
      while (true) {
        const std::size_t comma = value.find(',', from);
        // The piece is stored before the test for the last comma, so the text after it is kept
        // even when empty: "a,,b" gives "a", "", "b", and "a," gives "a", "".
        out.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    }
    return out;
  }

  bool flag(std::string_view id) {
    const CLI::Option* opt = get(id);
    return opt != nullptr && opt->count() > 0;
  }

  // The value, or the declared default when the option was not given.
  template <class T>
  T integer(std::string_view id) {
    const CLI::Option* opt = get(id);
    if (opt == nullptr) return T{};
    // A positional integer has no declared default, so if it were absent the empty text would fail
    // to parse and be noted as missing.
    const std::string word = opt->count() > 0 ? opt->results().back() : opt->get_default_str();
    auto value = parse_decimal<T>(word);
    if (!value) {
      note_missing(id);
      return T{};
    }
    return *value;
  }

  template <class T>
  std::optional<T> optional_integer(std::string_view id) {
    const CLI::Option* opt = get(id);
    // Absence is a normal answer here and is not noted; only a value that does not parse is.
    if (opt == nullptr || opt->count() == 0) return std::nullopt;
    auto value = parse_decimal<T>(opt->results().back());
    if (!value) note_missing(id);
    return value;
  }

  std::optional<std::filesystem::path> optional_path(std::string_view id) {
    const CLI::Option* opt = get(id);
    if (opt == nullptr || opt->count() == 0 || opt->results().empty()) return std::nullopt;
    return std::filesystem::path(opt->results().back());
  }

 private:
  void note_missing(std::string_view id) {
    // Later faults are dropped, so the message names the first value that could not be read.
    if (!missing_) missing_ = Missing{"the following required argument was not provided: " + std::string(id)};
  }

  // The option, or null (and noted) when the command has none of that name.
  const CLI::Option* get(std::string_view id) {
    // An id does not say whether it is an option or a positional, so both spellings are tried:
    // "target" is looked up as "--target", then as "TARGET".
    const CLI::Option* opt = cmd_.get_option_no_throw(option_flag(id));
    if (opt == nullptr) opt = cmd_.get_option_no_throw(value_name(id));
    if (opt == nullptr) note_missing(id);
    return opt;
  }

  const CLI::App& cmd_;
  std::optional<Missing> missing_;
};

// The command of that name built from the reader's values; nothing for an
// unknown name.
std::optional<Commands> build_command(Reader& r, const std::string& name) {
  // The names, ids and integer types here must match those in add_subcommands: an id that differs
  // is reported as missing, and a narrower type could refuse a value the validator accepted.
  // Values inside braces are read from left to right, so their order is that of the struct's
  // fields.
  if (name == "serve") return Serve{r.integer<std::uint16_t>("port")};
  if (name == "add") return Add{r.text("name"), r.text("origin"), r.comma_list("important")};
  if (name == "audit") {
    return Audit{r.text("target"), r.flag("json"), r.flag("crawl"), r.integer<std::size_t>("max_pages")};
  }
  if (name == "diff") return Diff{r.integer<std::int64_t>("site_id")};
  if (name == "mission") return Mission{r.integer<std::int64_t>("site_id")};
  if (name == "verify") return Verify{r.integer<std::int64_t>("mission_id")};
  if (name == "crawl") {
    return Crawl{r.text("url"), r.integer<std::size_t>("max_pages"), r.integer<std::uint64_t>("delay_ms"),
                 r.flag("json")};
  }
  if (name == "geo") return Geo{r.text("url"), r.flag("json")};
  if (name == "geo-kit") return GeoKit{r.text("url"), r.flag("json"), r.integer<std::uint64_t>("delay_ms")};
  if (name == "citability") {
    return Citability{r.list("targets"), r.flag("json"), r.integer<std::uint32_t>("min_score"),
                      r.flag("fail_list"), r.integer<std::uint64_t>("delay_ms")};
  }
  if (name == "export") {
    return Export{r.text("target"), r.optional_integer<std::int64_t>("snapshot"), r.optional_path("out"),
                  r.flag("json"), r.integer<std::uint64_t>("delay_ms")};
  }
  return std::nullopt;
}

Result<Commands, Missing> read_command(const CLI::App& sub) {
  Reader r(sub);
  std::optional<Commands> command = build_command(r, sub.get_name());
  if (!command) return fail(Missing{"the subcommand '" + sub.get_name() + "' wasn't recognized"});
  // Must come before the command is handed out, because a failed read leaves an empty text or a
  // zero in it that looks like a real value.
  if (r.missing()) return fail(*r.missing());
  return std::move(*command);
}

// The help asked through the `help` subcommand: of the root, or of the named command.
ParseExit help_subcommand(CLI::App& root, const CLI::App& help, std::string_view program) {
  const CLI::Option* command = help.get_option_no_throw("COMMAND");
  // COMMAND is not declared as required, so a bare "help" arrives here with a count of zero and
  // gets the root's help.
  if (command == nullptr || command->count() == 0) {
    // root.help() would follow the chosen subcommand, which is `help` itself.
    return help_exit(root.get_formatter()->make_help(&root, root.get_name(), CLI::AppFormatMode::Normal));
  }
  const std::string& name = command->results().front();
  CLI::App* target = find_subcommand(root, name);
  // The usage line shown is that of the help subcommand, where the unknown name was given.
  if (target == nullptr) return usage_error(help, "unrecognized subcommand '" + name + "'", program);
  return help_exit(target->help(std::string(program)));
}

}  // namespace

// ---------------------------------------------------------------------------

const std::string& default_port_text() {
  // Built on the first call and kept until the program ends, so add_subcommands can pass its
  // address.
  static const std::string TEXT = std::to_string(DEFAULT_PORT);
  return TEXT;
}
const std::string& default_max_pages_text() {
  static const std::string TEXT = std::to_string(DEFAULT_MAX_PAGES);
  return TEXT;
}
const std::string& default_delay_ms_text() {
  static const std::string TEXT = std::to_string(DEFAULT_DELAY_MS);
  return TEXT;
}
const std::string& default_min_score_text() {
  static const std::string TEXT = std::to_string(DEFAULT_MIN_SCORE);
  return TEXT;
}

// Each command is built in its own block and starts from add_command, which gives it "--db". An id
// used here is looked up again in build_command, so renaming, adding or retyping one means
// changing both.
CLI::App& add_subcommands(CLI::App& root) {
  {
    CLI::App* c = add_command(root, "serve", "Tableau de bord local (navigateur), sur 127.0.0.1");
    add_int_option<std::uint16_t>(*c, "port", &default_port_text());
  }
  {
    CLI::App* c = add_command(root, "add", "Enregistrer un site dans le portefeuille local");
    add_positional_text(*c, "name");
    add_positional_text(*c, "origin");
    // TakeAll lets the option be repeated, and comma_list then splits each value: "--important a,b
    // --important c" gives a, b and c.
    c->add_option(option_flag("important"), CLI::callback_t{}, "", false)
        ->type_name(value_name("important"))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(utf8_check());
  }
  {
    CLI::App* c = add_command(root, "audit", "Auditer un site du portefeuille (id) ou une URL isolée");
    add_positional_text(*c, "target");
    add_flag(*c, "json");
    add_flag(*c, "crawl");
    add_int_option<std::size_t>(*c, "max_pages", &default_max_pages_text());
  }
  {
    CLI::App* c = add_command(root, "diff", "Différences depuis l'audit précédent");
    add_positional_int<std::int64_t>(*c, "site_id");
  }
  {
    CLI::App* c = add_command(root, "mission", "Créer des missions à partir du dernier diff");
    add_positional_int<std::int64_t>(*c, "site_id");
  }
  {
    CLI::App* c = add_command(root, "verify", "Revérifier une mission (code HTTP de la page concernée)");
    add_positional_int<std::int64_t>(*c, "mission_id");
  }
  {
    CLI::App* c = add_command(root, "crawl", "Crawl multi-pages sans portefeuille");
    add_positional_text(*c, "url");
    add_int_option<std::size_t>(*c, "max_pages", &default_max_pages_text());
    add_int_option<std::uint64_t>(*c, "delay_ms", &default_delay_ms_text());
    add_flag(*c, "json");
  }
  {
    CLI::App* c = add_command(root, "geo", "Signaux GEO d'une URL");
    add_positional_text(*c, "url");
    add_flag(*c, "json");
  }
  {
    CLI::App* c = add_command(
        root, "geo-kit",
        "Kit GEO : verdict robots IA, llms.txt proposé, JSON-LD prêts à coller, checklist (0 LLM)");
    add_positional_text(*c, "url");
    add_flag(*c, "json");
    add_int_option<std::uint64_t>(*c, "delay_ms", &default_delay_ms_text(),
                                  "Écart minimal entre deux requêtes (politesse)");
  }
  {
    CLI::App* c = add_command(
        root, "citability", "Citabilité d'article : URL, fichier HTML ou dossier (blog-*.html). Lecture seule");
    add_positional_list(*c, "targets");
    add_flag(*c, "json");
    add_int_option<std::uint32_t>(*c, "min_score", &default_min_score_text(),
                                  "Seuil d'affichage des « pires scores » (comme --min-score du script)");
    add_flag(*c, "fail_list", "Liste des fichiers sous le seuil (comme --fail-list du script)");
    add_int_option<std::uint64_t>(*c, "delay_ms", &default_delay_ms_text());
  }
  {
    CLI::App* c = add_command(
        root, "export",
        "Exporter un audit en Markdown + JSON : id de site (dernier audit enregistré) ou URL (audit direct)");
    add_positional_text(*c, "target");
    // The null default keeps "not given" distinct from a number, so the command receives an empty
    // optional.
    add_int_option<std::int64_t>(*c, "snapshot", nullptr, "Instantané précis du site (sinon le dernier)");
    c->add_option(option_flag("out"), CLI::callback_t{},
                  "Dossier de sortie (défaut : dossier « reports » à côté de la base)", false)
        ->type_name(value_name("out"));
    add_flag(*c, "json", "Affiche les chemins produits en JSON");
    add_int_option<std::uint64_t>(*c, "delay_ms", &default_delay_ms_text());
  }
  return root;
}

std::unique_ptr<CLI::App> build_cli(std::string_view program) {
  // Each call makes a new tree owned by the caller. CLI11 keeps parse results inside the
  // definition, so a separate parse needs its own tree.
  auto root = std::make_unique<CLI::App>(ROOT_ABOUT, std::string(program));
  add_db(*root);
  add_subcommands(*root);
  // The parser's own help subcommand, after the program's eleven.
  CLI::App* help = root->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", CLI::callback_t{}, "", false);
  // Set on the root alone, so "-V" is known only before the subcommand's name.
  root->set_version_flag("-V,--version", std::string(PROGRAM_NAME) + " " + PRODUCT_VERSION,
                         "Print version information and exit");
  root->description(ROOT_ABOUT);
  return root;
}

std::string program_name(std::string_view argv0) {
  // Keeps the last part of the path, so "bin/tool" gives "tool". A path ending in a separator has
  // no last part and falls back to the fixed name, as does a name that is not valid UTF-8.
  std::string name = std::filesystem::path(std::string(argv0)).filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return std::string(PROGRAM_NAME);
  return name;
}

std::string root_help(std::string_view program) { return build_cli(program)->help(); }

ParseOutcome parse_cli(const std::vector<std::string>& args) {
  const std::string program = program_name(args.empty() ? std::string_view{} : std::string_view(args.front()));
  std::unique_ptr<CLI::App> root = build_cli(program);
  // Drops the program's own name. An empty list is handled apart, because begin() + 1 would step
  // past its end.
  const std::vector<std::string> words(args.empty() ? args.end() : args.begin() + 1, args.end());

  // Runs before the parser, so its messages take precedence. The fault refers to a command inside
  // root, which is still alive when the error text is made.
  auto rewritten = rewrite_words(*root, words);
  if (auto* fault = std::get_if<Fault>(&rewritten)) return usage_error(*fault->cmd, fault->message, program);

  auto& canonical = std::get<std::vector<std::string>>(rewritten);
  // CLI11 takes words from the back of the vector, so they go in reversed: "audit", "--", "3" is
  // passed as "3", "--", "audit".
  std::vector<std::string> reversed(canonical.rbegin(), canonical.rend());
  try {
    root->parse(reversed);
  } catch (const CLI::Error& e) {
    const std::string kind = e.get_name();
    // CLI11 reports help and version requests as exceptions too. They are told apart by name, as
    // they end with status 0 while the other errors become usage errors.
    if (kind == "CallForHelp" || kind == "CallForAllHelp" || kind == "CallForVersion") {
      std::ostringstream out;
      std::ostringstream err;
      // Writes the requested text into the local streams instead of the process output, so that it
      // can be returned to the caller.
      root->exit(e, out, err);
      return help_exit(out.str());
    }
    // The usage line follows the subcommand the parser had reached, or the root when it had
    // reached none.
    const auto chosen = root->get_subcommands();
    const CLI::App& where = chosen.empty() ? *root : *chosen.front();
    return usage_error(where, e.what(), program);
  }

  Cli cli;
  const auto chosen = root->get_subcommands();
  const CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
  // Must come before read_command: build_command has no branch for "help" and would report it as
  // unrecognized.
  if (sub != nullptr && sub->get_name() == "help") return help_subcommand(*root, *sub, program);

  std::optional<std::string> db;
  if (const CLI::Option* opt = root->get_option_no_throw("--db"); opt != nullptr && opt->count() > 0) {
    db = opt->results().back();
  }
  if (sub != nullptr) {
    // Read after the root's "--db", so the one given after the subcommand wins when both are
    // present.
    if (const CLI::Option* opt = sub->get_option_no_throw("--db"); opt != nullptr && opt->count() > 0) {
      db = opt->results().back();
    }
  }
  if (db) cli.db = std::filesystem::path(*db);
  // Without a subcommand no command is set, and only the database path, if given, is filled in.
  if (sub != nullptr) {
    auto command = read_command(*sub);
    if (!command) {
      // Formatted against a fresh definition, as the parse result is left behind.
      std::unique_ptr<CLI::App> fresh = build_cli(program);
      return usage_error(*fresh, command.error().message, program);
    }
    cli.command = std::move(*command);
  }
  return cli;
}

}  // namespace vx::cli
