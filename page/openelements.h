#pragma once
// The stack of open elements and the list of active formatting elements, as
// far as the nesting estimate (markupshape.cpp) keeps them. Used by page/ only.
//
// Contract:
// - Names are tag names in ASCII lower case; positions count from the bottom
//   of the stack, -1 for none.
// - Every question the parsing rules ask (where the topmost element of a name,
//   or of a class of names, stands) is answered without a walk down the stack.
// - The formatting list looks back at most 64 entries for a match, so one
//   token costs a bounded time however the page piles them up.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Names the estimate treats alike.
enum NameClass : unsigned {
    kVoid = 1u << 0,
    kScope = 1u << 1,        // ends "in scope" searches
    kButtonScope = 1u << 2,  // kScope, and button
    kSpecial = 1u << 3,      // the standard's special elements
    kListBarrier = 1u << 4,  // special, but not address, div, p: stops li, dd, dt
    kMarker = 1u << 5,       // a scope for formatting elements (a, nobr)
    kClosesP = 1u << 6,      // block starts that end an open p
    kFormatting = 1u << 7,
    kBreaksForeign = 1u << 8,  // in svg or math, starts HTML again
    kKeepsClosed = 1u << 9,    // a start tag that reopens no formatting element
    kHoldsRawText = 1u << 10,  // its content is text, not markup
};

// The stack keeps where the last element of each of the classes below this
// bit stands.
constexpr unsigned kTrackedClasses = 8;

// The classes of a name; 0 for a name the rules do not single out.
unsigned classOf(std::string_view name);

class OpenElements {
public:
    std::size_t size() const { return m_names.size(); }
    long top(std::string_view name) const {
        const auto it = m_at.find(name);
        return it == m_at.end() || it->second.empty() ? -1 : long(it->second.back());
    }
    long topOf(std::initializer_list<std::string_view> names) const {
        long best = -1;
        for (auto n : names) best = std::max(best, top(n));
        return best;
    }
    long lastOf(NameClass cls) const {
        const auto& v = m_classes[std::countr_zero(unsigned(cls))];
        return v.empty() ? -1 : long(v.back());
    }
    // The name of the current node; empty when the stack is.
    std::string_view current() const {
        return m_names.empty() ? std::string_view() : std::string_view(m_names.back());
    }
    bool currentIs(std::string_view name) const { return current() == name; }
    void push(std::string_view name);
    // Pops the element at index and everything above it.
    void popTo(long index);
    void popCurrent() { popTo(long(m_names.size()) - 1); }

    // The list of active formatting elements: what the parser opens again,
    // in every new paragraph or cell, after they were closed implicitly.
    // key is the name and the attributes, for the rule that keeps at most
    // three alike.
    void pushFormatting(std::string_view name, std::string key);
    // The entry of name since the last marker; false when the end tag is not
    // a formatting element's after all. Below scope it is ignored; above
    // special it is closed.
    bool endFormatting(std::string_view name, long scope, long special);
    // Closes an open element of name since the last marker (a new a or nobr
    // does that to an old one).
    void closeFormatting(std::string_view name) { endFormatting(name, -1, -1); }
    // Opens again the formatting elements closed since the last marker.
    void reconstruct();
    std::size_t reopened() const { return m_reopened; }

private:
    struct Formatting {
        std::string name;
        std::string key;
        bool marker = false;
        long at = -1;  // where it stands on the stack; -1 when closed
    };
    using Entry = std::list<Formatting>::iterator;
    void erase(Entry it);
    void clearToMarker();

    std::list<Formatting> m_formatting;
    std::vector<Entry> m_entryOf;  // beside m_names
    std::size_t m_reopened = 0;

    std::vector<std::string> m_names;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::vector<unsigned>, NameHash, std::equal_to<>> m_at;
    std::vector<unsigned> m_classes[kTrackedClasses];
};
