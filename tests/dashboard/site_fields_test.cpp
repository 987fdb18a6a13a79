// POST /api/sites against the limits on a site's fields: each case of the
// shared table routed on a database of its own, answered with the stored
// site or 500 {"error": the refusal}.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dashboard/router.hpp"
#include "fetch/http_client.hpp"
#include "support/site_fields.hpp"

namespace vx {
namespace {

TEST(SiteFieldLimits, DashboardRouteStoresOrRefuses) {
  for (const test::SiteFieldsCase& c : test::site_fields_cases()) {
    SCOPED_TRACE(c.label);
    test::SiteFieldsDatabase db(c);
    auto client = build_http_client();
    ASSERT_TRUE(client.ok()) << client.error().text();
    SharedDashboard shared{{}, DashboardState{db.open(), std::move(*client)}};
    const std::string body =
        nlohmann::json({{"name", c.name}, {"origin", c.origin}, {"important", c.important}}).dump();

    const Answer a = answer_request(shared, "POST", "/api/sites", body);
    const nlohmann::json answered = nlohmann::json::parse(a.body);
    if (c.error) {
      EXPECT_EQ(a.status, 500);
      EXPECT_EQ(answered, nlohmann::json({{"error", *c.error}}));
    } else {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(answered.value("name", ""), c.name);
    }
    db.expect_outcome(c);
  }
}

}  // namespace
}  // namespace vx
