/*
 * Checks how a country code is picked out of a geocoding answer, and how XmlDocument parses,
 * searches and fails. The first test assembles most answers from Component and Answer and compares
 * one returned string per case, the empty string standing for no code. The Xml tests parse literal
 * text and walk element handles, where a search without a match gives a handle that tests false
 * but still accepts further calls. The last test parses into one document object several times, so
 * a later result must not depend on what an earlier Parse left.
 */
#include "platform/services/services.h"
#include "services/test_support.h"

namespace {

// A reverse-geocoding answer shaped as the service sends it; components in the given order.
std::string Answer(const std::string& status, const std::string& components) {
    // Both arguments go in unescaped, so they must already be valid XML. The result also carries a
    // type of its own outside the components.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeocodeResponse>\n <status>" + status +
           "</status>\n <result>\n  <type>street_address</type>\n  <formatted_address>Karlova 1, Praha</formatted_address>\n" +
           components + "  <geometry><location><lat>50.08</lat><lng>14.42</lng></location></geometry>\n </result>\n"
           "</GeocodeResponse>\n";
}

// An empty short name drops the short_name element but keeps the long name; typesFirst puts the
// type lines ahead of the names, so a reader cannot count on either order.
std::string Component(const std::string& shortName, const std::vector<std::string>& types, bool typesFirst = false) {
    std::string typeLines;
    for (const std::string& type : types) typeLines += "   <type>" + type + "</type>\n";
    const std::string names = "   <long_name>" + shortName + " (long)</long_name>\n" +
                              (shortName.empty() ? "" : "   <short_name>" + shortName + "</short_name>\n");
    return "  <address_component>\n" + (typesFirst ? typeLines + names : names + typeLines) + "  </address_component>\n";
}

}  // namespace

TEST(Geocode, CountryCodeComesFromTheCountryComponentOnly) {
    // The town and the region share the type "political" with a country, so matching on that type
    // would return the wrong code.
    const std::string town = Component("Praha", {"locality", "political"});
    const std::string region = Component("PR", {"administrative_area_level_1", "political"});
    struct Case {
        const char* name;
        std::string xml;
        std::string expected;
    };
    // The malformed case is cut inside the component's closing tag, after CZ and its country type
    // are complete: an answer that fails to parse gives no code even when the code could be read.
    const Case cases[] = {
        {"usual answer", Answer("OK", town + region + Component("CZ", {"country", "political"})), "CZ"},
        {"type before short name", Answer("OK", town + Component("CZ", {"political", "country"}, true)), "CZ"},
        {"first country component wins",
         Answer("OK", Component("CZ", {"country"}) + Component("SK", {"country"})), "CZ"},
        {"status not OK", Answer("ZERO_RESULTS", Component("CZ", {"country"})), ""},
        {"no country component", Answer("OK", town + region), ""},
        {"country without short name does not take the town's",
         Answer("OK", town + Component("", {"country", "political"})), ""},
        {"text with spaces and CDATA",
         Answer(" OK ", "  <address_component><type>country</type><short_name><![CDATA[ FR ]]></short_name>"
                        "</address_component>\n"),
         "FR"},
        {"components of a later result are not read",
         "<r><status>OK</status><result/><result>" + Component("DE", {"country"}) + "</result></r>", ""},
        {"malformed", Answer("OK", Component("CZ", {"country"})).substr(0, 300), ""},
        {"empty", "", ""},
        {"not XML", "{\"status\": \"OK\"}", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CountryCodeFromGeocodeAnswer(c.xml)) << c.name;
}

TEST(Xml, ElementsAreFoundByNameAnywhereInDocumentOrder) {
    XmlDocument document;
    ASSERT_TRUE(document.Parse("<list><!-- rows -->\n"
                               "  <row><name> Ann </name><score>900</score></row>\n"
                               "  <group><row><name>Bob</name><score>500</score></row></group>\n"
                               "  <row><name>Cid</name></row>\n"
                               "</list>"))
        << document.error();
    EXPECT_EQ("list", document.Root().name());
    // The source text is " Ann ", so text() trims the spaces at both ends.
    EXPECT_EQ("Ann", document.FindFirst("name").text());
    std::vector<std::string> names;
    for (const XmlElement& row : document.FindAll("row")) names.emplace_back(row.Child("name").text());
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob", "Cid"}), names);

    // Children skip comments and text; a missing element gives empty handles all the way down.
    std::vector<std::string> children;
    for (XmlElement child = document.Root().FirstChild(); child; child = child.NextSibling())
        children.emplace_back(child.name());
    EXPECT_EQ((std::vector<std::string>{"row", "group", "row"}), children);
    // Child looks one level down, FindFirst at any depth: the score lies inside the group's row.
    // 500 instead of Ann's 900 shows that the search stays within the group.
    EXPECT_EQ("500", document.Root().Child("group").FindFirst("score").text());
    EXPECT_FALSE(document.FindFirst("avatar"));
    EXPECT_EQ("", document.FindFirst("avatar").Child("x").FindFirst("y").text());
    EXPECT_TRUE(document.FindFirst("avatar").FindAll("y").empty());
}

TEST(Xml, HostileDocumentsAreHandledSafely) {
    XmlDocument document;
    EXPECT_FALSE(document.Parse("<a><b></a>"));
    EXPECT_NE("", document.error());
    EXPECT_FALSE(document.FindFirst("a")) << "a failed parse leaves nothing behind";

    // An entity naming an outside file is never expanded.
    ASSERT_TRUE(document.Parse("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"));
    EXPECT_EQ("&x;", document.Root().text());

    // Deep nesting does not exhaust the stack, in parsing or in searching.
    constexpr int kDepth = 200000;
    std::string deep;
    for (int i = 0; i < kDepth; ++i) deep += "<a>";
    deep += "<b>bottom</b>";
    for (int i = 0; i < kDepth; ++i) deep += "</a>";
    ASSERT_TRUE(document.Parse(deep)) << document.error();
    EXPECT_EQ("bottom", document.FindFirst("b").text());
    // The root is itself an "a" and a search leaves out the element it starts from, hence 199999
    // matches for 200000 levels.
    EXPECT_EQ(size_t(kDepth - 1), document.Root().FindAll("a").size());

    XmlDocument moved = std::move(document);
    EXPECT_EQ("bottom", moved.FindFirst("b").text());
    EXPECT_FALSE(document.FindFirst("b"));  // NOLINT(bugprone-use-after-move): moved-from is empty
}
