// The optional country service: reverse geocoding from libgeonames' city table, answered in
// the XML the game's country detection reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Server {

class Geocoder {
public:
    // Loads the city table; nullptr with `error` set when this build or machine has none.
    static std::unique_ptr<Geocoder> Load(std::string& error);

    // The country code of the city nearest (lat, lon) in degrees, or "" when none lies within
    // `maxKm`.
    std::string CountryAt(double lat, double lon, double maxKm = 300) const;

    // The whole answer to a query string "latlng=LAT,LON[&sensor=…]": status OK with the
    // country as an address component, ZERO_RESULTS, or INVALID_REQUEST.
    std::string Answer(std::string_view query) const;

    size_t cities() const { return cities_.size(); }

private:
    struct City {
        double lat, lon;  // radians
        char code[3];
    };
    std::vector<City> cities_;
};

}  // namespace Server
