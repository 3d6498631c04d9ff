// Content files: typed reads with one policy (a bad value logs a line and takes its default).

#include "platform/core/core_internal.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {
// Reads typed values out of a parsed JSON tree through views that pair a value with its file and
// path. A keyed read looks the member up, checks its kind and range, and on a mismatch hands a
// description and the fallback to Problem, which counts and logs it. Views made from other views
// extend the path and keep the quiet setting, so a message can name the exact place however deep
// the read is. This counter is the state shared by all views; it is atomic, so increments from
// several threads are not lost.
std::atomic<size_t> problems{0};

const char* KindName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a flag";
        case Json::value_t::string: return "text";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

std::string NumberText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Reads n adjacent floats, so callers pass the address of a vector's first component; {0, 1.5, 2}
// gives "[0, 1.5, 2]".
std::string VecText(const float* v, int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + NumberText(v[i]);
    return out + "]";
}

// Builds the middle part of a log line, such as: wants a number, not text "fast".
std::string WrongKind(const char* wanted, const Json& got) {
    return std::string("wants ") + wanted + ", not " + KindName(got) + " " + QuoteJson(got);
}
}  // namespace

std::string QuoteJson(const Json& value) {
    // Invalid UTF-8 would make the dump throw; it is replaced instead.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr size_t kMax = 60;
    if (text.size() > kMax) {
        // Backs up while the first dropped byte is a UTF-8 continuation byte. With a 3-byte
        // character at bytes 59 to 61, cut goes from 60 to 59 and the character is left out whole.
        size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;  // whole characters
        text = text.substr(0, cut) + "...";
    }
    return text;
}

const Json& JsonView::Null() {
    // Views keep a pointer to this value, so it must last for the whole program. Being local to
    // the function, it is built on first use, even when a view is constructed during static
    // initialisation.
    static const Json null;
    return null;
}

JsonView JsonView::Child(const Json& value, std::string path) const {
    JsonView v(value, file_, std::move(path));
    // The constructor starts every view as logging, so the setting has to be carried over or a
    // child of a quiet view would log again.
    v.quiet_ = quiet_;
    return v;
}

size_t JsonView::problemCount() { return problems.load(); }

std::string JsonView::FieldPath(std::string_view key) const {
    // An empty key means the view's own value. At path "chunks[3]", key "name" gives
    // "chunks[3].name"; at the root it gives just "name".
    if (key.empty()) return path_.empty() ? "(root)" : path_;
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void JsonView::Problem(std::string_view key, std::string_view what, std::string_view fallback) const {
    // Leaves before the count, so quiet reads don't show up in problemCount either.
    if (quiet_) return;
    ++problems;
    const std::string where = FieldPath(key);
    // The views need not end in a zero byte, so their lengths are passed as the precision.
    LogWarning("%s: %s: %.*s; uses %.*s", file_.c_str(), where.c_str(), static_cast<int>(what.size()), what.data(),
               static_cast<int>(fallback.size()), fallback.data());
}

// The pointer leads into the tree. A member holding null still gives a non-null pointer, which
// lets callers tell it from an absent one.
const Json* JsonView::Member(std::string_view key) const {
    if (!value_->is_object()) return nullptr;
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

bool JsonView::Has(std::string_view key) const { return Member(key) != nullptr; }

JsonView JsonView::operator[](std::string_view key) const {
    const Json* m = Member(key);
    // An absent member still gets its full path, so lookups can be chained without checks and a
    // later message names the place that was asked for.
    return Child(m ? *m : Null(), FieldPath(key));
}

JsonView JsonView::operator[](size_t index) const {
    const Json* e = value_->is_array() && index < value_->size() ? &(*value_)[index] : &Null();
    // An entry of a root array is named "(root)[2]", and a field of it "(root)[2].name".
    return Child(*e, (path_.empty() ? std::string("(root)") : path_) + "[" + std::to_string(index) + "]");
}

JsonView JsonView::Object(std::string_view key) const {
    // Static because the returned view points at it after this call ends.
    static const Json empty = Json::object();
    const Json* m = Member(key);
    if (m && m->is_object()) return Child(*m, FieldPath(key));
    if (m) Problem(key, WrongKind("an object", *m), "none");
    return Child(empty, FieldPath(key));
}

std::vector<JsonView> JsonView::Elements() const {
    std::vector<JsonView> out;
    for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

std::vector<JsonView> JsonView::Elements(std::string_view key) const {
    const Json* m = Member(key);
    if (!m) return {};
    if (!m->is_array()) {
        Problem(key, WrongKind("a list", *m), "none");
        return {};
    }
    // Goes through the keyed view so that entries carry the key in their paths, as in
    // "content[1]".
    return (*this)[key].Elements();
}

std::vector<std::pair<std::string, JsonView>> JsonView::Members() const {
    std::vector<std::pair<std::string, JsonView>> out;
    if (!value_->is_object()) return out;
    for (auto it = value_->begin(); it != value_->end(); ++it)
        out.emplace_back(it.key(), Child(it.value(), FieldPath(it.key())));
    return out;
}

bool JsonView::Require(std::string_view key) const {
    if (Has(key)) return true;
    Problem(key, "is required but missing", "a default");
    return false;
}

float JsonView::Number(std::string_view key, float fallback, float min, float max) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    if (!m->is_number()) {
        Problem(key, WrongKind("a number", *m), NumberText(fallback));
        return fallback;
    }
    const double d = m->get<double>();
    // NaN compares false against both bounds, so finiteness is tested separately. The comparison
    // is made in double: 1e39 exceeds the default maximum and is refused before the cast to float.
    if (!std::isfinite(d) || d < min || d > max) {
        Problem(key, QuoteJson(*m) + " is outside " + NumberText(min) + " .. " + NumberText(max), NumberText(fallback));
        return fallback;
    }
    return static_cast<float>(d);
}

int JsonView::Integer(std::string_view key, int fallback, int min, int max) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    // A float with no fraction counts as whole: 3.0 is read as 3, while 3.5 is reported and gives
    // the fallback.
    const bool whole = m->is_number_integer() || m->is_number_unsigned() ||
                       (m->is_number_float() && std::isfinite(m->get<double>()) && std::trunc(m->get<double>()) == m->get<double>());
    if (!whole) {
        Problem(key, WrongKind("a whole number", *m), std::to_string(fallback));
        return fallback;
    }
    const double d = m->get<double>();
    // Unsigned values past 2^63 read as doubles, so one comparison covers every kind.
    if (d < min || d > max) {
        Problem(key, QuoteJson(*m) + " is outside " + std::to_string(min) + " .. " + std::to_string(max),
                std::to_string(fallback));
        return fallback;
    }
    // The range check above has already confined the value to int, so neither cast can overflow.
    return m->is_number_integer() ? static_cast<int>(m->get<int64_t>()) : static_cast<int>(d);
}

bool JsonView::Flag(std::string_view key, bool fallback) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    if (!m->is_boolean()) {
        Problem(key, WrongKind("true or false", *m), fallback ? "true" : "false");
        return fallback;
    }
    return m->get<bool>();
}

std::string JsonView::Text(std::string_view key, std::string fallback) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    if (!m->is_string()) {
        // The fallback is wrapped as JSON so the log shows it in quotes, which makes an empty text
        // visible.
        Problem(key, WrongKind("text", *m), QuoteJson(Json(fallback)));
        return fallback;
    }
    return m->get<std::string>();
}

namespace {
// Reads up to n numbers of an array into v (v keeps its values where the array has none).
template <int N>
bool ReadNumbers(const Json& array, float* v) {
    // Extra entries are ignored: [1, 2, 3, 4] read as three numbers gives 1, 2, 3.
    if (!array.is_array() || array.size() < static_cast<size_t>(N)) return false;
    // Collected here first, so the result is all or nothing: [1, 2, "x"] returns false and leaves
    // v untouched, not half overwritten.
    float out[N];
    for (int i = 0; i < N; ++i) {
        const Json& e = array[static_cast<size_t>(i)];
        if (!e.is_number() || !std::isfinite(e.get<double>()) || std::abs(e.get<double>()) > std::numeric_limits<float>::max())
            return false;
        out[i] = e.get<float>();
    }
    for (int i = 0; i < N; ++i) v[i] = out[i];
    return true;
}
}  // namespace

glm::vec3 JsonView::Vec3(std::string_view key, glm::vec3 fallback) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    glm::vec3 v = fallback;
    // The numbers are written through the address of x into the components that follow it; on
    // failure v still equals the fallback.
    if (!ReadNumbers<3>(*m, &v.x)) Problem(key, "wants [x, y, z], not " + QuoteJson(*m), VecText(&fallback.x, 3));
    return v;
}

glm::vec2 JsonView::Vec2(std::string_view key, glm::vec2 fallback) const {
    const Json* m = Member(key);
    if (!m || m->is_null()) return fallback;  // null: not set
    glm::vec2 v = fallback;
    if (!ReadNumbers<2>(*m, &v.x)) Problem(key, "wants [x, y], not " + QuoteJson(*m), VecText(&fallback.x, 2));
    return v;
}

float JsonView::AsNumber(float fallback) const {
    if (value_->is_number() && std::isfinite(value_->get<double>())) return value_->get<float>();
    // Unlike the keyed reads, a null is reported here too. The empty key makes the message name
    // this view's own path.
    Problem("", WrongKind("a number", *value_), NumberText(fallback));
    return fallback;
}

std::string JsonView::AsText(std::string fallback) const {
    if (value_->is_string()) return value_->get<std::string>();
    Problem("", WrongKind("text", *value_), QuoteJson(Json(fallback)));
    return fallback;
}

glm::vec3 JsonView::AsVec3(glm::vec3 fallback) const {
    glm::vec3 v = fallback;
    if (!ReadNumbers<3>(*value_, &v.x)) Problem("", "wants [x, y, z], not " + QuoteJson(*value_), VecText(&fallback.x, 3));
    return v;
}

glm::vec2 JsonView::AsVec2(glm::vec2 fallback) const {
    glm::vec2 v = fallback;
    if (!ReadNumbers<2>(*value_, &v.x)) Problem("", "wants [x, y], not " + QuoteJson(*value_), VecText(&fallback.x, 2));
    return v;
}
