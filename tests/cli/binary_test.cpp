// Black-box tests of the built program: exit statuses, streams, help texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "records/version.hpp"

namespace {

namespace fs = std::filesystem;
using vx::test::Outcome;

// Gives each test its own temporary folder, since GoogleTest builds a new fixture object per
// TEST_F. A database or file left by one test is therefore not seen by the next.
class CliProgram : public ::testing::Test {
 protected:
  // Runs the program with `args` in the temporary folder, standard input closed.
  Outcome run(const std::vector<std::string>& args) {
    return vx::test::run_command(vx::test::program_path(), args, dir_);
  }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ reads
  // temp_.path().
  vx::test::TempDir temp_{"vx-cli"};
  const fs::path dir_ = temp_.path();
};

std::string show(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += "[" + w + "]";
  return out;
}

// Runs each subcommand with --help and looks for fragments of the text. The French descriptions
// are matched exactly, so rewording one in the program means editing its row.
TEST_F(CliProgram, EverySubcommandHasItsHelp) {
  struct Case {
    std::string name;
    std::string about;
    std::string usage;
    // May be empty, as for mission, where the description and the usage line are the remaining
    // content checks. Bare numbers such as "8888" or "1000" check that the help shows the default.
    std::vector<std::string> texts;  // option lines and help texts
  };
  const std::vector<Case> cases = {
      {"serve", "Tableau de bord local (navigateur), sur 127.0.0.1", "serve [OPTIONS]", {"--db DB", "--port PORT", "8888"}},
      {"add", "Enregistrer un site dans le portefeuille local", "add [OPTIONS] NAME ORIGIN", {"--important IMPORTANT"}},
      {"audit", "Auditer un site du portefeuille (id) ou une URL isolée", "audit [OPTIONS] TARGET",
       {"--json", "--crawl", "--max-pages MAX_PAGES", "20"}},
      {"diff", "Différences depuis l'audit précédent", "diff [OPTIONS] SITE_ID", {"--db DB"}},
      {"mission", "Créer des missions à partir du dernier diff", "mission [OPTIONS] SITE_ID", {}},
      {"verify", "Revérifier une mission (code HTTP de la page concernée)", "verify [OPTIONS] MISSION_ID", {}},
      {"crawl", "Crawl multi-pages sans portefeuille", "crawl [OPTIONS] URL",
       {"--max-pages MAX_PAGES", "--delay-ms DELAY_MS", "1000", "--json"}},
      {"geo", "Signaux GEO d'une URL", "geo [OPTIONS] URL", {"--json"}},
      {"geo-kit", "Kit GEO : verdict robots IA, llms.txt proposé, JSON-LD prêts à coller, checklist (0 LLM)",
       "geo-kit [OPTIONS] URL", {"--delay-ms DELAY_MS", "Écart minimal entre deux requêtes (politesse)"}},
      {"citability", "Citabilité d'article : URL, fichier HTML ou dossier (blog-*.html). Lecture seule",
       "citability [OPTIONS] TARGETS...",
       {"--min-score MIN_SCORE", "Seuil d'affichage des « pires scores » (comme --min-score du script)",
        "--fail-list", "Liste des fichiers sous le seuil (comme --fail-list du script)", "--delay-ms DELAY_MS"}},
      {"export",
       "Exporter un audit en Markdown + JSON : id de site (dernier audit enregistré) ou URL (audit direct)",
       "export [OPTIONS] TARGET",
       {"--snapshot SNAPSHOT", "Instantané précis du site (sinon le dernier)", "--out OUT",
        "Dossier de sortie (défaut : dossier « reports » à côté de la base)", "Affiche les chemins produits en JSON",
        "--delay-ms DELAY_MS"}},
      {"help", "", "help [OPTIONS] [COMMAND]", {}},
  };
  for (const auto& c : cases) {
    const Outcome o = run({c.name, "--help"});
    EXPECT_EQ(o.status, 0) << c.name;
    EXPECT_EQ(o.err, "") << c.name;
    EXPECT_NE(o.out.find(c.about), std::string::npos) << c.name << "\n" << o.out;
    EXPECT_NE(o.out.find("Usage: vantorix " + c.usage), std::string::npos) << c.name << "\n" << o.out;
    for (const auto& t : c.texts) EXPECT_NE(o.out.find(t), std::string::npos) << c.name << ": " << t;
    // The version option belongs to the root, so a subcommand's help must not offer it.
    EXPECT_EQ(o.out.find("--version"), std::string::npos) << c.name;
    // The help row is left out here, so "help help" is not run. For the others, "help geo" and
    // "geo --help" must print the same bytes.
    if (c.name != "help") {
      EXPECT_EQ(run({"help", c.name}).out, o.out) << c.name;
    }
  }
}

TEST_F(CliProgram, RootHelpAndNoSubcommand) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // The adjacent literals join into one string before the search, so the description must appear
  // unbroken, with no line wrapping inserted by the help formatter.
  EXPECT_NE(help.out.find(std::string(vx::PRODUCT_NAME) + " — audit local de sites, en lecture seule. Sans sous-commande : ouvre "
                          "l'application (fenêtre native, ou tableau de bord 127.0.0.1:8888 dans le build sans "
                          "fenêtre)."),
            std::string::npos);
  EXPECT_NE(help.out.find("Usage: vantorix [OPTIONS] [SUBCOMMAND]"), std::string::npos);

  // Without a subcommand the program opens its window: tests/native_ui.
}

TEST_F(CliProgram, Version) {
  for (const char* flag : {"--version", "-V"}) {
    const Outcome o = run({flag});
    EXPECT_EQ(o.status, 0);
    // Compares the complete output, so an extra line or a missing final newline fails. The number
    // comes from the shared constant, and a version change needs no edit here.
    EXPECT_EQ(o.out, std::string("vantorix ") + vx::PRODUCT_VERSION + "\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(CliProgram, UsageErrorsExitWith2) {
  // Cases like those of the parser's own table, here passed through a real process. They check
  // that the outcome reaches the exit status and the right stream, and that a raw \xff byte
  // survives the trip through the argument list.
  const std::vector<std::vector<std::string>> cases = {
      {"serve", "--version"},
      {"serve", "--port", "65536"},
      {"serve", "--port", "1", "--port", "2"},
      {"serve", "--port", "0x10"},
      {"bogus"},
      {"geo"},
      {"add", "n"},
      {"citability"},
      {"diff", "x"},
      {"diff", "5.0"},
      {"diff", "-5"},
      {"audit", "u", "--json=true"},
      {"--", "diff", "5"},
      {"export", "t", "--out", "--json"},
      {"audit", "\xff"},
      {"help", "bogus"},
  };
  for (const auto& words : cases) {
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2) << show(words);
    // Standard output stays empty on a usage error, so a caller that pipes it receives no stray
    // text.
    EXPECT_EQ(o.out, "") << show(words);
    EXPECT_NE(o.err.find("Usage: vantorix"), std::string::npos) << show(words) << o.err;
  }
}

// Status 1 marks a command that was understood but failed, as opposed to 2 for a command line that
// could not be parsed.
TEST_F(CliProgram, FailurePrintsOneErrorLineAndExits1) {
  // The database path lies in this test's new folder, so no mission 999999 has been recorded
  // there.
  const Outcome o = run({"verify", "999999", "--db", (dir_ / "base.db").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  ASSERT_TRUE(o.err.starts_with("vantorix: ")) << o.err;
  ASSERT_TRUE(o.err.ends_with("\n"));
  // The first newline must be the last character, which proves that the error is a single line.
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  // Requires at least one character of message between the prefix and the newline.
  EXPECT_GT(o.err.size(), std::string("vantorix: \n").size());
}

}  // namespace
