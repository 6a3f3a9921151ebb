/*
 * Keeps a stack of open element names beside a list of formatting elements that may have to be
 * opened again. Each push records the element's position under its name and under its tracked
 * classes, so the latest one of a kind is found without walking the stack. Stack and list point at
 * each other: m_entryOf leads from a position to its list entry, and the entry's at leads back, or
 * is -1 once the element is closed. Every push, pop and erase has to keep both directions in step.
 */
#include "page/openelements.h"

#include <iterator>
#include <utility>

// The table is built on the first call. Its keys are views into the string literals below, so they
// stay valid for the whole run; a name built at run time could not be added this way. An unlisted
// name yields 0.
unsigned classOf(std::string_view name) {
    static const std::unordered_map<std::string_view, unsigned> table = [] {
        std::unordered_map<std::string_view, unsigned> t;
        // names: separated by single blanks.
        auto add = [&t](std::string_view names, unsigned bits) {
            for (std::size_t at = 0; at < names.size();) {
                // The last name has no blank after it, so find gives npos and min cuts it to the
                // size: in "td th" the names are 0 to 2 and 3 to 5, then at becomes 6 and the loop
                // ends.
                const std::size_t end = std::min(names.find(' ', at), names.size());
                t[names.substr(at, end - at)] |= bits;
                at = end + 1;
            }
        };
        add("area base br col embed hr img image input link meta source track wbr basefont "
            "bgsound frame keygen param",
            kVoid);
        add("applet caption html table td th marquee object template foreignobject",
            kScope | kButtonScope | kMarker);
        add("button", kButtonScope);
        add("address applet area article aside base basefont bgsound blockquote body br button "
            "caption center col colgroup dd details dir div dl dt embed fieldset figcaption figure "
            "footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe img "
            "input keygen li link listing main marquee menu meta nav noembed noframes noscript "
            "object ol p param plaintext pre script search section select source style summary "
            "table tbody td template textarea tfoot th thead title tr track ul wbr xmp "
            "foreignobject",
            kSpecial | kListBarrier);
        // Has to follow the add above, which sets the bit these three lose; they stay kSpecial.
        for (auto n : {"address", "div", "p"}) t[n] &= ~unsigned(kListBarrier);
        add("address article aside blockquote center details dialog dir div dl fieldset "
            "figcaption figure footer header hgroup main menu nav ol p search section summary ul "
            "h1 h2 h3 h4 h5 h6 pre listing form plaintext hr xmp li dd dt",
            kClosesP);
        add("a b big code em font i nobr s small strike strong tt u", kFormatting);
        add("b big blockquote body br center code dd div dl dt em embed h1 h2 h3 h4 h5 h6 head hr "
            "i img li listing menu meta nobr ol p pre ruby s small span strong strike sub sup "
            "table tt u ul var font",
            kBreaksForeign);
        add("table caption colgroup col tbody thead tfoot tr td th iframe noembed noframes "
            "textarea html head body frameset template title script style meta link base "
            "basefont bgsound param source track frame hr",
            kKeepsClosed);
        add("script style title textarea xmp iframe noembed noframes plaintext", kHoldsRawText);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? 0u : it->second;
}

namespace {

bool opensMarker(std::string_view n) {
    return n == "td" || n == "th" || n == "caption" || n == "applet" || n == "object" ||
           n == "marquee" || n == "template";
}

}  // namespace

void OpenElements::push(std::string_view name) {
    const auto index = unsigned(m_names.size());
    m_names.emplace_back(name);
    m_at[m_names.back()].push_back(index);
    // end() stands for "no formatting entry"; pushFormatting and reconstruct overwrite it right
    // after their push.
    m_entryOf.push_back(m_formatting.end());
    const unsigned cls = classOf(name);
    for (unsigned b = 0; b < kTrackedClasses; ++b)
        if (cls & (1u << b)) m_classes[b].push_back(index);
    if (opensMarker(name)) m_formatting.push_back(Formatting{{}, {}, true, -1});
}

// index itself goes too: with five elements, popTo(2) removes 4, 3 and 2.
void OpenElements::popTo(long index) {
    while (long(m_names.size()) > index && !m_names.empty()) {
        const auto last = unsigned(m_names.size() - 1);
        m_at.find(m_names.back())->second.pop_back();
        // Positions only grow within each list, so the popped element can only be at the back.
        for (auto& v : m_classes)
            if (!v.empty() && v.back() == last) v.pop_back();
        // The entry stays listed as closed, which is what lets reconstruct open it again.
        if (m_entryOf.back() != m_formatting.end()) m_entryOf.back()->at = -1;
        m_entryOf.pop_back();
        if (opensMarker(m_names.back())) clearToMarker();
        m_names.pop_back();
    }
}

void OpenElements::pushFormatting(std::string_view name, std::string key) {
    int alike = 0;
    auto earliest = m_formatting.end();
    int looked = 0;
    for (auto it = m_formatting.end(); it != m_formatting.begin() && looked < 64; ++looked) {
        --it;
        if (it->marker) break;
        if (it->key == key) {
            ++alike;
            // The walk runs backwards, so the last match stored is the oldest one looked at.
            earliest = it;
        }
    }
    // A fourth identical b drops the oldest entry, but that element stays open on the stack.
    if (alike >= 3) erase(earliest);
    push(name);
    m_formatting.push_back(
        Formatting{std::string(name), std::move(key), false, long(m_names.size() - 1)});
    m_entryOf.back() = std::prev(m_formatting.end());
}

// True means the end tag is dealt with, even if ignored; on false the caller goes on with the
// ordinary end tag rules.
bool OpenElements::endFormatting(std::string_view name, long scope, long special) {
    int looked = 0;
    for (auto it = m_formatting.end(); it != m_formatting.begin() && looked < 64; ++looked) {
        --it;
        if (it->marker) return false;
        if (it->name != name) continue;
        if (it->at >= 0) {
            if (it->at <= scope) return true;  // not in scope: ignored
            // Past a block, the parser moves nodes instead of closing them;
            // leaving the element open only makes the estimate deeper.
            if (it->at > special) popTo(it->at);
        }
        // An entry already closed comes straight here, so it will not be reopened.
        erase(it);
        return true;
    }
    return false;
}

void OpenElements::reconstruct() {
    if (m_formatting.empty() || m_formatting.back().marker || m_formatting.back().at >= 0) return;
    // Finds the start of the closed run at the list's end: with b open, then i and u closed, it
    // stops at i and reopens i, then u.
    auto it = std::prev(m_formatting.end());
    while (it != m_formatting.begin()) {
        auto before = std::prev(it);
        if (before->marker || before->at >= 0) break;
        it = before;
    }
    for (; it != m_formatting.end(); ++it) {
        push(it->name);
        it->at = long(m_names.size() - 1);
        m_entryOf.back() = it;
        ++m_reopened;
    }
}

void OpenElements::erase(Entry it) {
    // Without this, popTo would later write through an iterator to a removed entry.
    if (it->at >= 0) m_entryOf[std::size_t(it->at)] = m_formatting.end();
    m_formatting.erase(it);
}

// Removes the marker as well; with no marker the whole list is emptied.
void OpenElements::clearToMarker() {
    while (!m_formatting.empty()) {
        const bool marker = m_formatting.back().marker;
        erase(std::prev(m_formatting.end()));
        if (marker) break;
    }
}
