// Test side of encrypted B-H tables: encrypts a plaintext table the way the
// outside tool does (PBKDF2-HMAC-SHA256, AES-256-CBC, Base64), and sets the
// pass phrase variable for the length of a test.
#pragma once

#include <string>

// Base64 of salt | iv | AES-256-CBC(plaintext) under phrase. Fixed salt and
// iv bytes keep the tests reproducible; pad false leaves the cipher without
// its padding (the plaintext must then be whole blocks).
std::string encrypt_bh_table(const std::string& plaintext, const std::string& phrase,
                             bool pad = true);

// Base64 of raw bytes.
std::string base64_of(const std::string& bytes);

// The test's own pass phrase: 32 letters and digits.
extern const char* const TEST_PASS_PHRASE;

// Sets (or, with null, clears) the pass phrase variable; the earlier value
// comes back when the guard ends.
class PassPhraseGuard {
 public:
  explicit PassPhraseGuard(const char* phrase);
  ~PassPhraseGuard();
  PassPhraseGuard(const PassPhraseGuard&) = delete;
  PassPhraseGuard& operator=(const PassPhraseGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};
