#include "config/kernel_keyring.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <keyutils.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config/credentials.hpp"

namespace velmora::config {
namespace {

constexpr const char* kEntries[] = {"username", "password"};

// Invalidates the test's keys wherever they were linked (the session and the persistent
// keyring), so that nothing outlives the test.
class KeyCleanup {
  public:
    explicit KeyCleanup(std::string service) : service_(std::move(service)) {}
    KeyCleanup(const KeyCleanup&) = delete;
    KeyCleanup& operator=(const KeyCleanup&) = delete;
    ~KeyCleanup() {
        const long persistent =
            keyctl_get_persistent(static_cast<uid_t>(-1), KEY_SPEC_SESSION_KEYRING);
        for (const char* name : kEntries) {
            const std::string description = KernelKeyring::key_description(service_, name);
            invalidate_all(KEY_SPEC_SESSION_KEYRING, description);
            if (persistent >= 0) {
                invalidate_all(static_cast<key_serial_t>(persistent), description);
            }
        }
    }

  private:
    static void invalidate_all(key_serial_t keyring, const std::string& description) {
        long key = 0;
        while ((key = keyctl_search(keyring, "user", description.c_str(), 0)) >= 0) {
            if (keyctl_invalidate(static_cast<key_serial_t>(key)) < 0) {
                return;
            }
        }
    }

    std::string service_;
};

TEST(KernelKeyring, StoresReplacesAndReadsCredentialsInAFreshSessionKeyring) {
    const std::string own_name = fmt::format("velmora-test-{}", ::getpid());
    // A session keyring of the test's own, so that the user's keys are neither seen nor touched.
    if (keyctl_join_session_keyring(own_name.c_str()) < 0) {
        GTEST_SKIP() << "the kernel refuses keyring calls (keyctl_join_session_keyring: "
                     << std::strerror(errno) << ")";
    }
    const KeyCleanup cleanup(own_name);
    KernelKeyring backend;
    const CredentialStore store(backend, own_name);

    EXPECT_EQ(store.load().error().text(),
              "Failed to load username from keyring: No matching entry found in secure storage");

    ASSERT_TRUE(store.save(" alice ", "s3cret "));
    EXPECT_EQ(store.load(), (Credentials{" alice ", "s3cret "}));
    ASSERT_TRUE(store.save("bob", "second"));
    EXPECT_EQ(store.load(), (Credentials{"bob", "second"}));

    EXPECT_EQ(store.save("carol", "").error().text(),
              "Failed to save password to keyring: Attribute secret is invalid: cannot be empty");
    EXPECT_EQ(store.load(), (Credentials{"carol", "second"}));

    // Another session of the user finds them through the persistent keyring, where the kernel
    // has one.
    if (keyctl_get_persistent(static_cast<uid_t>(-1), KEY_SPEC_SESSION_KEYRING) >= 0) {
        ASSERT_GE(keyctl_join_session_keyring((own_name + "-second").c_str()), 0);
        EXPECT_EQ(store.load(), (Credentials{"carol", "second"}));
    }

    // Bytes that are not text, stored behind the client's back.
    const std::string description = KernelKeyring::key_description(own_name, "password");
    ASSERT_GE(add_key("user", description.c_str(), "\xff", 1, KEY_SPEC_SESSION_KEYRING), 0);
    EXPECT_EQ(store.load().error().text(),
              "Failed to load password from keyring: Data is not UTF-8 encoded");
}

TEST(KernelKeyring, KeysAreNamedAfterServiceAndEntry) {
    EXPECT_EQ(KernelKeyring::key_description("velmora", "username"), "velmora:username");
}

}  // namespace
}  // namespace velmora::config
