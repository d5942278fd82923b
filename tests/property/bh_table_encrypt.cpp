// Encryption of test tables through OpenSSL.
#include "property/bh_table_encrypt.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "property/bh_table_crypto.h"

// The header's extern declaration gives this const pointer external linkage; without it the name
// would be local to this source.
const char* const TEST_PASS_PHRASE = "TestPhrase0123456789abcdefGHIJKL";

std::string base64_of(const std::string& bytes) {
  // Four characters for every three bytes begun, plus one for the terminating null that
  // EVP_EncodeBlock writes but leaves out of n: 31 bytes need 44 + 1.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

std::string encrypt_bh_table(const std::string& plaintext, const std::string& phrase, bool pad) {
  std::string head(32, '\0');
  for (int i = 0; i < 32; ++i) head[i] = static_cast<char>(17 * i + 3);
  // Bytes 0 to 15 are the salt and 16 to 31 the iv; both go in front of the cipher text in the
  // result.
  const std::vector<unsigned char> salt(head.begin(), head.begin() + 16);
  const std::vector<unsigned char> key = derive_bh_table_key(phrase, salt, 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds 1 to 16 bytes, so 32 more than the plaintext is enough.
  std::vector<unsigned char> out(plaintext.size() + 32);
  int first = 0, last = 0;
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(),
                               reinterpret_cast<const unsigned char*>(head.data() + 16)) == 1;
  ok = ok && EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1;
  ok = ok && EVP_EncryptUpdate(ctx, out.data(), &first,
                               reinterpret_cast<const unsigned char*>(plaintext.data()),
                               static_cast<int>(plaintext.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + first, &last) == 1;
  // Reached after success and failure alike, since a false ok skips the remaining steps instead of
  // leaving early.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("test encryption failed");
  return base64_of(head + std::string(out.begin(), out.begin() + first + last));
}

PassPhraseGuard::PassPhraseGuard(const char* phrase) {
  const char* old = std::getenv(BH_TABLE_PASS_PHRASE_VARIABLE);
  had_ = old != nullptr;
  // Copied, because the pointer from getenv may not survive the setenv below.
  if (had_) old_ = old;
  if (phrase != nullptr) {
    setenv(BH_TABLE_PASS_PHRASE_VARIABLE, phrase, 1);
  } else {
    unsetenv(BH_TABLE_PASS_PHRASE_VARIABLE);
  }
}

PassPhraseGuard::~PassPhraseGuard() {
  // Unset and empty are kept apart: a variable that did not exist before is removed again.
  if (had_) {
    setenv(BH_TABLE_PASS_PHRASE_VARIABLE, old_.c_str(), 1);
  } else {
    unsetenv(BH_TABLE_PASS_PHRASE_VARIABLE);
  }
}
