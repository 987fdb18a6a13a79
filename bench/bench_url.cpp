// URL parsing on the crawl's hot path: absolute page URLs, links resolved
// against a page URL, and international host names, each measured against
// libcurl's URL API doing the same work in the same process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

const std::vector<std::string> ABSOLUTE = {
    "https://www.example.com/",
    "https://www.example.com/blog/2026/03/un-article-sur-les-urls?utm_source=news&utm_medium=mail#section-2",
    "http://EXAMPLE.org:8080/a/./b/../c/index.html",
    "https://user:secret@sub.domain.example.co.uk/path/with%20space/and-more?q=1&r=2",
    "https://203.0.113.9/status",
    "https://[2001:db8::1]:443/x",
    "https://example.com/produits/chaussures/homme/running/modele-42?couleur=bleu&taille=43",
    "http://example.net/?",
};

const std::vector<std::string> RELATIVE = {
    "/contact", "../tarifs/", "article-2.html", "?page=3", "#haut", "//cdn.example.com/app.js",
    "./images/logo.png", "/blog/2026/03/", "https://autre-site.fr/page", "mentions-legales",
};

const char* PAGE = "https://www.example.com/blog/2026/03/un-article.html?x=1";

const std::vector<std::string> INTERNATIONAL = {
    "https://bücher.de/", "https://www.société-générale.fr/", "https://例子.测试/", "https://xn--bcher-kva.de/",
};

// Parses every input once per iteration.
void parse_each(benchmark::State& state, const std::vector<std::string>& inputs) {
  for (auto _ : state) {
    for (const auto& s : inputs) {
      auto r = vx::url::parse(s);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

void BM_Url_ParseAbsolute(benchmark::State& state) { parse_each(state, ABSOLUTE); }
BENCHMARK(BM_Url_ParseAbsolute);

// Parses every input (against `base` when given) and serialises it again,
// once per iteration.
void parse_and_serialise_each(benchmark::State& state, const std::vector<std::string>& inputs,
                              const vx::url::Url* base = nullptr) {
  for (auto _ : state) {
    for (const auto& s : inputs) {
      auto r = vx::url::parse(s, base);
      std::string href = r->href();
      benchmark::DoNotOptimize(href);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

void BM_Url_ParseAbsoluteAndSerialise(benchmark::State& state) { parse_and_serialise_each(state, ABSOLUTE); }
BENCHMARK(BM_Url_ParseAbsoluteAndSerialise);

// Sets `input` on the handle (resolved against what it holds) and reads the
// serialised URL back.
void curl_set_and_get(CURLU* h, const std::string& input) {
  curl_url_set(h, CURLUPART_URL, input.c_str(), 0);
  char* out = nullptr;
  curl_url_get(h, CURLUPART_URL, &out, 0);
  benchmark::DoNotOptimize(out);
  curl_free(out);
}

void BM_Curl_ParseAbsoluteAndSerialise(benchmark::State& state) {
  CURLU* h = curl_url();
  for (auto _ : state) {
    for (const auto& s : ABSOLUTE) {
      curl_set_and_get(h, s);
    }
  }
  curl_url_cleanup(h);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ABSOLUTE.size()));
}
BENCHMARK(BM_Curl_ParseAbsoluteAndSerialise);

void BM_Url_ResolveLinks(benchmark::State& state) {
  const auto base = vx::url::parse(PAGE);
  parse_and_serialise_each(state, RELATIVE, &*base);
}
BENCHMARK(BM_Url_ResolveLinks);

void BM_Curl_ResolveLinks(benchmark::State& state) {
  CURLU* base = curl_url();
  curl_url_set(base, CURLUPART_URL, PAGE, 0);
  for (auto _ : state) {
    for (const auto& s : RELATIVE) {
      CURLU* h = curl_url_dup(base);
      curl_set_and_get(h, s);
      curl_url_cleanup(h);
    }
  }
  curl_url_cleanup(base);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(RELATIVE.size()));
}
BENCHMARK(BM_Curl_ResolveLinks);

void BM_Url_InternationalHosts(benchmark::State& state) { parse_each(state, INTERNATIONAL); }
BENCHMARK(BM_Url_InternationalHosts);

void BM_Url_LongPath(benchmark::State& state) {
  std::string s = "https://example.com";
  for (int i = 0; i < 1000; ++i) s += "/segment-" + std::to_string(i);
  s += "?" + std::string(2000, 'q');
  for (auto _ : state) {
    auto r = vx::url::parse(s);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_Url_LongPath);

// Hostile shapes must stay linear in the input's length: many "@", many
// ".." segments on a long file path, a long run of port zeros.
void BM_Url_HostileInputs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string file = "file:///";
  for (std::size_t i = 0; i < n; ++i) file += "a/";
  for (std::size_t i = 0; i < n; ++i) file += "../";
  const std::string ats = "http://" + std::string(n * 4, '@') + "h/";
  const std::string port = "https://h:" + std::string(n * 4, '0') + "443/";
  for (auto _ : state) {
    auto a = vx::url::parse(file);
    auto b = vx::url::parse(ats);
    auto c = vx::url::parse(port);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size() + ats.size() + port.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Url_HostileInputs)->RangeMultiplier(8)->Range(512, 32768)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
