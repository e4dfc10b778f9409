/*
 * Tests how CredentialStore saves and loads a login as two keyring entries, user name first and
 * password second. FakeKeyring keeps the entries in a map keyed by service and entry name, logs
 * the calls made to it, and can be told to fail one operation on one entry. Both directions stop
 * at the first failure, and a save leaves what it has already written. The expected errors join a
 * "config error" prefix, the step and entry that failed, and the keyring's own reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/credentials.hpp"
#include "support/fake_keyring.hpp"

namespace velmora::config {
namespace {

using testing::FakeKeyring;
using Strings = std::vector<std::string>;

TEST(Credentials, SaveThenLoadReturnsExactlyTheTextsStored) {
    FakeKeyring keyring;
    const CredentialStore store(keyring);
    // The outer blanks must survive, as the store does not trim.
    ASSERT_TRUE(store.save("  alice ", " p@ss word "));
    EXPECT_EQ(store.load(), (Credentials{"  alice ", " p@ss word "}));
    ASSERT_TRUE(store.save("bob", "second"));
    EXPECT_EQ(store.load(), (Credentials{"bob", "second"}));
    // The log covers the whole test: two writes and two reads for each of the two rounds, eight in
    // all. It also shows that an overwrite needs no prior read or delete.
    EXPECT_EQ(keyring.calls(),
              (Strings{"write velmora/username", "write velmora/password", "read velmora/username",
                       "read velmora/password", "write velmora/username", "write velmora/password",
                       "read velmora/username", "read velmora/password"}));
}

TEST(Credentials, LoadFailsOnTheFirstEntryThatCannotBeRead) {
    // The calls field shows where load() stopped: one read means it gave up at the user name, two
    // mean it reached the password.
    struct Case {
        const char* name;
        std::function<void(FakeKeyring&)> setup;
        Strings calls;
        const char* text;
    };
    const Case cases[] = {
        {"nothing stored",
         [](FakeKeyring&) {},
         {"read velmora/username"},
         "config error: Failed to load username from keyring: No matching entry found in secure "
         "storage"},
        {"only the user name stored",
         [](FakeKeyring& k) {
             // Filling the map directly adds nothing to the call log, so the log holds just the
             // reads made by load().
             k.entries()[{"velmora", "username"}] = "alice";
         },
         {"read velmora/username", "read velmora/password"},
         "config error: Failed to load password from keyring: No matching entry found in secure "
         "storage"},
        {"a user name that is not text",
         [](FakeKeyring& k) {
             // The hex escape ends at "i", which is not a hex digit; a letter from a to f there
             // would be taken into it. The password is valid, so the single read shows that the
             // user name is checked before the password is fetched.
             k.entries()[{"velmora", "username"}] = "al\xffice";
             k.entries()[{"velmora", "password"}] = "pw";
         },
         {"read velmora/username"},
         "config error: Failed to load username from keyring: Data is not UTF-8 encoded"},
        {"the store fails on the password",
         [](FakeKeyring& k) {
             k.entries()[{"velmora", "username"}] = "alice";
             // A call that fails is logged too, so both reads are expected here.
             k.fail(FakeKeyring::Operation::Read, "password",
                    KeyringError::platform_failure("Out of memory (os error 12)"));
         },
         {"read velmora/username", "read velmora/password"},
         "config error: Failed to load password from keyring: Platform secure storage failure: "
         "Out of memory (os error 12)"},
    };
    for (const Case& c : cases) {
        FakeKeyring keyring;
        // Each row gets a fresh keyring, so no entry, failure or logged call carries over to the
        // next.
        c.setup(keyring);
        Result<Credentials> loaded = CredentialStore(keyring).load();
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().display(), c.text) << c.name;
        EXPECT_EQ(keyring.calls(), c.calls) << c.name;
    }
}

TEST(Credentials, SaveStopsAtTheFirstEntryThatCannotBeStoredAndRollsNothingBack) {
    using Entries = std::map<std::pair<std::string, std::string>, std::string>;
    // The stored field is the whole keyring content expected after the failure, which makes a
    // half-finished save visible.
    struct Case {
        const char* name;
        std::string username;
        std::string password;
        std::function<void(FakeKeyring&)> setup;
        Entries stored;
        const char* text;
    };
    // With an empty user name the valid password is not stored either, so nothing remains. With an
    // empty password, alice has already been written and stays.
    const Case cases[] = {
        {"empty user name",
         "",
         "pw",
         [](FakeKeyring&) {},
         {},
         "config error: Failed to save username to keyring: Attribute secret is invalid: cannot "
         "be empty"},
        {"empty password",
         "alice",
         "",
         [](FakeKeyring&) {},
         {{{"velmora", "username"}, "alice"}},
         "config error: Failed to save password to keyring: Attribute secret is invalid: cannot "
         "be empty"},
        {"the store refuses the user name",
         "alice",
         "pw",
         [](FakeKeyring& k) {
             // The reason names "password" although the user name is being written. The expected
             // text keeps both, which shows that the entry comes from the step being done and the
             // reason is passed on unchanged.
             k.fail(FakeKeyring::Operation::Write, "username",
                    KeyringError::invalid_attribute("password", "rejected by platform"));
         },
         {},
         "config error: Failed to save username to keyring: Attribute password is invalid: "
         "rejected by platform"},
        {"the store fails on the password",
         "alice",
         "pw",
         [](FakeKeyring& k) {
             k.fail(FakeKeyring::Operation::Write, "password",
                    KeyringError::platform_failure("Disk quota exceeded (os error 122)"));
         },
         {{{"velmora", "username"}, "alice"}},
         "config error: Failed to save password to keyring: Platform secure storage failure: "
         "Disk quota exceeded (os error 122)"},
    };
    for (const Case& c : cases) {
        FakeKeyring keyring;
        c.setup(keyring);
        Result<void> saved = CredentialStore(keyring).save(c.username, c.password);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().display(), c.text) << c.name;
        // Comparing the complete map also catches entries that should not be there.
        EXPECT_EQ(keyring.entries(), c.stored) << c.name;
    }
}

// An empty argument means "not given" to save_given(), whereas save() reports it as an error.
TEST(Credentials, SaveGivenWritesOnlyTheValuesGivenAndKeepsTheOthersStored) {
    using Entries = std::map<std::pair<std::string, std::string>, std::string>;
    struct Case {
        const char* username;
        const char* password;
        Entries stored;
        Strings calls;
    };
    // The four rows cover each mix of given and empty. For "bob" with an empty password, one write
    // is made and "old" stays.
    const Case cases[] = {
        {"bob",
         "new",
         {{{"velmora", "username"}, "bob"}, {{"velmora", "password"}, "new"}},
         {"write velmora/username", "write velmora/password"}},
        {"bob",
         "",
         {{{"velmora", "username"}, "bob"}, {{"velmora", "password"}, "old"}},
         {"write velmora/username"}},
        {"",
         "new",
         {{{"velmora", "username"}, "alice"}, {{"velmora", "password"}, "new"}},
         {"write velmora/password"}},
        {"", "", {{{"velmora", "username"}, "alice"}, {{"velmora", "password"}, "old"}}, {}},
    };
    for (const Case& c : cases) {
        FakeKeyring keyring;
        // The seeded values differ from the arguments, so a kept entry can be told from a
        // rewritten one.
        keyring.entries() = {{{"velmora", "username"}, "alice"}, {{"velmora", "password"}, "old"}};
        // Giving neither value still succeeds, with no keyring call.
        EXPECT_TRUE(CredentialStore(keyring).save_given(c.username, c.password));
        EXPECT_EQ(keyring.entries(), c.stored) << c.username << "/" << c.password;
        EXPECT_EQ(keyring.calls(), c.calls) << c.username << "/" << c.password;
    }

    FakeKeyring failing;
    failing.fail(FakeKeyring::Operation::Write, "password",
                 KeyringError::platform_failure("Disk quota exceeded (os error 122)"));
    // The empty user name is skipped, so the password write is the first one tried and its failure
    // must still reach the caller.
    Result<void> saved = CredentialStore(failing).save_given("", "pw");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(),
              "config error: Failed to save password to keyring: Platform secure storage failure: "
              "Disk quota exceeded (os error 122)");
}

TEST(Credentials, AStoreOfItsOwnServiceUsesOnlyItsOwnEntries) {
    FakeKeyring keyring;
    ASSERT_TRUE(CredentialStore(keyring, "other").save("u", "p"));
    // Both stores share one keyring, so only the service name separates them. The default service
    // has no entries, and load() fails instead of finding those of "other".
    EXPECT_FALSE(CredentialStore(keyring).load());
    EXPECT_EQ(CredentialStore(keyring, "other").load(), (Credentials{"u", "p"}));
}

}  // namespace
}  // namespace velmora::config
