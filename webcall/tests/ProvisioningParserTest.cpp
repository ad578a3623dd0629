// The stack-side reader of the provisioning document: the engine's own documents read back
// field by field, and documents made from hostile account values refused as a whole.
#include "webcall/linphone/ProvisioningParser.h"

#include <gtest/gtest.h>

#include <string>

#include "webcall/engine/CallEngine.h"

namespace ovix::webcall {
namespace {

std::string Document(const std::string& user, const std::string& password,
                     const std::string& host = "127.0.0.1:5060") {
    return CCallEngine::BuildProvisioningDocument(user, password, "sip:" + user + "@" + host, host);
}

TEST(ProvisioningParserTest, ReadsTheEnginesDocument) {
    const struct {
        std::string user, password;
    } cases[] = {{"1001", "secret"}, {"zephuser", "tivok"}, {"a.b-c_d", "p w'd>x"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        ProvisionedAccount account;
        ASSERT_TRUE(ParseProvisioningDocument(Document(c.user, c.password), account));
        EXPECT_EQ(account.userId, c.user);
        EXPECT_EQ(account.password, c.password);
        EXPECT_EQ(account.userUri, "sip:" + c.user + "@127.0.0.1:5060");
        EXPECT_EQ(account.proxyHost, "127.0.0.1:5060");
        EXPECT_EQ(account.registrarHost, "127.0.0.1:5060");
        EXPECT_EQ(account.transport, "UDP");
    }
}

TEST(ProvisioningParserTest, RefusesHostileValuesWithoutTouchingTheAccount) {
    const struct {
        std::string user, password;
    } cases[] = {
        {"1001", "a\"b"},
        {"1001", "pw\" uri=\"sip:evil@x"},     // would add a second uri
        {"1001", "pw\" \n password=\"other"},  // would repeat an attribute
        {"x\" password=\"evil", "pw"},         // would move the password
        {"1001", "a<b"},
        {"1001", "a&b"},
        {"1001", "a&amp;b"},
        {"1001", "two\nlines"},
        {"1001", "tab\there"},
        {"10<01", "pw"},
        {"1001", "pw\"/><user account=\"x\" password=\"y\" uri=\"sip:y@h"},  // a second user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        ProvisionedAccount account;
        account.userId = "untouched";
        EXPECT_FALSE(ParseProvisioningDocument(Document(c.user, c.password), account));
        EXPECT_EQ(account.userId, "untouched");
        EXPECT_TRUE(account.password.empty());
    }
}

TEST(ProvisioningParserTest, RefusesEveryTruncationAndEveryDroppedByte) {
    const std::string whole = Document("1001", "secret");
    ProvisionedAccount account;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        if (whole.find_first_not_of(" \n", n) == std::string::npos) {
            break;  // only trailing white space left out
        }
        EXPECT_FALSE(ParseProvisioningDocument(whole.substr(0, n), account)) << n;
    }
    // Dropping any one byte must never crash; it may leave a document that still reads
    // (white space, a character inside a value), but then with the fields in place.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::string damaged = whole;
        damaged.erase(i, 1);
        ProvisionedAccount read;
        if (ParseProvisioningDocument(damaged, read)) {
            EXPECT_EQ(read.transport, "UDP") << i;
            EXPECT_FALSE(read.registrarHost.empty()) << i;
        }
    }
}

TEST(ProvisioningParserTest, RefusesOtherShapes) {
    const std::string whole = Document("1001", "secret");
    const std::string bad[] = {
        "",
        "<provision key=\"k\" name=\"n\"></provision>",           // no user, no servers
        whole + "<extra/>",                                       // trailing element
        std::string(whole).replace(whole.find("UDP"), 3, "TCP"),  // other transport
        std::string(whole).replace(whole.find("role=\"registrar\""), 16, "role=\"proxy\""),
        std::string(whole).replace(whole.find("auth=\"digest\""), 13, "auth=\"basic\""),
        std::string(whole).replace(whole.find("sip:1001"), 4, "tel:"),
        std::string(70000, ' '),
        std::string(20, '<') + "provision",
    };
    for (const auto& doc : bad) {
        ProvisionedAccount account;
        EXPECT_FALSE(ParseProvisioningDocument(doc, account)) << doc.substr(0, 200);
    }
}

}  // namespace
}  // namespace ovix::webcall
