// The three JSON-LD blocks of the GEO kit, ready to paste.
#include "analysis/geo_kit.hpp"
#include "records/json_write.hpp"

namespace vx {
namespace {

// Builds each block through one small streaming writer. A builder opens an object with its context
// and type, appends members in the order they are to appear, then closes it, and the finished text
// is wrapped in its script element. The writer holds only the text so far and a stack of open
// containers, so each begin needs its matching end before the text is taken.
constexpr const char* SCHEMA_CONTEXT = "https://schema.org";

// Pretty JSON with one space of indentation per level.
class LdWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key takes the comma and the indentation; the flag set here makes the next before_value
  // write neither, so the value stays on the key's line.
  void key(std::string_view k) {
    before_value();
    json::append_escaped_string(out_, k);
    out_ += ": ";
    after_key_ = true;
  }
  void string(std::string_view s) {
    before_value();
    json::append_escaped_string(out_, s);
  }
  void number(std::uint64_t v) {
    before_value();
    out_ += std::to_string(v);
  }
  void member(std::string_view k, std::string_view v) {
    key(k);
    string(v);
  }
  std::string& text() { return out_; }

 private:
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    // Outside any container there is nothing to separate: the outermost value starts the text.
    if (empty_.empty()) return;
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    out_ += '\n';
    out_.append(empty_.size(), ' ');
  }
  void open(char c) {
    before_value();
    out_ += c;
    empty_.push_back(true);
  }
  void close(char c) {
    // Popped before the line break, so that the bracket is indented like the line that opened its
    // container. A container with no member closes on the same line, as in "[]".
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (!was_empty) {
      out_ += '\n';
      out_.append(empty_.size(), ' ');
    }
    out_ += c;
  }

  std::string out_;
  // One flag per open container, outermost first: true until its first key or value is written.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

// Wraps the JSON in its script element; "</" becomes "<\/" (the same JSON
// value) so that no text of the page can end the element early.
std::string script_block(const std::string& json_text) {
  std::string out = "<script type=\"application/ld+json\">\n";
  out.reserve(json_text.size() + 64);
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    out += json_text[i];
    // The backslash goes in right after "<"; the next turn of the loop adds the "/" itself.
    if (json_text[i] == '<' && i + 1 < json_text.size() && json_text[i + 1] == '/') out += '\\';
  }
  out += "\n</script>";
  return out;
}

// A block of this schema type, opened.
LdWriter open_block(std::string_view type) {
  LdWriter w;
  w.begin_object();
  w.member("@context", SCHEMA_CONTEXT);
  w.member("@type", type);
  return w;
}

// The block closed, in its script element.
std::string close_block(LdWriter& w) {
  w.end_object();
  return script_block(w.text());
}

}  // namespace

std::string organization_json_ld(std::string_view organization_id, std::string_view name, std::string_view home_url,
                                 const std::optional<std::string>& description,
                                 const std::optional<std::string>& logo) {
  LdWriter w = open_block("Organization");
  w.member("@id", organization_id);
  w.member("name", name);
  w.member("url", home_url);
  // An absent option leaves its member out; a string that is present but empty is still written.
  if (description) w.member("description", *description);
  if (logo) w.member("logo", *logo);
  w.key("sameAs");
  w.begin_array();
  w.string("REMPLACEZ: URL LinkedIn");
  w.string("REMPLACEZ: URL X/Twitter");
  w.end_array();
  return close_block(w);
}

std::string page_json_ld(std::string_view url, std::string_view name, std::string_view date_modified,
                         std::string_view organization_id) {
  LdWriter w = open_block("WebPage");
  w.member("url", url);
  w.member("name", name);
  w.member("datePublished", "REMPLACEZ: date de publication réelle (AAAA-MM-JJ)");
  w.member("dateModified", date_modified);
  w.member("inLanguage", "fr");
  w.key("isPartOf");
  w.begin_object();
  // Only the identifier, which refers to the organization block when the caller gives both
  // functions the same organization_id.
  w.member("@id", organization_id);
  w.end_object();
  return close_block(w);
}

std::string breadcrumb_json_ld(const std::vector<BreadcrumbItem>& items) {
  LdWriter w = open_block("BreadcrumbList");
  w.key("itemListElement");
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    w.member("@type", "ListItem");
    w.key("position");
    w.number(item.position);
    w.member("name", item.name);
    w.member("item", item.item);
    w.end_object();
  }
  w.end_array();
  return close_block(w);
}

}  // namespace vx
