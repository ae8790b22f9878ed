#include "engine/core/Ed25519Keys.h"

#include <gtest/gtest.h>

#include "engine/authoring/Ed25519Signer.h"
#include "engine/core/Base64.h"
#include "tests/support/ReleaseKeys.h"

namespace {

using Engine::Base64Decode;
using Engine::Base64Encode;
using Engine::Ed25519Keys;
using Engine::Ed25519Signer;

TEST(Base64Test, RoundTripsEveryLengthAndRefusesAllButItsOwnText) {
    for (size_t n = 0; n < 70; ++n) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + 11);
        SCOPED_TRACE(n);
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
    struct Case {
        const char* text;
        const char* why;
    };
    const Case refused[] = {
        {"QUJD=", "a length that is not a multiple of four"},
        {"QU=D", "padding inside the group"},
        {"Q===", "three padding characters"},
        {"QUI=QUJD", "padding before the last group"},
        {"QUJ\n", "a line break"},
        {"QU-D", "a character of another alphabet"},
        {"QUJ=", "left-over bits that are not zero (QUI= is the text of \"AB\")"},
        {"QR==", "left-over bits that are not zero (QQ== is the text of \"A\")"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Base64Decode(c.text), std::nullopt);
    }
}

TEST(Ed25519KeysTest, ASignatureVerifiesUnderItsKeyOnlyAndOverExactlyItsBytes) {
    auto signerA = Ed25519Signer::FromPem(Testing::KeyAPrivate);
    ASSERT_TRUE(signerA) << signerA.error();
    EXPECT_EQ((*signerA)->PublicKeyPem(), Testing::KeyAPublic);
    const std::string message = std::string("{\"version\":\"v1\"}\0tail", 21);
    const std::string signature = (*signerA)->Sign(message);
    ASSERT_EQ(signature.size(), Ed25519Keys::SignatureBytes);
    EXPECT_EQ((*signerA)->Sign(message), signature) << "Ed25519 is deterministic";

    auto keyA = Ed25519Keys::FromPem(Testing::KeyAPublic);
    auto keyB = Ed25519Keys::FromPem(Testing::KeyBPublic);
    ASSERT_TRUE(keyA && keyB);
    EXPECT_TRUE(keyA->Verifies(message, signature));
    EXPECT_FALSE(keyB->Verifies(message, signature)) << "another key";
    EXPECT_FALSE(keyA->Verifies(message.substr(0, 16), signature)) << "cut at the NUL";
    EXPECT_FALSE(keyA->Verifies(message + " ", signature)) << "one more byte";
    std::string flipped = message;
    flipped[3] ^= 1;
    EXPECT_FALSE(keyA->Verifies(flipped, signature)) << "one bit changed";
    std::string badSignature = signature;
    badSignature[63] ^= 0x80;
    EXPECT_FALSE(keyA->Verifies(message, badSignature));
    EXPECT_FALSE(keyA->Verifies(message, signature.substr(0, 63)));
    EXPECT_FALSE(keyA->Verifies(message, signature + '\0'));
    EXPECT_FALSE(keyA->Verifies(message, std::string(64, '\0')));
}

TEST(Ed25519KeysTest, ASetOfTwoKeysAcceptsASignatureOfEither) {
    const std::string pem = std::string(Testing::KeyAPublic) + "\n" + Testing::KeyBPublic;
    auto keys = Ed25519Keys::FromPem(pem);
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(keys->size(), 2u);
    for (const char* privateKey : {Testing::KeyAPrivate, Testing::KeyBPrivate}) {
        auto signer = Ed25519Signer::FromPem(privateKey);
        ASSERT_TRUE(signer);
        EXPECT_TRUE(keys->Verifies("release", (*signer)->Sign("release")));
    }
}

TEST(Ed25519KeysTest, AKeyFileThatIsNotOnlyEd25519PublicKeysIsRefusedWithItsReason) {
    const std::string a = Testing::KeyAPublic;
    struct Case {
        std::string pem;
        std::string reason;
    };
    const Case cases[] = {
        {"", "holds no PUBLIC KEY block"},
        {" \n\n", "holds no PUBLIC KEY block"},
        {Testing::KeyAPrivate, "not a PUBLIC KEY block"},
        {a + Testing::KeyAPrivate, "not a PUBLIC KEY block"},
        {"# release keys\n" + a, "not a PUBLIC KEY block"},
        {a.substr(0, a.size() - 26), "key 1 has no END line"},
        {a + a.substr(0, 70), "key 2 has no END line"},
        {Testing::RsaPublic, "key 1 is not an Ed25519 key"},
        {a + Testing::RsaPublic, "key 2 is not an Ed25519 key"},
        {"-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n", "key 1 does not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pem);
        auto keys = Ed25519Keys::FromPem(c.pem);
        ASSERT_FALSE(keys);
        EXPECT_NE(keys.error().find(c.reason), std::string::npos) << keys.error();
    }
}

TEST(Ed25519SignerTest, OnlyOneUnencryptedEd25519PrivateKeyIsTaken) {
    struct Case {
        std::string pem;
        std::string reason;
    };
    const Case cases[] = {
        {"", "holds no PRIVATE KEY block"},
        {Testing::KeyAPublic, "holds no PRIVATE KEY block"},
        {std::string(Testing::KeyAPrivate) + Testing::KeyBPrivate, "more than one private key"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIGb\n-----END ENCRYPTED PRIVATE KEY-----\n",
         "encrypted"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "does not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pem);
        auto signer = Ed25519Signer::FromPem(c.pem);
        ASSERT_FALSE(signer);
        EXPECT_NE(signer.error().find(c.reason), std::string::npos) << signer.error();
    }
}

}  // namespace
