/*
 * Implements SecretStore over libsecret's synchronous password calls. Every call uses one schema,
 * in which two string attributes, the application attribute and the connection id, identify a
 * password. Each call copies its string_view arguments into std::string for the null-terminated C
 * API. A GError is turned into a readable message by error_text, which also frees it.
 * make_desktop_secret_store is the only thing that hands this class out.
 */
#include "platform/secrets/secret_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace dbc::secrets {

namespace {

// The user's keyring is unreachable or refused; the library's own words follow.
constexpr std::string_view k_unavailable = "No keyring service (Secret Service) is available";

SecretSchema const* schema() {
    // Built once, on first call. The attribute list ends with a null name, and the trailing zeros
    // fill the struct's reserved fields.
    static SecretSchema const s_schema = {
        "so.vask.db-client.Password",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"connection", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s_schema;
}

// Takes the error: its message, freed.
std::string error_text(GError* error, std::string_view what) {
    std::string text(what);
    if (error != nullptr) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    return text;
}

class DesktopSecretStore final : public SecretStore {
public:
    std::expected<void, std::string> available() override {
        GError* error = nullptr;
        // Opening a session reaches the service itself, not only the bus: a bus without a
        // keyring daemon fails here.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (service == nullptr)
            return std::unexpected(error_text(error, k_unavailable));
        // The service object is needed only to prove the session opened, so its reference is
        // dropped at once.
        g_object_unref(service);
        return {};
    }

    std::expected<void, std::string> store(std::string_view connection_id,
                                           std::string_view label,
                                           std::string_view password) override {
        std::string const id(connection_id);
        std::string const name(label);
        std::string const secret(password);
        GError* error = nullptr;
        // Stores into the default collection, replacing any item with the same attribute pair. The
        // varargs list of attributes ends with nullptr.
        gboolean const ok = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, name.c_str(), secret.c_str(), nullptr, &error,
            "application", std::string(k_application_attribute).c_str(), "connection", id.c_str(),
            nullptr);
        if (!ok)
            return std::unexpected(error_text(error, "The keyring did not keep the password"));
        return {};
    }

    std::expected<std::optional<std::string>, std::string>
    lookup(std::string_view connection_id) override {
        std::string const id(connection_id);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(
            schema(), nullptr, &error, "application",
            std::string(k_application_attribute).c_str(), "connection", id.c_str(), nullptr);
        // The error is tested first, because a null result with no error means no password is
        // kept, which counts as success.
        if (error != nullptr)
            return std::unexpected(error_text(error, "The keyring could not be read"));
        if (found == nullptr)
            return std::optional<std::string>{};
        // The password is copied out before the library's buffer is freed.
        std::string password(found);
        secret_password_free(found); // wipes the library's copy
        return std::optional<std::string>(std::move(password));
    }

    std::expected<void, std::string> clear(std::string_view connection_id) override {
        std::string const id(connection_id);
        GError* error = nullptr;
        // False with no error when nothing matched: that is success here.
        secret_password_clear_sync(schema(), nullptr, &error, "application",
                                   std::string(k_application_attribute).c_str(), "connection",
                                   id.c_str(), nullptr);
        if (error != nullptr)
            return std::unexpected(
                error_text(error, "The keyring did not remove the password"));
        return {};
    }
};

} // namespace

std::unique_ptr<SecretStore> make_desktop_secret_store() {
    return std::make_unique<DesktopSecretStore>();
}

} // namespace dbc::secrets
