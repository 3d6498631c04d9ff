/*
 * Turns a latitude and longitude query into the country of the nearest known city, as XML. Load
 * copies the libgeonames cities once into a table held in radians; Answer parses the degrees, lets
 * CountryAt scan that table and wraps the code it returns. The methods shown after Load only read
 * the table. A build without the library yields a null pointer and an error text.
 */
#include "geocode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "protocol/protocol.h"

#ifdef TROLVANE_HAVE_GEONAMES
#include <geonames.h>
#endif

namespace Server {
namespace {

constexpr double kEarthKm = 6371.0;
constexpr double kPi = 3.14159265358979323846;

// A decimal degree as the game writes it: optional '-', digits, optional '.' and digits.
bool ParseDegree(std::string_view text, double max, double& out) {
    if (text.empty() || text.size() > 20) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    bool digits = false, dot = false;
    // The scan is stricter than strtod, which would also take "1e5", "+5", " 5" or "nan". "5." and
    // ".5" pass; "-" and "." fail for want of a digit.
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9') digits = true;
        else if (text[k] == '.' && !dot) dot = true;
        else return false;
    }
    if (!digits) return false;
    // The view need not end in a null, so strtod gets a copy. `out` is written before the range
    // check: use it only when the result is true.
    out = std::strtod(std::string(text).c_str(), nullptr);  // the server runs in the C locale
    return std::isfinite(out) && std::fabs(out) <= max;
}

std::string Status(std::string_view status) {
    Protocol::XmlWriter xml;
    return xml.Open("GeocodeResponse").Text("status", status).Finish();
}

}  // namespace

std::unique_ptr<Geocoder> Geocoder::Load(std::string& error) {
#ifdef TROLVANE_HAVE_GEONAMES
    auto g = std::unique_ptr<Geocoder>(new Geocoder());
    const int n = geonames_get_n_cities();
    for (int i = 0; i < n; ++i) {
        GeonamesCity* c = geonames_get_city(i);
        if (!c) continue;
        const char* code = geonames_city_get_country_code(c);
        if (code && std::strlen(code) == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z') {
            City city{geonames_city_get_latitude(c) * kPi / 180, geonames_city_get_longitude(c) * kPi / 180, {code[0], code[1], 0}};
            g->cities_.push_back(city);
        }
        // Freed whether or not the city was kept; the table holds plain values, so nothing in it
        // points into the library.
        geonames_city_free(c);
    }
    if (g->cities_.empty()) {
        error = "the libgeonames city table is empty";
        return nullptr;
    }
    return g;
#else
    error = "this build has no libgeonames (install libgeonames-dev and rebuild)";
    return nullptr;
#endif
}

std::string Geocoder::CountryAt(double lat, double lon, double maxKm) const {
    const double la = lat * kPi / 180, lo = lon * kPi / 180;
    double best = 1e18;
    const City* nearest = nullptr;
    for (const City& c : cities_) {
        // Haversine, without the final arc sine: monotonic in the distance.
        const double s1 = std::sin((c.lat - la) / 2), s2 = std::sin((c.lon - lo) / 2);
        // Sine squared also handles the date line: longitudes 179 and -179 give half a difference
        // of 179 degrees, whose sine squared equals that of 1 degree.
        const double h = s1 * s1 + std::cos(la) * std::cos(c.lat) * s2 * s2;
        if (h < best) {
            best = h;
            nearest = &c;
        }
    }
    if (!nearest) return {};
    // One degree of latitude gives h = 0.0000762 and so about 111 km. Rounding can push h just
    // past 1, where asin would return NaN.
    const double km = 2 * kEarthKm * std::asin(std::sqrt(std::min(1.0, best)));
    return km <= maxKm ? std::string(nearest->code, 2) : std::string();
}

std::string Geocoder::Answer(std::string_view query) const {
    const auto fields = Protocol::ParseFields(query);
    if (!fields.error.empty()) return Status("INVALID_REQUEST");
    std::string latlng;
    // A repeated latlng overrides the earlier one; a missing one leaves the text empty, which has
    // no comma and is refused below.
    for (const auto& [name, value] : fields.fields)
        if (name == "latlng") latlng = value;
    const size_t comma = latlng.find(',');
    double lat = 0, lon = 0;
    if (comma == std::string::npos || !ParseDegree(std::string_view(latlng).substr(0, comma), 90, lat) ||
        !ParseDegree(std::string_view(latlng).substr(comma + 1), 180, lon))
        return Status("INVALID_REQUEST");
    const std::string code = CountryAt(lat, lon);
    if (code.empty()) return Status("ZERO_RESULTS");
    Protocol::XmlWriter xml;
    xml.Open("GeocodeResponse").Text("status", "OK").Open("result").Open("address_component")
        .Text("long_name", code).Text("short_name", code).Text("type", "country").Text("type", "political");
    return xml.Finish();
}

}  // namespace Server
