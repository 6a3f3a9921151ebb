#pragma once
// A small HTML tokenizer over page bytes, for the questions that must be
// answered before the real parse: which <meta> names the page's charset, and
// how deep the page would nest. It follows the tokenizer states of the HTML
// standard where they decide what is a tag: comments, bogus comments, the raw
// text of script, style, title, textarea and the like (a "<meta>" in a script
// string is no tag), quoted attribute values. Character references are not
// decoded, and text comes out as byte ranges.
//
// Works on any ASCII-compatible encoding: every byte that matters to markup
// is ASCII, and no trail byte of the double-byte code pages is one of them.
// No Qt; no allocation beyond the current tag's name and attributes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HtmlToken {
    enum class Type { StartTag, EndTag, Text, Comment, Doctype, EndOfFile };
    Type type = Type::EndOfFile;
    std::string name;  // tags: the name in ASCII lower case
    // Start tags: attribute names in ASCII lower case with their values as
    // written; a repeated name keeps its first value, as the standard says.
    // At most kMaxKeptAttributes are kept: finding repeats is a walk over
    // those kept, and a tag may carry any number.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t attributeCount = 0;  // all the tag has, kept or not, repeats too
    bool selfClosing = false;

    static constexpr std::size_t kMaxKeptAttributes = 256;

    // The first value of an attribute, or nullptr.
    const std::string* attribute(std::string_view name) const;
};

class HtmlTokenizer {
public:
    // collectAttributes false: start tags come without attributes (faster).
    explicit HtmlTokenizer(std::string_view bytes, bool collectAttributes = true);

    // The next token; EndOfFile once the bytes are used up (a tag cut off by
    // the end is dropped, as the standard drops it).
    const HtmlToken& next();
    // How many bytes the tokens so far have used.
    std::size_t consumed() const { return m_pos; }
    // Off while the parser is in svg or math, where script, style, title and
    // the like are elements like any other and their content is markup, or
    // in a select, which drops them.
    void setRawTextElements(bool on) { m_rawTextElements = on; }

private:
    enum class Content { Data, RawText, ScriptData, PlainText };
    // The steps of next(): each reads on from m_pos and fills in m_token.
    void readContent();
    void readText(std::size_t from);
    void readMarkup();
    void readEndTagOpen();
    void readToGreaterThan(std::size_t from, HtmlToken::Type type);
    void readTag(bool end);
    void readAttributes();
    void readScriptData();
    std::size_t commentEnd(std::size_t from) const;
    std::size_t findEndTag(std::size_t from, std::string_view name) const;
    char charAt(std::size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

    std::string_view m_s;
    std::size_t m_pos = 0;
    bool m_collect;
    bool m_rawTextElements = true;
    Content m_content = Content::Data;
    std::string m_rawTag;  // the element whose raw text is being read
    HtmlToken m_token;
};
