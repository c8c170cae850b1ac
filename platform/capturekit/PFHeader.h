#pragma once
// The kit's header set: a list of name/value fields parsed from a block of
// header lines and written back as "name: value" CR LF lines. Names compare
// ignoring ASCII case; order and duplicates are kept.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::kit::ProtocolFilters {

struct PFHeaderField {
    std::string name;
    std::string value;
};

class PFHeader {
public:
    // Largest block parse() accepts; a longer one is refused whole.
    static constexpr size_t kMaxBlockBytes = 1u << 20;

    // Replaces the fields with those of `block`: lines up to the first empty
    // line, ended by CR LF or LF, each "name: value" (blanks around the value
    // trimmed). False, with the set emptied, for a line without a colon, an
    // empty name or a block over the limit.
    bool parse(std::string_view block);

    // First field with that name, or null.
    const PFHeaderField* findFirstField(std::string_view name) const;
    void addField(std::string name, std::string value, bool atStart = false);
    // Sets the first field of that name, adding one at the end when none exists.
    void setValue(std::string_view name, std::string value);
    // Removes every field of that name; true when any was removed.
    bool removeFields(std::string_view name);
    void clear() { fields_.clear(); }

    size_t size() const { return fields_.size(); }
    const std::vector<PFHeaderField>& fields() const { return fields_; }

    // "name: value\r\n" for each field, in order.
    std::string toString() const;

private:
    std::vector<PFHeaderField> fields_;
};

// ASCII-only case-insensitive comparison, the same everywhere in the kit.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace corvane::kit::ProtocolFilters
