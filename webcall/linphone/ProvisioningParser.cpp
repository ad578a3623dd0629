/*
 * Turns the text into an Element tree with a small recursive-descent reader, then checks that tree
 * against the single shape accepted before copying fields into a ProvisionedAccount. CReader walks
 * a string_view with one position. Each helper moves pos_ only past what it accepts, and any false
 * aborts the whole parse. A size limit and a depth limit bound the work. The account is filled
 * into a local and moved out only when every check has passed.
 */
#include "webcall/linphone/ProvisioningParser.h"

#include <map>
#include <memory>
#include <vector>

namespace ovix::webcall {

namespace {

// Documents over 64 KiB are refused before any parsing.
constexpr std::size_t kMaxDocument = 64 * 1024;
// The root is depth 0 and a depth above 4 fails, so five levels of nesting pass the reader; the
// accepted shape itself needs only three (provision, sipsrv, session).
constexpr int kMaxDepth = 4;

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
};

class CReader {
public:
    explicit CReader(std::string_view text) : text_(text) {}

    // Exactly one root element, with only whitespace around it; a second root or trailing text
    // leaves pos_ short of the end and returns false.
    bool Document(Element& root) {
        SkipSpace();
        if (!ParseElement(root, 0)) {
            return false;
        }
        SkipSpace();
        return pos_ == text_.size();
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // There is no ':', '.' or '?', so a declaration such as "<?xml", a comment such as "<!--" or a
    // prefixed name fails right after '<', because Name reads nothing.
    static bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    }
    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) {
            ++pos_;
        }
    }
    bool Take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // An empty name means the character at pos_ is not a name character; pos_ is left unchanged
    // and the caller fails.
    bool Name(std::string& name) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) {
            ++pos_;
        }
        name.assign(text_.substr(start, pos_ - start));
        return !name.empty();
    }
    // Only double-quoted values are read and no entity decoding is done: '&' and '<' are refused
    // outright, as are control characters (tab and newline included) and DEL. A missing closing
    // quote fails. For account="a"b<c&d" the value ends after a, and the b that follows fails the
    // whitespace rule in ParseElement.
    bool Value(std::string& value) {
        if (!Take('"')) {
            return false;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c < 0x20 || c == 0x7F || c == '<' || c == '&') {
                return false;
            }
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        value.assign(text_.substr(start, pos_ - start));
        ++pos_;  // closing quote
        return true;
    }
    // The depth is checked before anything is consumed, so a nested element that is too deep fails
    // at its '<'.
    bool ParseElement(Element& element, int depth) {
        if (depth > kMaxDepth || !Take('<') || !Name(element.name)) {
            return false;
        }
        for (;;) {
            // Recorded before SkipSpace, so each attribute has to be separated from the name or
            // from the previous value by whitespace: <a b="1"c="2"> fails at c.
            const bool spaced = pos_ < text_.size() && IsSpace(text_[pos_]);
            SkipSpace();
            // A self-closing tag ends the element with no children, and '/' has to be followed at
            // once by '>'.
            if (Take('/')) {
                return Take('>');
            }
            if (Take('>')) {
                break;
            }
            std::string name;
            std::string value;
            if (!spaced || !Name(name) || !Take('=') || !Value(value)) {
                return false;
            }
            if (!element.attributes.emplace(name, value).second) {
                return false;  // the same attribute twice
            }
        }
        // The content may hold only whitespace and child elements; any text makes the child parse
        // fail at Take('<'), and running out of text fails there too.
        for (;;) {
            SkipSpace();
            // The end tag needs '<' and '/' together and a name equal to the opening one;
            // whitespace is allowed before '>' but not after "</".
            if (pos_ + 1 < text_.size() && text_[pos_] == '<' && text_[pos_ + 1] == '/') {
                pos_ += 2;
                std::string name;
                if (!Name(name) || name != element.name) {
                    return false;
                }
                SkipSpace();
                return Take('>');
            }
            // The child is appended before it is parsed, so a failed child stays half-filled in
            // the tree, but the false aborts the whole document anyway.
            element.children.emplace_back();
            if (!ParseElement(element.children.back(), depth + 1)) {
                return false;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Equal sizes plus the presence of every listed name means the attribute set is exactly those
// names (the names passed are distinct); order does not matter.
bool HasExactly(const Element& e, std::initializer_list<const char*> names) {
    if (e.attributes.size() != names.size()) {
        return false;
    }
    for (const char* n : names) {
        if (e.attributes.count(n) == 0) {
            return false;
        }
    }
    return true;
}

// Accepts only a sipsrv with exactly the four attributes, digest auth and a non-empty addr, whose
// children are all childless session elements with exactly party and type (their values are not
// checked). The outputs are written only on success.
bool ServerElement(const Element& e, std::string& role, std::string& host, std::string& transport) {
    if (e.name != "sipsrv" || !HasExactly(e, {"addr", "protocol", "auth", "role"})) {
        return false;
    }
    if (e.attributes.at("auth") != "digest" || e.attributes.at("addr").empty()) {
        return false;
    }
    for (const auto& child : e.children) {
        if (child.name != "session" || !child.children.empty() ||
            !HasExactly(child, {"party", "type"})) {
            return false;
        }
    }
    role = e.attributes.at("role");
    host = e.attributes.at("addr");
    transport = e.attributes.at("protocol");
    return true;
}

}  // namespace

bool ParseProvisioningDocument(std::string_view document, ProvisionedAccount& account) {
    if (document.size() > kMaxDocument) {
        return false;
    }
    Element root;
    if (!CReader(document).Document(root)) {
        return false;
    }
    // Only the root's name and its set of attribute names are checked; the values of key and name
    // are not used.
    if (root.name != "provision" || !HasExactly(root, {"key", "name"})) {
        return false;
    }
    ProvisionedAccount parsed;
    bool haveUser = false;
    bool haveProxy = false;
    bool haveRegistrar = false;
    // Each child is either the single user element or a server; any other name fails inside
    // ServerElement, because it is not sipsrv.
    for (const auto& child : root.children) {
        if (child.name == "user") {
            if (haveUser || !child.children.empty() ||
                !HasExactly(child, {"account", "password", "uri"})) {
                return false;
            }
            parsed.userId = child.attributes.at("account");
            parsed.password = child.attributes.at("password");
            parsed.userUri = child.attributes.at("uri");
            haveUser = true;
            continue;
        }
        std::string role, host, transport;
        // Protocol values other than exactly "UDP" are refused, so transport always ends up as
        // "UDP".
        if (!ServerElement(child, role, host, transport) || transport != "UDP") {
            return false;
        }
        // Each role is taken once: a second proxy, a second registrar or any other role fails the
        // document.
        if (role == "proxy" && !haveProxy) {
            parsed.proxyHost = host;
            haveProxy = true;
        } else if (role == "registrar" && !haveRegistrar) {
            parsed.registrarHost = host;
            haveRegistrar = true;
        } else {
            return false;
        }
        parsed.transport = transport;
    }
    // All three elements are required, and rfind from position 0 is a prefix test, so the user uri
    // has to start with "sip:".
    if (!haveUser || !haveProxy || !haveRegistrar || parsed.userUri.rfind("sip:", 0) != 0) {
        return false;
    }
    // The only write to `account`, so every earlier return leaves it untouched.
    account = std::move(parsed);
    return true;
}

}  // namespace ovix::webcall
