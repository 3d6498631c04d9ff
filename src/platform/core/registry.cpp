// Component registry, field codecs, prefabs, the state dump and content files.

#include "platform/core/core_internal.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// ---------------------------------------------------------------------------------------
// Registry

namespace {
// Keeps a table of component types, keyed by name and by C++ type, and uses it to turn JSON trees
// into game objects and back. Loading expands nested prefabs, builds the object tree switched off
// while queueing the components' fields, reads those fields once the objects they may refer to
// exist, and then switches the root on. Saving walks a tree the other way and writes references
// relative to the saved root. Calls by name that miss, resets, dump parts and UI clicks go through
// handlers held in function-local statics, so they can be registered during static initialisation.
struct RegistryTables {
    std::vector<std::unique_ptr<ComponentType>> types;
    std::map<std::type_index, ComponentType*> byType;
    std::map<std::string, ComponentType*, std::less<>> byName;
};
RegistryTables& Tables() {
    static RegistryTables tables;
    return tables;
}
// Types are created on first mention, by registration, methods or base, in any order of
// static initialisation.
ComponentType& Entry(std::type_index type) {
    auto& t = Tables();
    auto it = t.byType.find(type);
    if (it != t.byType.end()) return *it->second;
    // The entry sits behind a unique_ptr, so the raw pointers held in byType, byName and base stay
    // valid when the vector grows.
    t.types.push_back(std::make_unique<ComponentType>());
    ComponentType& entry = *t.types.back();
    entry.type = type;
    t.byType[type] = &entry;
    return entry;
}
}  // namespace

// Fills in an entry that may already hold methods or a base from earlier calls. Those are kept,
// while the fields are replaced. If two types register under one name, the name leads to the later
// one.
ComponentType& ComponentRegistry::Register(std::string name, std::type_index type, std::unique_ptr<Component> (*create)(),
                                           std::unique_ptr<Component> (*clone)(const Component&),
                                           std::vector<FieldInfo> fields) {
    ComponentType& entry = Entry(type);
    entry.name = name;
    entry.create = create;
    entry.clone = clone;
    entry.fields = std::move(fields);
    Tables().byName[std::move(name)] = &entry;
    return entry;
}

// Appends, so methods of one type may arrive in several calls, before or after Register.
void ComponentRegistry::AddMethods(std::type_index type, std::vector<MethodInfo> methods) {
    ComponentType& entry = Entry(type);
    entry.methods.insert(entry.methods.end(), methods.begin(), methods.end());
}

// Lookups and field walks follow base until it is null, so the links must never form a loop.
void ComponentRegistry::SetBase(std::type_index derived, std::type_index base) { Entry(derived).base = &Entry(base); }

// The map's transparent comparator lets a string_view be looked up without building a string.
const ComponentType* ComponentRegistry::Find(std::string_view name) {
    auto& t = Tables();
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

// Unlike Entry, this creates nothing: a type never mentioned gives null.
const ComponentType* ComponentRegistry::Find(std::type_index type) {
    auto& t = Tables();
    auto it = t.byType.find(type);
    return it == t.byType.end() ? nullptr : it->second;
}

// typeid on a reference to a polymorphic object gives its dynamic type, so a component held as a
// plain Component& still finds its own entry.
const ComponentType* ComponentRegistry::Of(const Component& component) { return Find(std::type_index(typeid(component))); }

// Goes from the component's own type up through its bases, so a derived method hides a base method
// of the same name. Within one type the method added first wins.
const MethodInfo* ComponentRegistry::FindMethod(const Component& component, std::string_view method) {
    for (const ComponentType* type = Of(component); type; type = type->base)
        for (const MethodInfo& m : type->methods)
            if (method == m.name) return &m;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Calls by name that reach nothing

namespace {
std::function<void(std::string_view)>& UnreceivedHandler() {
    static std::function<void(std::string_view)> handler;
    return handler;
}
const char* CallKindName(NamedCall kind) {
    switch (kind) {
        case NamedCall::message: return "SendMessage";
        case NamedCall::timedCall: return "timed call";
        case NamedCall::animationEvent: return "animation event";
        case NamedCall::uiTarget: return "UI target";
    }
    // Reached by a value outside the listed kinds.
    return "call";
}
}  // namespace

// Hands back the previous handler, so a caller can put it back when done. An empty function turns
// the reports to a handler off, and the log lines remain.
std::function<void(std::string_view)> SetUnreceivedCallHandler(std::function<void(std::string_view)> handler) {
    return std::exchange(UnreceivedHandler(), std::move(handler));
}

// Builds one sentence that names the receiver's path and the components that were searched, or
// says that the target is missing when receiver is null.
void detail::ReportUnreceived(NamedCall kind, const GameObject* receiver, std::string_view method) {
    std::string message = CallKindName(kind);
    message += " \"";
    message += method;
    message += "\" reaches nothing on ";
    if (!receiver) {
        message += "no object (the target is missing)";
    } else {
        message += receiver->Path();
        message += ": none of its components (";
        for (int i = 0; i < receiver->componentCount(); ++i) {
            if (i) message += ", ";
            message += receiver->component(i)->typeName();
        }
        message += ") registers it";
    }
    // Once per kind, object name and method: a call made every frame must not flood the log.
    static std::set<std::string, std::less<>> logged;
    // The key uses the object's bare name, not its path, so clones called "Door" share one log
    // line for a call: "SendMessage|Door|Open". A missing receiver leaves the middle part empty.
    std::string key = CallKindName(kind);
    key += '|';
    key += receiver ? receiver->name() : "";
    key += '|';
    key += method;
    if (logged.insert(std::move(key)).second) LogError("%s", message.c_str());
    // The handler hears about repeats too, not just the first miss that is logged.
    if (auto& handler = UnreceivedHandler()) handler(message);
}

// The key is created before the codec runs, so a field appears in the output even if its writer
// leaves the value null.
void WriteFields(const std::vector<FieldInfo>& fields, const void* owner, Json& out, const WriteContext& context) {
    for (const FieldInfo& f : fields) f.write(owner, out[f.name], context);
}

namespace {
// Maps a JSON value to one bit, so that a field can state the kinds it accepts as a mask. Integer,
// unsigned and float count as one kind, and an unlisted type gives 0, which no mask matches.
uint8_t KindOf(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return JsonKinds::null;
        case Json::value_t::boolean: return JsonKinds::flag;
        case Json::value_t::string: return JsonKinds::text;
        case Json::value_t::array: return JsonKinds::list;
        case Json::value_t::object: return JsonKinds::object;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return JsonKinds::number;
        default: return 0;
    }
}
// Names the first matching kind in a fixed order. A field accepting both numbers and text is
// therefore described as wanting "a number".
const char* KindsText(uint8_t kinds) {
    if (kinds & JsonKinds::flag) return "true or false";
    if (kinds & JsonKinds::number) return "a number";
    if (kinds & JsonKinds::text) return "text";
    if (kinds & JsonKinds::list) return "a list";
    return "an object";
}
}  // namespace

// A key that is missing, null where null is not accepted, or of the wrong kind leaves the field
// untouched. The other fields are still read, so one bad value does not spoil the rest of the
// component.
void ReadFields(const std::vector<FieldInfo>& fields, void* owner, const Json& in, const ReadContext& context) {
    if (!in.is_object()) return;
    for (const FieldInfo& f : fields) {
        auto it = in.find(f.name);
        if (it == in.end()) continue;
        if (it->is_null() && !(f.accepts & JsonKinds::null)) continue;  // null: not set, the default stays
        if (!(KindOf(*it) & f.accepts)) {
            // The field keeps its default; the line says where the bad value is.
            const JsonView here = context.source ? *context.source : JsonView(in, "(data)");
            here.Problem(f.name, std::string("wants ") + KindsText(f.accepts) + ", not " + QuoteJson(*it), "the default");
            continue;
        }
        f.read(owner, *it, context);
    }
}

namespace {
// Fields of the whole chain land in one flat object, so a derived field with the same name as a
// base field is written over it.
void WriteTypeChain(const ComponentType* type, const Component& c, Json& out, const WriteContext& context) {
    if (!type) return;
    WriteTypeChain(type->base, c, out, context);  // base fields first
    WriteFields(type->fields, &c, out, context);
}
// Same order as writing: with a shared name, the base field and then the derived field are read
// from the same key.
void ReadTypeChain(const ComponentType* type, Component& c, const Json& in, const ReadContext& context) {
    if (!type) return;
    ReadTypeChain(type->base, c, in, context);
    ReadFields(type->fields, &c, in, context);
}
}  // namespace

namespace {
// The keys of a component entry itself; a field of the same name (Image.type) is written as
// "field.type" so it never overwrites them.
bool IsEntryKey(std::string_view key) { return key == "type" || key == "enabled"; }
}  // namespace

// "enabled" is written only when false, which matches the loader's default of true. A component
// whose type has no entry is saved as "?" with no fields.
Json ComponentToJson(const Component& component, const WriteContext& context) {
    Json out = Json::object();
    const ComponentType* type = ComponentRegistry::Of(component);
    out["type"] = type ? type->name : "?";
    if (!component.enabled()) out["enabled"] = false;
    Json fields = Json::object();
    WriteTypeChain(type, component, fields, context);
    // Fields are gathered in a separate object first, so that a clash with the entry's keys can be
    // renamed on the way over: a field "type" holding 2 becomes "field.type": 2, beside the
    // entry's own "type". BuildNode undoes this.
    for (auto& [key, value] : fields.items()) out[IsEntryKey(key) ? "field." + key : key] = std::move(value);
    return out;
}

// ---------------------------------------------------------------------------------------
// References

Object* detail::ResolveReference(const std::string& text, const ReadContext& context, std::type_index wanted,
                                 bool (*acceptsAsset)(const Asset&)) {
    // Empty text means no reference and is not worth a warning.
    if (text.empty()) return nullptr;
    if (acceptsAsset || text[0] == '@') {
        const std::string name = text[0] == '@' ? text.substr(1) : text;
        // A reference that is not to an asset type (an Object) takes any asset of the name.
        bool clash = false;
        // An asset-typed field takes the name with or without the "@". Other fields need the "@",
        // because plain text there is an object path.
        Asset* asset = acceptsAsset ? Assets::FindFor(name, wanted, acceptsAsset, &clash) : Assets::FindAny(name);
        // The second lookup just picks the message: the name exists with another type, or it does
        // not exist at all.
        if (!asset && Assets::FindAny(name))
            LogWarning("reference to asset \"%s\": no asset of that name has the wanted type", name.c_str());
        else if (!asset) LogWarning("reference to unknown asset \"%s\"", name.c_str());
        else if (clash)
            LogWarning("reference to asset \"%s\": assets of several accepted types share the name; took the newest",
                       name.c_str());
        return asset;
    }
    GameObject* found = nullptr;
    // A leading "/" searches from the top even while a prefab loads. Other paths are followed from
    // the prefab's root when there is one, with no second try in the scene, so a prefab cannot
    // pick up a like-named object outside itself by accident.
    if (text[0] == '/') found = FindObject(text);
    else if (context.root) found = context.root->FindPath(text);
    else found = FindObject(text);
    if (!found) LogWarning("reference to missing object \"%s\"", text.c_str());
    return found;
}

// Gives the text that ResolveReference reads: "@name" for an asset, a path for an object. A
// component is written as the path of its object, so which component was meant is not recorded. A
// null or unknown target gives "?".
std::string detail::NameReference(const Object* target, const WriteContext& context) {
    if (auto* asset = dynamic_cast<const Asset*>(target)) return "@" + asset->name;
    const GameObject* object = dynamic_cast<const GameObject*>(target);
    if (!object)
        if (auto* c = dynamic_cast<const Component*>(target)) object = &c->gameObject();
    if (!object) return "?";
    if (context.root) {
        if (object == context.root) return ".";
        std::string relative;
        // Climbs from the object to the saved root, putting names in front. With root A and target
        // A/B/C it collects "C", then "B/C", and returns on reaching A. If the root is never met,
        // the target lies outside the tree and gets its full path.
        for (const GameObject* o = object; o; o = o->parent()) {
            if (o == context.root) return relative;
            relative = relative.empty() ? o->name() : o->name() + "/" + relative;
        }
    }
    return object->Path();
}

// ---------------------------------------------------------------------------------------
// Content files

std::string ContentPath(std::string_view relative) {
    // An absolute path is used as it is, so content outside the base folder can be named too.
    if (!relative.empty() && relative[0] == '/') return std::string(relative);
    const char* env = std::getenv("TROLVANE_CONTENT");
    // A variable that is set but empty counts as unset.
    std::string base = env && *env ? env : TROLVANE_SOURCE_DIR "/content";
    return base + "/" + std::string(relative);
}

// Returns JSON null both when the file cannot be opened and when it does not parse, after logging
// which. Callers test for null or for an object and need no log line of their own.
Json ReadJsonFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        LogError("cannot open %s", path.c_str());
        return nullptr;
    }
    // The two flags turn exceptions off, so bad input comes back as discarded, and allow comments
    // in content files.
    Json j = Json::parse(in, nullptr, false, true);
    if (j.is_discarded()) {
        LogError("%s is not valid JSON", path.c_str());
        return nullptr;
    }
    return j;
}

// ---------------------------------------------------------------------------------------
// Prefabs

namespace {
// A component whose fields wait until the whole tree is built. The view points into the keep
// deque, so that deque must outlive this.
struct PendingFields {
    Component* component;
    JsonView fields;  // the component's entry, named for log lines "Root/Child:Type"
};

// Replaces a node that names a prefab file by that file's tree with the node's own keys laid over
// it. Lists of components and children are joined, other keys are overwritten. A file with
// components [X] and a node with name "B" and components [Y] give name "B" and components [X, Y].
Json ExpandNested(const Json& node, int depth) {
    auto it = node.find("prefab");
    // The depth limit ends a chain of files that leads back to itself. Past it the node is
    // returned unexpanded.
    if (it == node.end() || !it->is_string() || depth > 8) return node;
    Json base = ReadJsonFile(ContentPath(it->get<std::string>()));
    if (!base.is_object()) return node;
    base = ExpandNested(base, depth + 1);
    for (auto& [key, value] : node.items()) {
        if (key == "prefab") continue;
        // If the file has no such list, base[key] is null here and the node's list is taken whole.
        if ((key == "components" || key == "children") && value.is_array() && base[key].is_array())
            for (auto& v : value) base[key].push_back(v);
        else base[key] = value;
    }
    return base;
}

// `path` names the object in log lines ("Scriptgd/GDmenu/ButtonAccept").
void BuildNode(const Json& rawNode, const std::string& file, const std::string& path, GameObject* object,
               std::deque<Json>& keep, std::vector<PendingFields>& pending) {
    // The expanded copy must outlive this call, because queued views point into it. The first call
    // for a tree puts the root at the front of keep, where LoadTree looks for it.
    keep.push_back(ExpandNested(rawNode, 0));
    const JsonView node(keep.back(), file, path);
    if (node.Has("tag")) object->SetTag(node.Text("tag", object->tag()));
    if (node.Has("layer")) {
        // A layer may be given by name, as SaveNode writes it, or by number from 0 to kCount - 1.
        if (node["layer"].json().is_string()) object->SetLayer(Layers::Add(node.Text("layer")));
        else object->SetLayer(node.Integer("layer", object->layer(), 0, Layers::kCount - 1));
    }
    Transform& t = object->transform();
    t.SetLocalPosition(node.Vec3("position", glm::vec3(0)));
    t.SetLocalEulerAngles(node.Vec3("rotation", glm::vec3(0)));
    t.SetLocalScale(node.Vec3("scale", glm::vec3(1)));
    for (const JsonView& c : node.Elements("components")) {
        if (!c.IsObject()) {
            c.Problem("", "a component entry must be an object", "no component");
            continue;
        }
        const std::string typeName = c.Quiet().Text("type");
        const ComponentType* type = ComponentRegistry::Find(typeName);
        // A type can have an entry and still no create function, when methods or a base were given
        // for it but Register was not called.
        if (!type || !type->create) {
            c.Problem("type", "names no component type: " + QuoteJson(c["type"].json()), "no component");
            continue;
        }
        std::unique_ptr<Component> component = type->create();
        if (!component) continue;
        // Set before attaching, so the object receives the component with its final enabled state.
        component->SetEnabled(c.Flag("enabled", true));
        Component& attached = object->AttachComponent(std::move(component));
        // "type" and "enabled" belong to the entry; a field of that name is "field.type".
        keep.push_back(c.json());
        Json& fields = keep.back();
        // Works on a copy of the entry. The entry's own "type" goes first, then "field.type" takes
        // its place, so ReadFields sees the plain field name. Without the erase, the component's
        // type name would be read into a field called "type".
        for (const char* key : {"type", "enabled"}) {
            fields.erase(key);
            const std::string escaped = std::string("field.") + key;
            if (auto it = fields.find(escaped); it != fields.end()) {
                Json value = std::move(*it);
                fields.erase(escaped);
                fields[key] = std::move(value);
            }
        }
        // Reading is put off because a field may refer to an object further down the tree that has
        // not been created yet.
        pending.push_back({&attached, JsonView(keep.back(), file, path + ":" + typeName)});
    }
    for (const JsonView& childNode : node.Elements("children")) {
        if (!childNode.IsObject()) {
            childNode.Problem("", "a child must be an object", "no child");
            continue;
        }
        GameObject* child = GameObject::Create(childNode.Text("name", "GameObject"), object);
        const std::string childPath = path + "/" + child->name();
        // Switched off before its components are attached. The view is rebuilt with the child's
        // path so that a log line names the child, not its parent.
        if (!JsonView(childNode.json(), file, childPath).Flag("active", true)) child->SetActive(false);
        BuildNode(childNode.json(), file, childPath, child, keep, pending);
    }
}

// Parent of the templates. It is kept inactive so that what hangs below it stays out of play, and
// it survives scene loads. It is made again if the Ref is found empty.
GameObject& TemplateHolder() {
    static Ref<GameObject> holder;
    if (!holder) {
        GameObject* h = GameObject::Create("__templates");
        h->SetActive(false);
        h->DontDestroyOnLoad();
        holder = h;
    }
    return *holder;
}
}  // namespace

namespace {
// Runs in a fixed order: create the root inactive, build the nodes, read the queued fields,
// activate. Activating earlier would let Awake see default values and unset references.
GameObject* LoadTree(const Json& tree, const std::string& file, GameObject* parent) {
    if (!tree.is_object()) {
        LogError("%s: a prefab must be an object tree", file.c_str());
        return nullptr;
    }
    // Built switched off: every field, references included, is in place before Awake runs.
    const JsonView top(tree, file);
    GameObject* root = GameObject::Create(top.Text("name", "GameObject"), parent);
    root->SetActive(false);
    std::deque<Json> keep;  // expanded nodes; a deque never moves them while pending points in
    std::vector<PendingFields> pending;
    BuildNode(tree, file, root->name(), root, keep, pending);
    // Name and active flag come from the expanded root, so a nested prefab can supply them when
    // the outer tree does not.
    const JsonView expanded(keep.front(), file, root->name());
    root->SetName(expanded.Quiet().Text("name", root->name()));  // a nested prefab may name it
    for (auto& p : pending) {
        // Object paths are looked up from this root, and the view gives ReadFields the file and
        // component for its messages.
        const ReadContext context{root, &p.fields};
        ReadTypeChain(ComponentRegistry::Of(*p.component), *p.component, p.fields.json(), context);
    }
    if (expanded.Flag("active", true)) root->SetActive(true);
    return root;
}
}  // namespace

GameObject* Prefab::Load(const Json& tree, GameObject* parent) { return LoadTree(tree, "(prefab)", parent); }

GameObject* Prefab::LoadFile(const std::string& path, GameObject* parent) {
    Json tree = ReadJsonFile(ContentPath(path));
    // ReadJsonFile has already logged the reason.
    if (tree.is_null()) return nullptr;
    return LoadTree(tree, path, parent);
}

GameObject* Prefab::LoadTemplate(const std::string& path) { return LoadFile(path, &TemplateHolder()); }

namespace {
// Writes the keys that BuildNode and LoadTree read, so a saved tree can be loaded again. Nested
// prefabs come out expanded, since a built object keeps no link to its file here.
Json SaveNode(const GameObject& object, const WriteContext& context) {
    Json node = Json::object();
    node["name"] = object.name();
    node["active"] = object.activeSelf();
    node["tag"] = object.tag();
    node["layer"] = std::string(Layers::LayerToName(object.layer()));
    const Transform& t = object.transform();
    Json v;
    detail::FieldCodec<glm::vec3>::Write(t.localPosition(), v, context);
    // Copied rather than moved, because v is used again for the next vector.
    node["position"] = v;
    detail::FieldCodec<glm::vec3>::Write(t.localEulerAngles(), v, context);
    node["rotation"] = v;
    detail::FieldCodec<glm::vec3>::Write(t.localScale(), v, context);
    node["scale"] = v;
    Json components = Json::array();
    for (int i = 0; i < object.componentCount(); ++i) components.push_back(ComponentToJson(*object.component(i), context));
    node["components"] = std::move(components);
    Json children = Json::array();
    for (int i = 0; i < object.childCount(); ++i) children.push_back(SaveNode(*object.child(i), context));
    node["children"] = std::move(children);
    return node;
}
}  // namespace

// The root in the context makes references within the tree relative, so they still lead to the
// right objects after loading elsewhere.
Json Prefab::Save(const GameObject& root) { return SaveNode(root, WriteContext{&root}); }

// ---------------------------------------------------------------------------------------
// Resets

namespace {
std::vector<std::pair<std::string, std::function<void()>>>& ResetTable() {
    static std::vector<std::pair<std::string, std::function<void()>>> resets;
    return resets;
}
}  // namespace

// A second registration under the same name replaces the function but keeps its place in the
// order.
void StateResets::Register(std::string name, std::function<void()> reset) {
    for (auto& r : ResetTable())
        if (r.first == name) {
            r.second = std::move(reset);
            return;
        }
    ResetTable().emplace_back(std::move(name), std::move(reset));
}

// The engine is reset first, then the others in the order they were registered. The loop walks the
// live table, so a reset function must not register a new name.
void StateResets::ResetAll() {
    Engine::Reset();
    for (auto& r : ResetTable()) r.second();
}

// ---------------------------------------------------------------------------------------
// Dump and automation

namespace {
std::vector<std::pair<std::string, std::function<void(Json&)>>>& Providers() {
    static std::vector<std::pair<std::string, std::function<void(Json&)>>> providers;
    return providers;
}
std::function<bool(std::string_view)>& ClickHandler() {
    static std::function<bool(std::string_view)> handler;
    return handler;
}
}  // namespace

// One provider per key: adding a key again replaces the old function, so a subsystem can restart
// without a duplicate part.
void Dump::AddProvider(std::string key, std::function<void(Json&)> provider) {
    for (auto& p : Providers())
        if (p.first == key) {
            p.second = std::move(provider);
            return;
        }
    Providers().emplace_back(std::move(key), std::move(provider));
}

void Dump::RemoveProvider(const std::string& key) {
    std::erase_if(Providers(), [&](auto& p) { return p.first == key; });
}

Json Dump::Build() {
    // Parts in key order, so the dump does not depend on the order subsystems started in.
    auto& providers = Providers();
    // Keys are unique, so the sorted order is the same on each run. The table itself is sorted,
    // and a provider must not add or remove providers while the loop below is running.
    std::sort(providers.begin(), providers.end(), [](auto& a, auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (auto& [key, provider] : providers) {
        // Each provider starts from an empty object, so a part with nothing to say still shows up
        // as {}.
        Json part = Json::object();
        provider(part);
        out[key] = std::move(part);
    }
    return out;
}

void Automation::SetClickHandler(std::function<bool(std::string_view)> handler) { ClickHandler() = std::move(handler); }

// False when no handler is set. Otherwise the handler's own answer is passed on.
bool Automation::Click(std::string_view path) {
    auto& handler = ClickHandler();
    return handler ? handler(path) : false;
}
