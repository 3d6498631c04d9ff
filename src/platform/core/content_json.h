#pragma once
// Reading content files (JSON) with one error policy, shared by every loader: prefabs, the
// kit's rosters and the city's chunks. A value of the wrong kind, outside its range or
// required but missing logs one warning line naming the file, the path and the field, and
// the field takes its default. Nothing throws and nothing ends the program. A field that is
// simply absent (or null) takes its default without a word (content sets only what it changes).
// Included by core.h.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// A place in a content file: the JSON value and where it lies ("chunks[3].content[1]").
// It points into a Json that must outlive it.
class JsonView {
public:
    JsonView() = default;
    // A value of a file; `file` names it in log lines ("world/city.json"), `path` the place
    // inside (empty: the root).
    JsonView(const Json& value, std::string file, std::string path = {})
        : value_(&value), file_(std::move(file)), path_(std::move(path)) {}

    const Json& json() const { return *value_; }
    const std::string& file() const { return file_; }
    const std::string& path() const { return path_; }  // empty at the root
    bool IsObject() const { return value_->is_object(); }
    bool IsArray() const { return value_->is_array(); }
    bool IsNull() const { return value_->is_null(); }
    bool Has(std::string_view key) const;
    // The entries of an array (none for anything else).
    size_t size() const { return value_->is_array() ? value_->size() : 0; }

    // A member, whatever its kind (a null view when absent).
    JsonView operator[](std::string_view key) const;
    // An array entry (a null view past the end).
    JsonView operator[](size_t index) const;
    // The member `key` as an object: absent gives an empty object view; another kind logs.
    JsonView Object(std::string_view key) const;
    // The entries of the array `key`: absent gives none; another kind logs.
    std::vector<JsonView> Elements(std::string_view key) const;
    // The entries of this array (none for anything else).
    std::vector<JsonView> Elements() const;
    // The members of this object with their keys, in file order.
    std::vector<std::pair<std::string, JsonView>> Members() const;

    // Typed fields of this object. Each logs and returns `fallback` for a value of the wrong
    // kind or outside [min, max]; numbers must be finite.
    float Number(std::string_view key, float fallback, float min = -std::numeric_limits<float>::max(),
                 float max = std::numeric_limits<float>::max()) const;
    int Integer(std::string_view key, int fallback, int min = std::numeric_limits<int>::min(),
                int max = std::numeric_limits<int>::max()) const;
    bool Flag(std::string_view key, bool fallback) const;
    std::string Text(std::string_view key, std::string fallback = {}) const;
    // [x, y, z] (each missing or non-number component keeps the fallback's, and logs).
    glm::vec3 Vec3(std::string_view key, glm::vec3 fallback) const;
    glm::vec2 Vec2(std::string_view key, glm::vec2 fallback) const;
    // The same for this value itself (an array entry), named by this view's path.
    float AsNumber(float fallback) const;
    std::string AsText(std::string fallback = {}) const;
    glm::vec2 AsVec2(glm::vec2 fallback) const;
    glm::vec3 AsVec3(glm::vec3 fallback) const;

    // The same place, reading without logging: for checks that look at values another loader
    // owns and reports.
    JsonView Quiet() const {
        JsonView v = *this;
        v.quiet_ = true;
        return v;
    }

    // Logs that the required member `key` is missing (and returns false) when it is.
    bool Require(std::string_view key) const;
    // Logs one line about member `key` (empty: this value): "FILE: PATH.KEY: what; uses fallback".
    void Problem(std::string_view key, std::string_view what, std::string_view fallback) const;

    // How many problems this process has logged through any view (tests, load summaries).
    static size_t problemCount();

private:
    std::string FieldPath(std::string_view key) const;
    JsonView Child(const Json& value, std::string path) const;
    const Json* Member(std::string_view key) const;  // nullptr when absent or not an object
    const Json* value_ = &Null();
    std::string file_;
    std::string path_;
    bool quiet_ = false;
    static const Json& Null();
};

// A JSON value quoted for a log line: at most about 60 bytes, invalid UTF-8 replaced.
std::string QuoteJson(const Json& value);
