/*
 * Converts between KeyEvent values and a text notation such as "Control+Shift+Tab". Both
 * directions share the name table, and the modifier names are written in the same order they are
 * read, so notation from key_notation parses back to the same key.
 */
#include "platform/ui/events.hpp"

#include "platform/ui/text_renderer.hpp"

#include <array>
#include <utility>

namespace dbc::ui {

namespace {

// Each NamedKey appears once, so lookups by name and by key both find a single entry.
constexpr std::array<std::pair<std::string_view, NamedKey>, 21> k_names{{
    {"Enter", NamedKey::Enter},
    {"Tab", NamedKey::Tab},
    {"Escape", NamedKey::Escape},
    {"ArrowLeft", NamedKey::ArrowLeft},
    {"ArrowRight", NamedKey::ArrowRight},
    {"ArrowUp", NamedKey::ArrowUp},
    {"ArrowDown", NamedKey::ArrowDown},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
    {"Backspace", NamedKey::Backspace},
    {"Delete", NamedKey::Delete},
    {"Space", NamedKey::Space},
    {"ContextMenu", NamedKey::ContextMenu},
    {"F2", NamedKey::F2},
    {"Insert", NamedKey::Insert},
    {"F1", NamedKey::F1},
    {"F6", NamedKey::F6},
    {"F10", NamedKey::F10},
    {"F8", NamedKey::F8},
}};

} // namespace

std::optional<KeyEvent> parse_key_notation(std::string_view text) {
    KeyEvent key;
    // The key is after the last "+", unless the key itself is "+".
    while (true) {
        auto const plus = text.find('+');
        // A "+" in the last position is the key itself: "Control++" reads Control, then stops at
        // "+". A lone "Shift+" also stops here and then fails as a key.
        if (plus == std::string_view::npos || plus + 1 == text.size()) {
            break;
        }
        std::string_view const modifier = text.substr(0, plus);
        if (modifier == "Control") {
            key.modifiers.control = true;
        } else if (modifier == "Command") {
            key.modifiers.command = true;
        } else if (modifier == "Shift") {
            key.modifiers.shift = true;
        } else if (modifier == "Alt") {
            key.modifiers.alt = true;
        } else {
            // An unknown or empty modifier, as in "+a", rejects the whole notation.
            return std::nullopt;
        }
        text.remove_prefix(plus + 1);
    }
    for (auto const& [name, named] : k_names) {
        if (text == name) {
            key.key = named;
            // Space also carries " " as its character, so it reads both as a named key and as
            // typed text.
            if (named == NamedKey::Space) {
                key.character.push_back(' ');
            }
            return key;
        }
    }
    // Any single code point becomes a character key with no named key.
    if (utf8_length(text) == 1) {
        key.character = std::string(text);
        return key;
    }
    return std::nullopt;
}

std::string key_notation(KeyEvent const& key) {
    std::string out;
    if (key.modifiers.control) {
        out += "Control+";
    }
    if (key.modifiers.command) {
        out += "Command+";
    }
    if (key.modifiers.shift) {
        out += "Shift+";
    }
    if (key.modifiers.alt) {
        out += "Alt+";
    }
    // A named key is written by its name (Space as "Space", not " "). A key missing from the table
    // falls back to its character.
    if (key.key) {
        for (auto const& [name, named] : k_names) {
            if (named == *key.key) {
                return out + std::string(name);
            }
        }
    }
    return out + key.character;
}

} // namespace dbc::ui
