/*
 * Checks the reading of an encrypted B-H table: a JSON value with Base64 text goes in, and columns
 * of H and B or an exception with a set message come out. encrypt_bh_table makes the cipher texts,
 * and a PassPhraseGuard sets the phrase the reader uses, so the guard has to exist before the
 * read. The failure helper turns the outcome into a string, which lets one list of cases cover the
 * stages from Base64 to the points. The last test calls the key derivation directly.
 */
#include "property/bh_table_crypto.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "property/bh_table_encrypt.h"

namespace {

std::string failure(const Json::Value& value) {
  std::vector<double> h, b;
  try {
    read_bh_table_json(value, h, b);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  // A table that is read where a fault was expected shows up as an unequal message; an exception
  // of another type leaves the helper and fails the test.
  return "no failure";
}

TEST(BhTableCrypto, RoundTripOfBothPointForms) {
  PassPhraseGuard phrase(TEST_PASS_PHRASE);
  // The 7 must be gone after the read, as the columns are replaced and not appended to.
  std::vector<double> h = {7}, b;
  read_bh_table_json(encrypt_bh_table("[[0, 0], [100, 1.0], [1000, 1.5]]", TEST_PASS_PHRASE), h, b);
  EXPECT_EQ(h, (std::vector<double>{0, 100, 1000}));
  EXPECT_EQ(b, (std::vector<double>{0, 1.0, 1.5}));
  // Items may mix both forms; the order of the object keys does not matter, and a third array
  // element is ignored.
  read_bh_table_json(encrypt_bh_table(R"([{"H": 0, "B": 0}, [100, 1.0, 8], {"B": 2, "H": 500}])",
                                      TEST_PASS_PHRASE),
                     h, b);
  EXPECT_EQ(h, (std::vector<double>{0, 100, 500}));
  EXPECT_EQ(b, (std::vector<double>{0, 1.0, 2}));
  // Base64 written over several lines decodes the same.
  std::string wrapped = encrypt_bh_table("[[0, 0], [100, 1.0]]", TEST_PASS_PHRASE);
  wrapped.insert(20, "\n");
  read_bh_table_json(wrapped, h, b);
  EXPECT_EQ(h.size(), 2u);
}

TEST(BhTableCrypto, EveryFailureEndsWithItsOwnMessage) {
  PassPhraseGuard phrase(TEST_PASS_PHRASE);
  const std::string good = encrypt_bh_table("[[0, 0], [100, 1.0]]", TEST_PASS_PHRASE);
  std::string raw(48, 'x');
  // The bytes are 16 of salt, 16 of iv, then cipher text. So 31 bytes are too short, while 32 pass
  // the length check and fail on the empty cipher text. The unpadded table is exactly 16
  // characters and ends in a bracket, whose code 93 is no valid pad length.
  struct Case {
    Json::Value value;
    std::string message;
  } cases[] = {
      {Json::Value(12), "encrypted_data must be a base64 string"},
      {Json::Value("abc$%^=="), "[!] Error: Base64 decode failed"},
      {Json::Value("QUJD"), "[!] Error: Invalid encrypted data"},  // 3 bytes
      {Json::Value(base64_of(std::string(31, 'a'))), "[!] Error: Invalid encrypted data"},
      {Json::Value(base64_of(std::string(32, 'a'))), "[!] Error: EVP_DecryptFinal_ex failed"},
      // a group cut short
      {Json::Value(good.substr(0, good.size() - 2)), "[!] Error: Base64 decode failed"},
      // truncated ciphertext (not whole blocks)
      {Json::Value(base64_of(std::string(32, 'a') + std::string(21, 'b'))),
       "[!] Error: EVP_DecryptFinal_ex failed"},
      // a whole block without a valid pad
      {Json::Value(encrypt_bh_table("[[0,0],[10,1.0]]", TEST_PASS_PHRASE, false)),
       "[!] Error: EVP_DecryptFinal_ex failed"},
      {Json::Value(encrypt_bh_table("[[0, 0]]", TEST_PASS_PHRASE)),
       "[!] Error: BH table must contain at least two pairs of (H,B)"},
      {Json::Value(encrypt_bh_table("[[0, \"0\"], [100, 1]]", TEST_PASS_PHRASE)),
       "[!] Error: BH table item must be [H, B] numeric array"},
      {Json::Value(encrypt_bh_table("[0, 100]", TEST_PASS_PHRASE)),
       "[!] Error: BH table item must be array or object"},
      {Json::Value(encrypt_bh_table("[{\"H\": 0}, [1, 2]]", TEST_PASS_PHRASE)),
       "[!] Error: BH table object item must contain numeric H and B"},
      {Json::Value(encrypt_bh_table("[[true, 0], [1, 2]]", TEST_PASS_PHRASE)),
       "[!] Error: BH table item must be [H, B] numeric array"},
      {Json::Value(encrypt_bh_table("{\"H\": [0, 1]}", TEST_PASS_PHRASE)),
       "[!] Error: Failed to parse decrypted BH table JSON: "},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.value), c.message) << c.value;
  // The parser's own text follows the prefix here, so only the start of the message is compared.
  EXPECT_EQ(failure(Json::Value(encrypt_bh_table("[1,", TEST_PASS_PHRASE)))
                .rfind("[!] Error: Failed to parse decrypted BH table JSON: ", 0),
            0u);
}

TEST(BhTableCrypto, AWrongPassPhraseNeverYieldsATable) {
  PassPhraseGuard phrase("AnotherPhrase0123456789abcdefGHI");
  const std::string message =
      failure(Json::Value(encrypt_bh_table("[[0, 0], [100, 1.0]]", TEST_PASS_PHRASE)));
  // Bytes decrypted with a wrong key pass the padding check about once in 256 cases; the JSON
  // parser then has to stop them, so either message is right.
  EXPECT_TRUE(message == "[!] Error: EVP_DecryptFinal_ex failed" ||
              message.rfind("[!] Error: Failed to parse decrypted BH table JSON: ", 0) == 0)
      << message;
}

TEST(BhTableCrypto, AMissingPassPhraseSaysSoAndShowsNoSecret) {
  PassPhraseGuard phrase(nullptr);
  const std::string message =
      failure(Json::Value(encrypt_bh_table("[[0, 0], [100, 1.0]]", TEST_PASS_PHRASE)));
  EXPECT_NE(message.find("pass phrase of encrypted B-H tables is not set"), std::string::npos);
  EXPECT_NE(message.find("QVX_BH_TABLE_PASS_PHRASE"), std::string::npos);
  // An empty phrase is treated as a missing one, down to the same message.
  PassPhraseGuard empty("");
  EXPECT_EQ(failure(Json::Value(encrypt_bh_table("[[0, 0], [100, 1.0]]", TEST_PASS_PHRASE))),
            message);
}

TEST(BhTableCrypto, KeyDerivationIsPbkdf2Sha256) {
  // The salt is the first 16 bytes only; the key depends on salt and phrase.
  std::vector<unsigned char> data(40, 5);
  const auto k1 = derive_bh_table_key("a", data, 32);
  // Byte 20 lies past the salt, so the key stays the same; byte 3 lies inside it and changes the
  // key.
  data[20] = 9;
  EXPECT_EQ(derive_bh_table_key("a", data, 32), k1);
  data[3] = 9;
  EXPECT_NE(derive_bh_table_key("a", data, 32), k1);
  EXPECT_NE(derive_bh_table_key("b", data, 32), derive_bh_table_key("a", data, 32));
  // Eight bytes cannot supply the 16 of the salt.
  EXPECT_THROW(derive_bh_table_key("a", std::vector<unsigned char>(8), 32), std::runtime_error);
}

}  // namespace
