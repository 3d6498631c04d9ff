// The country service against libgeonames' own city table.
#include "geocode.h"

#include <gtest/gtest.h>

#include "process.h"

namespace {

// Positions are given as latitude, then longitude. An empty code expects no country, as no city in
// the table is near enough to the point.
TEST(Geocode, NearestCityCountryWithin300Km) {
    std::string error;
    // Where the city table can't be loaded the test is skipped with the loader's own message, not
    // failed.
    const auto g = Server::Geocoder::Load(error);
    if (!g) GTEST_SKIP() << error;
    const struct {
        double lat, lon;
        const char* code;
    } cases[] = {
        {50.08, 14.43, "CZ"}, {48.85, 2.35, "FR"}, {35.68, 139.69, "JP"}, {-33.87, 151.21, "AU"},
        {0.0, -140.0, ""},  // the middle of the Pacific
    };
    for (const auto& c : cases) EXPECT_EQ(g->CountryAt(c.lat, c.lon), c.code) << c.lat << "," << c.lon;

    // The extra `sensor` parameter must not spoil the query, and the country code fills both the
    // long and the short name.
    const std::string ok = g->Answer("latlng=50.08,14.43&sensor=true");
    EXPECT_NE(ok.find("<GeocodeResponse><status>OK</status><result><address_component><long_name>CZ</long_name>"
                      "<short_name>CZ</short_name><type>country</type>"), std::string::npos) << ok;
    // A well-formed position with no country near it is told apart from a malformed query.
    EXPECT_NE(g->Answer("latlng=0,-140").find("<status>ZERO_RESULTS</status>"), std::string::npos);
    // In turn: latitude out of range, an exponent, a third number, a wrong separator, an empty
    // query, empty numbers, and trailing text after an escaped comma.
    for (const char* bad : {"latlng=91,0", "latlng=1e2,0", "latlng=50,14,3", "latlng=50;14", "", "latlng=,", "latlng=50%2C14x"})
        EXPECT_NE(g->Answer(bad).find("<status>INVALID_REQUEST</status>"), std::string::npos) << bad;
}

TEST(ScoreServer, GeocodeRouteOnlyWithTheOption) {
    std::string error;
    if (!Server::Geocoder::Load(error)) GTEST_SKIP() << error;
    TestServer::Server with(TestServer::TempDir("geocode"), {"--geocode"});
    const auto r = TestServer::Get(with.port(), "/maps/api/geocode/xml?latlng=48.85,2.35&sensor=true");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(TestServer::Element(r.body, "short_name"), "FR") << r.body;
    EXPECT_EQ(with.Stop(), 0);
    // The log is searched after the stop, so it covers the server's whole run.
    EXPECT_EQ(with.Log().find("48.85"), std::string::npos) << "coordinates are never logged";
    TestServer::Server without(TestServer::TempDir("nogeocode"));
    EXPECT_EQ(TestServer::Get(without.port(), "/maps/api/geocode/xml?latlng=48.85,2.35").status, 404);
}

}  // namespace
