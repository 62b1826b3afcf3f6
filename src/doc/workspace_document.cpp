/*
 * Implements every edit and read of the workspace document's lists and editor text on top of the
 * doc::Document API. Writers locate a root list, find an entry by its "id" string with a linear
 * scan, and change fields through set_when_changed so that an unchanged value adds no operation;
 * apply_db_action dispatches each DbAction alternative to its own apply overload. Readers walk the
 * same lists with for_each_listed, skipping removed entries and turning malformed values into
 * defaults instead of failing.
 */
#include "doc/workspace_document.hpp"

#include <cstdint>
#include <type_traits>

namespace dbc {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };

// Returns the existing list, or puts a new one under the root key when the key is missing or holds
// something other than a list. Only a failed put writes the library's error into `error` and
// returns nothing, so callers pass a default-constructed (successful) expected and return it on
// nullopt.
std::optional<doc::ObjId> ensure_root_list(doc::Document& document, std::string_view key,
                                           std::expected<void, std::string>& error) {
    if (auto list = root_list(document, key))
        return list;
    auto created = document.put_object(doc::ObjId::root(), key, doc::ObjType::List);
    if (!created) {
        error = std::unexpected(created.error());
        return std::nullopt;
    }
    return *created;
}

// Appends a new map to `list` and puts the key/value pairs in the given order.
std::expected<void, std::string>
append_entry(doc::Document& document, doc::ObjId const& list,
             std::initializer_list<std::pair<std::string_view, doc::Scalar>> entries) {
    // Inserting at index length(list) appends after the last element. A failed put returns at
    // once; the new map and the fields already written are not undone here.
    auto entry = document.insert_object(list, document.length(list), doc::ObjType::Map);
    if (!entry)
        return std::unexpected(entry.error());
    for (auto const& [key, value] : entries) {
        if (auto put = document.put(*entry, key, value); !put)
            return put;
    }
    return {};
}

// The map of the entry with this id in the root list under `key`; nothing when there is none.
std::optional<doc::ObjId> entry_by_id(doc::Document& document, std::string_view key,
                                      std::string_view id) {
    auto list = root_list(document, key);
    if (!list)
        return std::nullopt;
    auto index = find_entry_by_id(document, *list, id);
    if (!index)
        return std::nullopt;
    // find_entry_by_id only returns indexes of maps, so this lookup yields the map.
    return doc::object_of(document.get(*list, *index), doc::ObjType::Map);
}

// Sets one field of the entry with this id; an entry that is not there is left alone.
std::expected<void, std::string> set_entry_field(doc::Document& document, std::string_view key,
                                                 std::string_view id, std::string_view field,
                                                 doc::Scalar value) {
    auto entry = entry_by_id(document, key, id);
    // A missing list or id returns success, so renaming or removing an unknown entry is a silent
    // no-op.
    if (!entry)
        return {};
    return set_when_changed(document, *entry, field, std::move(value));
}

std::expected<void, std::string> set_removed(doc::Document& document, std::string_view key,
                                             std::string_view id, bool removed) {
    return set_entry_field(document, key, id, "removed", removed);
}

// The transport fields: a default value is written only over a key that is already there, so a
// plain connection's entry keeps the keys it had before these fields existed.
std::expected<void, std::string> set_transport_fields(doc::Document& document,
                                                      doc::ObjId const& entry,
                                                      db_action::TransportFields const& t) {
    std::pair<std::string_view, doc::Scalar> const fields[] = {
        {"tls_mode", t.tls_mode},           {"tls_ca_file", t.tls_ca_file},
        {"tls_cert_file", t.tls_cert_file}, {"tls_key_file", t.tls_key_file},
        {"ssh_host", t.ssh_host},           {"ssh_port", static_cast<std::int64_t>(t.ssh_port)},
        {"ssh_user", t.ssh_user},           {"ssh_key_file", t.ssh_key_file},
    };
    for (auto const& [key, value] : fields) {
        // Empty text and integer 0 are the defaults. Example: a new SSH port of 0 on an entry with
        // no "ssh_port" is skipped, but on an entry holding 22 it writes 0. A key holding a
        // non-scalar value counts as absent here.
        bool const is_default =
            value == doc::Scalar(std::string()) || value == doc::Scalar(std::int64_t{0});
        if (is_default && !doc::scalar_of(document.get(entry, key)))
            continue;
        if (auto r = set_when_changed(document, entry, key, value); !r)
            return r;
    }
    return {};
}

std::expected<void, std::string> apply(doc::Document& document, db_action::AddConnection const& a) {
    std::expected<void, std::string> error;
    auto list = ensure_root_list(document, k_connections_key, error);
    if (!list)
        return error;
    // An id already in the list, removed or not, only has "removed" cleared; the name, host and
    // other fields of the action are not written.
    if (auto index = find_entry_by_id(document, *list, a.id)) {
        // Revival: the entry keeps its earlier fields.
        auto entry = doc::object_of(document.get(*list, *index), doc::ObjType::Map);
        return set_when_changed(document, *entry, "removed", false);
    }
    // The transport fields are left out of the new map and written afterwards through
    // set_transport_fields, so empty and zero ones are never stored.
    auto appended = append_entry(document, *list,
                                 {{"id", a.id},
                                  {"name", a.name},
                                  {"engine", a.engine},
                                  {"host", a.host},
                                  {"port", static_cast<std::int64_t>(a.port)},
                                  {"database", a.database},
                                  {"user", a.user},
                                  {"file_path", a.file_path},
                                  {"removed", false}});
    if (!appended)
        return appended;
    // The id was absent before the append, so the first match is the map just appended.
    auto entry = entry_by_id(document, k_connections_key, a.id);
    return entry ? set_transport_fields(document, *entry, a.transport)
                 : std::expected<void, std::string>{};
}

std::expected<void, std::string> apply(doc::Document& document,
                                       db_action::RemoveConnection const& a) {
    return set_removed(document, k_connections_key, a.id, true);
}

std::expected<void, std::string> apply(doc::Document& document,
                                       db_action::RenameConnection const& a) {
    return set_entry_field(document, k_connections_key, a.id, "name", a.name);
}

std::expected<void, std::string> apply(doc::Document& document,
                                       db_action::UpdateConnection const& a) {
    auto found = entry_by_id(document, k_connections_key, a.id);
    if (!found)
        return {};
    auto const entry = *found;
    // An edit never brings back a connection a collaborator removed meanwhile.
    auto const removed_value = document.get(entry, "removed");
    auto const removed = doc::scalar_of(removed_value);
    auto const* flag = removed ? std::get_if<bool>(&*removed) : nullptr;
    if (flag && *flag)
        return {};
    // Unlike AddConnection, every field here is written as given, empty or zero included; only the
    // transport fields keep the skip-when-absent rule.
    std::pair<std::string_view, doc::Scalar> const fields[] = {
        {"name", a.name},           {"engine", a.engine},
        {"host", a.host},           {"port", static_cast<std::int64_t>(a.port)},
        {"database", a.database},   {"user", a.user},
        {"file_path", a.file_path},
    };
    for (auto const& [key, value] : fields) {
        if (auto r = set_when_changed(document, entry, key, value); !r)
            return r;
    }
    return set_transport_fields(document, entry, a.transport);
}

std::expected<void, std::string> apply(doc::Document& document, db_action::SaveQuery const& a) {
    std::expected<void, std::string> error;
    auto list = ensure_root_list(document, k_saved_queries_key, error);
    if (!list)
        return error;
    // Unlike a revived connection, a revived query also takes the new name and SQL; the three
    // writes run in order and stop at the first error.
    if (auto index = find_entry_by_id(document, *list, a.id)) {
        auto entry = *doc::object_of(document.get(*list, *index), doc::ObjType::Map);
        if (auto r = set_when_changed(document, entry, "removed", false); !r)
            return r;
        if (auto r = set_when_changed(document, entry, "name", a.name); !r)
            return r;
        return set_when_changed(document, entry, "sql", a.sql);
    }
    return append_entry(document, *list,
                        {{"id", a.id}, {"name", a.name}, {"sql", a.sql}, {"removed", false}});
}

std::expected<void, std::string> apply(doc::Document& document, db_action::RenameQuery const& a) {
    return set_entry_field(document, k_saved_queries_key, a.id, "name", a.name);
}

std::expected<void, std::string> apply(doc::Document& document, db_action::RemoveQuery const& a) {
    return set_removed(document, k_saved_queries_key, a.id, true);
}

std::string text_or_empty(doc::Document const& document, doc::ObjId const& map,
                          std::string_view key) {
    auto const text_value = document.get(map, key);
    auto const text = doc::string_of(text_value);
    // A missing key or a value that is not a string gives empty text.
    return text ? *text : std::string();
}

bool is_true(doc::Document const& document, doc::ObjId const& map, std::string_view key) {
    auto const scalar_value = document.get(map, key);
    auto const scalar = doc::scalar_of(scalar_value);
    auto const* flag = scalar ? std::get_if<bool>(&*scalar) : nullptr;
    // Only a boolean true counts; a string "true" or the integer 1 reads as false.
    return flag && *flag;
}

std::uint16_t read_port(doc::Document const& document, doc::ObjId const& map,
                        std::string_view key = "port") {
    auto const scalar_value = document.get(map, key);
    auto const scalar = doc::scalar_of(scalar_value);
    if (!scalar)
        return 0;
    // Both integer kinds keep their low 16 bits: 5432 stays 5432, 70000 becomes 4464 and -1
    // becomes 65535. Any other scalar, such as the string "5432", reads as 0.
    if (auto const* value = std::get_if<std::int64_t>(&*scalar))
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(*value) & 0xFFFFu);
    if (auto const* value = std::get_if<std::uint64_t>(&*scalar))
        return static_cast<std::uint16_t>(*value & 0xFFFFu);
    return 0;
}

std::optional<Uuid> read_uuid(doc::Document const& document, doc::ObjId const& map) {
    auto const text_value = document.get(map, "id");
    auto const text = doc::string_of(text_value);
    // A missing id, a non-string id or text that Uuid::parse rejects gives nothing.
    return text ? Uuid::parse(*text) : std::nullopt;
}

// Absent fields (documents written before they existed) keep the profile's defaults.
void read_transport(doc::Document const& document, doc::ObjId const& entry,
                    ConnectionProfile& profile) {
    profile.tls.mode =
        tls_mode_from_name(text_or_empty(document, entry, "tls_mode")).value_or(TlsMode::Prefer);
    profile.tls.ca_file = text_or_empty(document, entry, "tls_ca_file");
    profile.tls.cert_file = text_or_empty(document, entry, "tls_cert_file");
    profile.tls.key_file = text_or_empty(document, entry, "tls_key_file");
    profile.ssh.host = text_or_empty(document, entry, "ssh_host");
    // Port 0, which read_port also returns for a missing or non-integer value, keeps the profile's
    // own SSH port.
    if (auto const port = read_port(document, entry, "ssh_port"); port != 0)
        profile.ssh.port = port;
    profile.ssh.user = text_or_empty(document, entry, "ssh_user");
    profile.ssh.key_file = text_or_empty(document, entry, "ssh_key_file");
}

// Calls `visit` with every listed (map, not removed) entry of a root list, in order.
template <class Visit>
void for_each_listed(doc::Document const& document, std::string_view key, Visit&& visit) {
    auto list = root_list(document, key);
    if (!list)
        return;
    // Entries are visited by index from 0, so the callback sees them in list order; non-maps and
    // entries whose "removed" is boolean true are skipped.
    auto const length = document.length(*list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = doc::object_of(document.get(*list, i), doc::ObjType::Map);
        if (!entry || is_true(document, *entry, "removed"))
            continue;
        visit(*entry);
    }
}

} // namespace

std::optional<doc::ObjId> root_list(doc::Document const& document, std::string_view key) {
    return doc::object_of(document.get(doc::ObjId::root(), key), doc::ObjType::List);
}

std::optional<std::size_t> find_entry_by_id(doc::Document const& document, doc::ObjId const& list,
                                            std::string_view id) {
    // The scan returns the first match, so with duplicate ids the later entries are never reached
    // by writers.
    auto const length = document.length(list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = doc::object_of(document.get(list, i), doc::ObjType::Map);
        if (!entry)
            continue;
        auto const entry_id_value = document.get(*entry, "id");
        auto const entry_id = doc::string_of(entry_id_value);
        if (entry_id && *entry_id == id)
            return i;
    }
    return std::nullopt;
}

std::expected<void, std::string> set_when_changed(doc::Document& document, doc::ObjId const& map,
                                                  std::string_view key, doc::Scalar value) {
    auto const current_value = document.get(map, key);
    auto const current = doc::scalar_of(current_value);
    // Skipping an equal value keeps a redundant put out of the open transaction; a missing key or
    // a non-scalar value there is replaced.
    if (current && *current == value)
        return {};
    return document.put(map, key, std::move(value));
}

std::expected<void, std::string> apply_db_action(doc::Document& document, DbAction const& action) {
    // The generic lambda calls apply unqualified, so overload resolution picks the apply for the
    // alternative the variant holds; an alternative without a matching overload would not compile.
    return std::visit([&](auto const& variant) { return apply(document, variant); }, action);
}

std::vector<ConnectionProfile> read_connections(doc::Document const& document) {
    std::vector<ConnectionProfile> profiles;
    for_each_listed(document, k_connections_key, [&](doc::ObjId const& entry) {
        ConnectionProfile profile;
        // A missing or unparsable id gets a new random id on every read, so such a profile's id
        // differs between calls.
        profile.id = read_uuid(document, entry).value_or(Uuid::random());
        profile.name = text_or_empty(document, entry, "name");
        auto const engine_value = document.get(entry, "engine");
        auto const engine = doc::string_of(engine_value);
        // Only a missing or non-string engine defaults to PostgreSQL; any string goes to
        // engine_from_name.
        profile.engine = engine ? engine_from_name(*engine) : EngineKind::Postgres;
        profile.host = text_or_empty(document, entry, "host");
        profile.port = read_port(document, entry);
        profile.database = text_or_empty(document, entry, "database");
        profile.user = text_or_empty(document, entry, "user");
        profile.file_path = text_or_empty(document, entry, "file_path");
        profile.is_sample = is_true(document, entry, "is_sample");
        read_transport(document, entry, profile);
        profiles.push_back(std::move(profile));
    });
    return profiles;
}

std::vector<SavedQuery> read_saved_queries(doc::Document const& document) {
    std::vector<SavedQuery> queries;
    for_each_listed(document, k_saved_queries_key, [&](doc::ObjId const& entry) {
        auto id = read_uuid(document, entry);
        // Returning from the callback skips an entry without a usable UUID.
        if (!id)
            return;
        queries.push_back(
            {*id, text_or_empty(document, entry, "name"), text_or_empty(document, entry, "sql")});
    });
    return queries;
}

std::expected<doc::ObjId, std::string> ensure_editor_text(doc::Document& document) {
    auto editor = doc::object_of(document.get(doc::ObjId::root(), k_editor_key), doc::ObjType::Map);
    // A root "editor" that is missing or not a map is replaced by a new map; the same rule then
    // applies to its "sql" text object.
    if (!editor) {
        auto created = document.put_object(doc::ObjId::root(), k_editor_key, doc::ObjType::Map);
        if (!created)
            return std::unexpected(created.error());
        editor = *created;
    }
    if (auto text = doc::object_of(document.get(*editor, k_editor_sql_key), doc::ObjType::Text))
        return *text;
    return document.put_object(*editor, k_editor_sql_key, doc::ObjType::Text);
}

std::string read_editor_text(doc::Document const& document) {
    auto editor = doc::object_of(document.get(doc::ObjId::root(), k_editor_key), doc::ObjType::Map);
    // Unlike ensure_editor_text, this reader creates nothing.
    if (!editor)
        return {};
    auto text = doc::object_of(document.get(*editor, k_editor_sql_key), doc::ObjType::Text);
    return text ? document.text(*text) : std::string();
}

std::expected<void, std::string> replace_editor_text(doc::Document& document,
                                                     std::string_view text) {
    // Ensuring first means a document lacking the editor objects gets them created before the text
    // is spliced in.
    auto object = ensure_editor_text(document);
    if (!object)
        return std::unexpected(object.error());
    return doc::splice_text_diffed(document, *object, text);
}

} // namespace dbc
