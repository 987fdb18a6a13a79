// Feeds arbitrary argument lists to the command-line reader: the input is
// split at NUL bytes into words after the program name. Reading must end in a
// complete command line, or in help/version output (status 0, standard
// output only) or a usage error (status 2, standard error only). The site-id
// reading of a word and the quoting of a text are checked on the same input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "cli/portfolio.hpp"
#include "cli/run.hpp"
#include "records/text.hpp"
#include "store/sites.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"vantorix"};
  std::size_t start = 0;
  while (start <= input.size() && args.size() < 64) {
    const std::size_t nul = input.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? input.size() : nul;
    args.emplace_back(input.substr(start, end - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }

  const vx::cli::ParseOutcome outcome = vx::cli::parse_cli(args);
  if (const auto* exit = std::get_if<vx::cli::ParseExit>(&outcome)) {
    if (exit->status == 0 && (exit->out.empty() || !exit->err.empty())) std::abort();
    if (exit->status == 2 && (exit->err.empty() || !exit->out.empty())) std::abort();
    if (exit->status != 0 && exit->status != 2) std::abort();
  } else {
    const auto& cli = std::get<vx::cli::Cli>(outcome);
    if (cli.command) {
      if (const auto* c = std::get_if<vx::cli::Citability>(&*cli.command); c != nullptr && c->targets.empty()) {
        std::abort();
      }
    }
  }

  // A site id is the whole word read as a signed 64-bit decimal integer.
  const std::string& word = args.back();
  if (auto id = vx::read_site_id(word)) {
    std::string digits = word;
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    const std::string back = std::to_string(*id);
    const std::string_view b = back;
    std::string_view d = digits;
    const bool neg = !d.empty() && d[0] == '-';
    if (neg) d.remove_prefix(1);
    while (d.size() > 1 && d[0] == '0') d.remove_prefix(1);
    const std::string_view bb = (b[0] == '-') ? b.substr(1) : b;
    if (d != bb) std::abort();
  }

  // The quoted form is valid UTF-8 without raw control characters.
  const std::string quoted = vx::cli::quoted_text(input);
  if (!vx::text::is_valid_utf8(quoted)) std::abort();
  for (const char ch : quoted) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) std::abort();
  }
  return 0;
}
